// The Windows host's conversions between code pages and UTF-16, named by
// the code page, so that the rules can be checked for code pages other than
// the one the system runs with. Host.cpp builds the host services on them
// with the system's ANSI and OEM code pages.
#pragma once

#include <string>

namespace Host {

// text, in the code page, as UTF-16.
std::wstring CodePageToWide(const std::string& text, unsigned codePage);
// UTF-16 text in the code page, exactly: false when a character has no place
// of its own there (the system would put a best-fit letter or the default
// character in its place), or when the bytes do not give the text back.
bool WideToCodePageExactly(const std::wstring& wide, unsigned codePage, std::string& text);
// UTF-16 text in the code page as a console shows it: each character that
// has no place of its own there becomes '?'.
std::string WideToCodePageShown(const std::wstring& wide, unsigned codePage);
// Whether a path component, in the code page, names a device (see
// IsDeviceName in platform/Host.h).
bool IsDeviceNameInCodePage(const std::string& component, unsigned codePage);

}  // namespace Host
