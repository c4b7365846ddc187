/*
 * Detects symbolic links by lstat, which doesn't follow them.
 */
#include "platform/HostLinks.h"

#include <sys/stat.h>

namespace Host {

// False also when lstat fails, as for a missing path.
bool IsSymbolicLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace Host
