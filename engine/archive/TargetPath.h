// Where an item of an archive lands and whether it may: the stored name is
// judged by the portable rules, then made a host path below the base
// directory, where no symbolic link may lie on the way. TAbArchive's
// PrepareTarget is built from these.
#pragma once

#include <string>

// Whether a stored name, in its Windows form, may be written under the base
// directory: no drive prefix (on a Windows host no colon at all), no UNC form
// or doubled separator, no ".." segment, and no NUL byte (which the host
// would read as the end of the path).
bool IsSafeStoredPath(const std::string& windowsPath);

// Whether any existing folder or file on the way from base (exclusive) to
// target (inclusive) is a symbolic link, which could lead the write out of
// the base directory.
bool PassesThroughLink(const std::string& base, const std::string& target);
