// The POSIX host's constants, read into namespace Host by platform/Host.h.
// No #pragma once: it is read once, inside the namespace; errno.h comes
// before it.

constexpr size_t MaxPathLength = 4096;
constexpr bool WindowsStylePaths = false;
constexpr char PathSeparator = '/';
constexpr bool RestoresSymbolicLinks = true;
constexpr bool NamesAreUtf8 = true;

constexpr int ErrorNoSuchFolder = ENOENT;
constexpr int ErrorNotAFolder = ENOTDIR;
constexpr int ErrorLinkInPath = ELOOP;
constexpr int ErrorNameTaken = EEXIST;
