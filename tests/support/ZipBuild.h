// Builds test archives at test time: the byte-level builder tests/support/
// zipbuild.py (JSON description in, archive out) and shell tools such as
// Info-ZIP zip; runs commands and captures their output.
#pragma once

#include <filesystem>
#include <string>

namespace bwtest {

// Writes the archive described by descriptionJson (see zipbuild.py) to out.
// Fails the current test (and throws) when the builder fails.
void BuildZip(const std::filesystem::path& out, const std::string& descriptionJson);

struct CommandResult {
  int ExitCode = -1;
  std::string Output;  // standard output, byte for byte
};

// Runs a shell command line; standard error is left alone.
CommandResult RunCommand(const std::string& commandLine);

// The command that starts Python 3 (the system's own when there is one).
std::string PythonCommand();

// Bytes as lower-case hex, for the "hex" fields of a description.
std::string Hex(const std::string& bytes);

// Quotes one argument for the shell.
std::string ShellQuote(const std::string& text);

}  // namespace bwtest
