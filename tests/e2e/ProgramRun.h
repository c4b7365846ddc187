// Running the built program in the end-to-end tests, and the console lines it
// is expected to write.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/LinkResolution.h"
#include "tests/support/ZipBuild.h"

namespace bwtest {

// Runs the program on folder; returns standard output without the banner line.
inline std::string RunProgram(const std::string& folder, const std::string& option = "",
                              const std::string& environment = "") {
  std::string command = environment + (environment.empty() ? "" : " ") + ShellQuote(BW_BINARY) + " " +
                        ShellQuote(folder);
  if (!option.empty()) command += " " + option;
  const auto result = RunCommand(command + " < /dev/null");
  EXPECT_EQ(result.ExitCode, 0);
  const size_t bannerEnd = result.Output.find("\r\n");
  EXPECT_EQ(result.Output.rfind("Brindleway v1.0", 0), 0u) << result.Output;
  return bannerEnd == std::string::npos ? result.Output : result.Output.substr(bannerEnd + 2);
}

// A progress line as drawn last for an entry.
inline std::string Line(int item, int overall, const std::string& name) {
  char head[32];
  std::snprintf(head, sizeof head, "\r%3d%%   (%3d%%)  ", item, overall);
  return head + name;
}

// The two lines of a failure report.
inline std::string Failure(const std::string& path, const std::string& message) {
  return "  - EXCEPTION: " + path + "\r\n" + std::string(15, ' ') + message + "\r\n";
}

// Every regular file below folder, relative to it.
inline std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files.insert(std::filesystem::relative(e.path(), folder).string());
  return files;
}

// Every symbolic link below folder, resolved as the system would, leads to a
// place inside it.
inline void ExpectLinksStayInside(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const fs::path root = fs::weakly_canonical(folder);
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_symlink()) continue;
    std::error_code ec;
    const fs::path resolved = ResolvedLinkTarget(e.path(), ec);
    if (ec) continue;  // a loop leads nowhere
    const auto [end, unused] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    EXPECT_TRUE(end == root.end()) << e.path() << " -> " << resolved;
  }
}

}  // namespace bwtest
