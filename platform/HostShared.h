// What the host implementations share: ASCII case folding, code page 437,
// and the table of tracked temporary files. Used only inside the host layer.
#pragma once

#include <string>

namespace Host {

inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

// A name in code page 437 as UTF-8.
std::string Cp437ToUtf8(const std::string& text);

// Calls remove for the path of every tracked temporary file. Safe to call
// from a signal handler or a console control handler: it reads only slots
// that are filled, and allocates nothing.
void RemoveTrackedFiles(void (*remove)(const char* path));

}  // namespace Host
