// Symbolic-link queries of the host, used to keep extraction inside its
// target folder when that folder already holds links.
#pragma once

#include <string>

namespace Host {

// True when the path itself (not what it points to) is a symbolic link.
bool IsSymbolicLink(const std::string& path);

}  // namespace Host
