#include "engine/util/Wildcards.h"

namespace {

// Position (0-based) of the last backslash or colon, or npos.
size_t LastNameDelimiter(const std::string& path) { return path.find_last_of("\\:"); }

std::string AsciiUpper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return text;
}

}  // namespace

bool MatchWildcard(const std::string& text, int textPos, const std::string& mask, int maskPos) {
  if (text.empty()) return mask.empty();
  if (maskPos == 1 && (mask == "*.*" || mask == "*")) return true;
  const int textEnd = static_cast<int>(text.size());
  const int maskEnd = static_cast<int>(mask.size());
  if (mask.empty()) return textPos == textEnd + 1;
  // Each star may take any run of characters, tried shortest first; when a
  // later character fails, only the most recent star needs to take one more
  // character (an earlier star taking more can never succeed where the later
  // one failed), so the walk is linear per star instead of exponential.
  int i = textPos;
  int j = maskPos;
  int starMask = 0;  // mask position after the last star seen, 0 for none
  int starText = 0;  // text position that star's run ends before
  for (;;) {
    if (j <= maskEnd && mask[static_cast<size_t>(j - 1)] == '*') {
      while (j <= maskEnd && mask[static_cast<size_t>(j - 1)] == '*') ++j;
      if (j > maskEnd) return true;  // a last star matches the rest
      starMask = j;
      starText = i;
      continue;
    }
    if (j > maskEnd && i > textEnd) return true;
    if (j <= maskEnd && i <= textEnd &&
        (mask[static_cast<size_t>(j - 1)] == '?' || mask[static_cast<size_t>(j - 1)] == text[static_cast<size_t>(i - 1)])) {
      ++i;
      ++j;
      continue;
    }
    if (starMask == 0 || starText > textEnd) return false;
    i = ++starText;
    j = starMask;
  }
}

bool MatchFileSpec(const std::string& name, const std::string& spec) {
  const std::string upperName = AsciiUpper(name);
  const std::string upperSpec = AsciiUpper(spec);
  const size_t specCut = LastNameDelimiter(upperSpec);
  const size_t nameCut = LastNameDelimiter(upperName);
  const std::string nameDir = nameCut == std::string::npos ? std::string() : upperName.substr(0, nameCut + 1);
  const std::string nameLast = nameCut == std::string::npos ? upperName : upperName.substr(nameCut + 1);
  std::string specLast = upperSpec;
  if (specCut != std::string::npos) {
    if (!MatchWildcard(nameDir, 1, upperSpec.substr(0, specCut + 1), 1)) return false;
    specLast = upperSpec.substr(specCut + 1);
  }
  return MatchWildcard(nameLast, 1, specLast, 1);
}
