// Running shell commands on a POSIX host: straight through the shell.
#include "tests/support/ZipBuild.h"

#include <cstdio>

#include <sys/wait.h>

namespace bwtest {

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped
    // quote and reopens it: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

CommandResult RunCommand(const std::string& commandLine) {
  CommandResult result;
  FILE* pipe = ::popen(commandLine.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Output.append(buffer, got);
  const int status = ::pclose(pipe);
  // pclose returns a wait status; a shell ended by a signal has no exit code and gives -1.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace bwtest
