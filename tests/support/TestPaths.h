// Paths and scratch folders shared by the test programs.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace bwtest {

// The repository's top folder and its tests/data folder.
std::filesystem::path SourceDir();
std::filesystem::path TestDataDir();

// A fresh, empty folder below the temporary folder, removed with everything
// in it when the object goes out of scope.
class ScratchDir {
public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return Path_; }
  // Path() joined with a relative name, as a host path (on Windows its
  // forward slashes made backslashes).
  std::string operator/(const std::string& name) const;

private:
  std::filesystem::path Path_;
};

// Whole-file helpers.
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// What GoogleTest captured of standard output since CaptureStdout. It reads
// the capture in text mode on Windows, which turns CR LF into LF; there the
// line feeds are given their carriage returns back, so the bytes compare as
// the program wrote them (the program writes no bare line feed).
std::string TakeCapturedStdout();

// A time as local calendar time.
std::tm LocalTime(std::time_t when);

// The environment variable that names the temporary folder on this host
// (TMPDIR on POSIX, TMP on Windows), and setting or removing a variable.
std::string TempFolderVariable();
void SetEnvironment(const std::string& name, const std::optional<std::string>& value);

}  // namespace bwtest
