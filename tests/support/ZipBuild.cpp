/*
 * Builds archives by handing a JSON description to a Python script through a temporary file, and
 * writes bytes as hex for such descriptions. A nonzero exit code becomes an exception.
 */
#include "tests/support/ZipBuild.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "tests/support/TestPaths.h"

namespace bwtest {

std::string PythonCommand() {
  // A version manager's shim takes a second to start; the system's own is direct.
  static const std::string command = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  return command;
}

void BuildZip(const std::filesystem::path& out, const std::string& descriptionJson) {
  // Must outlive the command, which reads the description from this folder; it is removed on
  // return or throw.
  ScratchDir tmp;
  const std::string descriptionFile = tmp / "description.json";
  WriteFile(descriptionFile, descriptionJson);
  const std::string script = (SourceDir() / "tests" / "support" / "zipbuild.py").string();
  const auto r = RunCommand(PythonCommand() + " " + ShellQuote(script) + " " + ShellQuote(out.string()) + " < " +
                            ShellQuote(descriptionFile));
  if (r.ExitCode != 0) throw std::runtime_error("zipbuild.py failed for " + out.string());
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // Unsigned, so that a byte from 0x80 up cannot give a negative index: 0xE9 yields digits 14 and
  // 9, "e9".
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

}  // namespace bwtest
