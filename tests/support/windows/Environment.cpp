// The environment of a test program on Windows: the C runtime's copy and
// the system's (which GetTempPath reads) are set together.
#include <cstdlib>

#include <windows.h>

#include "tests/support/TestPaths.h"

namespace bwtest {

std::string TempFolderVariable() { return "TMP"; }

void SetEnvironment(const std::string& name, const std::optional<std::string>& value) {
  ::_putenv_s(name.c_str(), value ? value->c_str() : "");
  ::SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
}

}  // namespace bwtest
