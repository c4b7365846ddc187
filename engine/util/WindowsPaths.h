// Path and name functions on Windows-style paths (backslashes, drive
// colons), the portable rules by which stored names are judged on every host.
#pragma once

#include <string>

void SlashesToBackslashes(std::string& path);
std::string AddTrailingBackslash(const std::string& path);
// 2: absolute (a colon, or two backslashes in a row); 1: relative with a
// folder part; 0: a bare name.
int GetPathKind(const std::string& path);
int NthBackslashPosition(const std::string& text, int n);
// Splits into drive, directory (with its trailing backslash) and name.
void SplitPath(const std::string& path, std::string& drive, std::string& directory, std::string& name);
