// The Windows host's constants, read into namespace Host by platform/Host.h.
// No #pragma once: it is read once, inside the namespace. The error codes
// are the system's (winerror.h), written out so that this header needs no
// system header.

// The ANSI entry points take paths shorter than MAX_PATH (260, with the NUL).
constexpr size_t MaxPathLength = 259;
constexpr bool WindowsStylePaths = true;
constexpr char PathSeparator = '\\';
constexpr bool RestoresSymbolicLinks = false;
// Names are in the ANSI code page, which the console is given as it is.
constexpr bool NamesAreUtf8 = false;

constexpr int ErrorNoSuchFolder = 3;   // ERROR_PATH_NOT_FOUND
constexpr int ErrorNotAFolder = 267;   // ERROR_DIRECTORY
constexpr int ErrorLinkInPath = 1921;  // ERROR_CANT_RESOLVE_FILENAME
constexpr int ErrorNameTaken = 183;    // ERROR_ALREADY_EXISTS
