/*
 * Gives tests their folders, whole-file reading and writing, captured output and local time. A
 * ScratchDir creates its own folder on construction and deletes it on destruction, so files made
 * through it last as long as the object. File contents pass in binary mode, which keeps every byte
 * as it is on each host.
 */
#include "tests/support/TestPaths.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/Host.h"

namespace bwtest {

std::filesystem::path SourceDir() { return BW_SOURCE_DIR; }
std::filesystem::path TestDataDir() { return BW_TEST_DATA_DIR; }

ScratchDir::ScratchDir() {
  // Shared by all threads of the process; with the process id it separates folders made at the
  // same time, and the random part helps against leftovers of earlier runs.
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate =
        base / ("bwtest-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                std::to_string(rd() % 1000000));
    std::error_code ec;
    // True just when the folder was newly made. An existing one gives false and the next name is
    // tried, so two objects do not share a folder.
    if (std::filesystem::create_directory(candidate, ec)) {
      Path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a scratch folder");
}

ScratchDir::~ScratchDir() {
  // Error codes are used throughout because an exception leaving a destructor would end the
  // program.
  std::error_code ec;
  // Make everything writable again first: tests leave read-only files and folders behind.
  for (auto it = std::filesystem::recursive_directory_iterator(
           Path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    // Setting permissions follows links and could change a file outside the folder, so links are
    // passed over. A folder gets its rights before the iterator steps into it.
    if (!it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(Path_, ec);
}

std::string ScratchDir::operator/(const std::string& name) const {
  // Only Windows needs the slashes turned: on POSIX a backslash is a name
  // character that some tests put in names on purpose.
  return (Path_ / (Host::WindowsStylePaths ? Host::ToHostSeparators(name) : name)).string();
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  // For an empty file this inserts nothing and sets out's fail bit, which str() ignores, so the
  // result is an empty string.
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TakeCapturedStdout() {
  const std::string captured = testing::internal::GetCapturedStdout();
  if (!Host::WindowsStylePaths) return captured;
  std::string bytes;
  for (size_t i = 0; i < captured.size(); ++i) {
    // A line feed that already has its carriage return is left alone: "a\nb\r\n" becomes
    // "a\r\nb\r\n".
    if (captured[i] == '\n' && (i == 0 || captured[i - 1] != '\r')) bytes += '\r';
    bytes += captured[i];
  }
  return bytes;
}

// localtime returns a pointer to storage shared by its callers, so the result is copied while the
// lock is still held.
std::tm LocalTime(std::time_t when) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  return *std::localtime(&when);
}

}  // namespace bwtest
