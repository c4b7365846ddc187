// The environment of a test program on a POSIX host.
#include <cstdlib>

#include "tests/support/TestPaths.h"

namespace bwtest {

std::string TempFolderVariable() { return "TMPDIR"; }

void SetEnvironment(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

}  // namespace bwtest
