/*
 * Works on the path text alone, without asking the file system.
 */
#include "engine/util/WindowsPaths.h"

namespace {

bool IsPathDelimiter(char c) { return c == '\0' || c == ':' || c == '\\'; }

// Position (0-based) of the last backslash or colon, or npos.
size_t LastNameDelimiter(const std::string& path) { return path.find_last_of("\\:"); }

}  // namespace

void SlashesToBackslashes(std::string& path) {
  for (char& c : path)
    if (c == '/') c = '\\';
}

std::string AddTrailingBackslash(const std::string& path) {
  // An empty path stays empty, since a lone backslash would turn it into the root; "c:" also stays
  // as it is.
  if (path.empty() || IsPathDelimiter(path.back())) return path;
  return path + '\\';
}

int GetPathKind(const std::string& path) {
  if (path.find("\\\\") != std::string::npos || path.find(':') != std::string::npos) return 2;
  if (path.find_first_of("\\/") != std::string::npos) return 1;
  return 0;
}

// n counts from 1. With fewer than n backslashes the result is the text's length, so a cut there
// takes everything.
int NthBackslashPosition(const std::string& text, int n) {
  int seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && ++seen == n) return static_cast<int>(i);
  }
  return static_cast<int>(text.size());
}

void SplitPath(const std::string& path, std::string& drive, std::string& directory, std::string& name) {
  std::string copy = path;
  SlashesToBackslashes(copy);
  const size_t last = LastNameDelimiter(copy);
  if (last == std::string::npos) {
    directory.clear();
    name = copy;
  } else {
    directory = copy.substr(0, last + 1);
    name = copy.substr(last + 1);
  }
  if (directory.find("\\\\") != std::string::npos) {
    const size_t cut = static_cast<size_t>(NthBackslashPosition(directory, 4));
    drive = directory.substr(0, cut);
    directory.erase(0, cut + 1);
  } else if (const size_t colon = directory.find(':'); colon != std::string::npos) {
    drive = directory.substr(0, colon + 1);
    directory.erase(0, colon + 1);
    // The root backslash goes too, so c:\dir\a.txt gives c: and dir\, and the directory is
    // relative to the drive.
    if (!directory.empty() && directory[0] == '\\') directory.erase(0, 1);
  }
}
