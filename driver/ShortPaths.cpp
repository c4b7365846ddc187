/*
 * Splits, joins, cuts and makes absolute the path texts of the driver, working purely on bytes;
 * the disk is asked only for a folder's existence and for current folders. The splitting routines
 * rest on one search for the last separator, whose 1-based result doubles as the 0-based index of
 * the byte after it. The rule set passed along decides whether backslash and colon separate or are
 * ordinary characters. Results that can grow go through ToShortText, so they stay within the limit
 * of the rule set.
 */
#include "driver/ShortPaths.h"

#include "platform/Host.h"

namespace {

constexpr size_t kNameLimit = 64;
// Bounds what is kept after the colon of a drive-relative path; bytes beyond it are dropped.
constexpr size_t kDriveTextLimit = 100;

bool IsPathSeparator(char c, TPathRules rules) {
  return c == '/' || (rules == TPathRules::prWindows && c == '\\');
}

bool IsNameSeparator(char c, TPathRules rules) {
  return IsPathSeparator(c, rules) || (rules == TPathRules::prWindows && c == ':');
}

// 1-based position of the last name separator, 0 when there is none.
size_t LastNameSeparator(const std::string& s, TPathRules rules) {
  // The index runs one ahead of the byte it tests, so the unsigned counter can stop at 0, which is
  // also the answer for no separator.
  for (size_t i = s.size(); i > 0; --i)
    if (IsNameSeparator(s[i - 1], rules)) return i;
  return 0;
}

// The first count bytes of text; under prPosix the cut backs off to the start
// of a UTF-8 sequence rather than split it.
std::string CutText(const std::string& text, size_t count, TPathRules rules) {
  return rules == TPathRules::prPosix ? CutUtf8(text, count) : text.substr(0, count);
}

}  // namespace

std::string CutUtf8(const std::string& text, size_t count) {
  // Past this test text[count] exists, which the look at the first byte left out relies on.
  if (text.size() <= count) return text;
  // The first byte left out must not be a continuation byte (10xxxxxx);
  // step back over at most three of them to the lead byte of the sequence.
  auto continuation = [&](size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
  size_t cut = count;
  // For the letter a followed by the three bytes E2 82 AC and a count of 3, the cut steps from 3
  // over AC and 82 to 1, and only the a is returned.
  for (int steps = 0; steps < 3 && cut > 0 && continuation(cut); ++steps) --cut;
  if (continuation(cut)) cut = count;  // not UTF-8 after all: a plain byte cut
  return text.substr(0, cut);
}

size_t ShortTextLimit(TPathRules rules) {
  return rules == TPathRules::prWindows ? 255 : Host::MaxPathLength;
}

ShortText ToShortText(const std::string& text, TPathRules rules) {
  return CutText(text, ShortTextLimit(rules), rules);
}

ShortText IncludeSlash(const ShortText& s, TPathRules rules) {
  if (s.empty() || IsPathSeparator(s.back(), rules)) return s;
  return ToShortText(s + (rules == TPathRules::prWindows ? '\\' : '/'), rules);
}

ShortText ExtractFolderPart(const ShortText& s, TPathRules rules) {
  const size_t p = LastNameSeparator(s, rules);
  if (p == 0) return ShortText();
  // The separator is the first byte, so the folder is the root and keeps it: /a gives /.
  if (p == 1) return s.substr(0, 1);
  // C:a.zip has its last separator at 2 and gives C:, with the colon kept because it names the
  // drive.
  if (s[p - 1] == ':') return s.substr(0, p);
  // C:\a.zip has p = 3 and keeps the backslash, as C: alone would mean the drive's current folder.
  // Under prPosix a colon is part of a name, so x:/a falls through and gives x:.
  if (s[p - 2] == ':' && rules == TPathRules::prWindows) return s.substr(0, p);
  return s.substr(0, p - 1);
}

ShortText ExtractNamePart(const ShortText& s, TPathRules rules) {
  // A path that ends in a separator gives an empty name, since substr accepts a start equal to the
  // size.
  return CutText(s.substr(LastNameSeparator(s, rules)), kNameLimit, rules);
}

ShortText ExtractBaseName(const ShortText& s, TPathRules rules) {
  const ShortText name = ExtractNamePart(s, rules);
  const size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool FindExtensionDot(const ShortText& s, uint16_t& position, TPathRules rules) {
  const size_t dot = s.rfind('.');
  position = dot == std::string::npos ? 0 : static_cast<uint16_t>(dot + 1);
  if (position == 0) return false;
  // A separator after the last dot means the dot belongs to a folder: C:\x.y\a gives false, yet
  // position is 5.
  const std::string after = s.substr(dot + 1, kNameLimit);
  if (rules == TPathRules::prWindows && after.find('\\') != std::string::npos) return false;
  return after.find('/') == std::string::npos;
}

ShortText ExtractExtension(const ShortText& s, TPathRules rules) {
  uint16_t position = 0;
  if (!FindExtensionDot(s, position, rules)) return ShortText();
  // The 1-based position of the dot is the 0-based index of the byte after it: a.zip gives
  // position 2 and zip.
  return s.substr(position);
}

std::string UpperCase1250(const std::string& text) {
  static constexpr auto kTable = [] {
    struct Table {
      unsigned char upper[256];
    } table{};
    // Starts with each byte mapped to itself, so bytes without an entry below pass through
    // unchanged.
    for (int c = 0; c < 256; ++c) table.upper[c] = static_cast<unsigned char>(c);
    for (int c = 'a'; c <= 'z'; ++c) table.upper[c] = static_cast<unsigned char>(c - 0x20);
    constexpr unsigned char pairs[][2] = {
        {0x9A, 0x8A}, {0x9D, 0x8D}, {0x9E, 0x8E}, {0xBE, 0xBC}, {0xE0, 0xC0}, {0xE1, 0xC1}, {0xE4, 0xC4},
        {0xE5, 0xC5}, {0xE8, 0xC8}, {0xE9, 0xC9}, {0xEC, 0xCC}, {0xED, 0xCD}, {0xEF, 0xCF}, {0xF2, 0xD2},
        {0xF3, 0xD3}, {0xF6, 0xD6}, {0xF8, 0xD8}, {0xF9, 0xD9}, {0xFA, 0xDA}, {0xFC, 0xDC}, {0xFD, 0xDD},
    };
    for (const auto& pair : pairs) table.upper[pair[0]] = pair[1];
    return table;
  }();
  std::string result = text;
  // The index goes through unsigned char because a plain char may be negative from 0x80 up.
  for (char& c : result) c = static_cast<char>(kTable.upper[static_cast<unsigned char>(c)]);
  return result;
}

bool FolderExists(const ShortText& s) { return Host::FolderExists(s); }

std::string HostCurrentFolderOf(int drive) { return Host::CurrentFolderOfDrive(drive); }

ShortText ExpandFolderPath(const ShortText& s, TPathRules rules, const TCurrentFolderOf& currentFolderOf) {
  if (rules == TPathRules::prPosix) {
    if (!s.empty() && s[0] == '/') return s;
    return ToShortText(IncludeSlash(currentFolderOf(0), rules) + s, rules);
  }
  const size_t colon = s.find(':');
  if (colon != std::string::npos) {
    if (colon + 1 < s.size() && s[colon + 1] == '\\') return s;
    // A drive-relative path: the drive is named by the first character.
    const char first = s[0];
    const char upper = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 0x20) : first;
    // Anything but a letter before the colon selects drive 0, the current one.
    const int drive = (upper >= 'A' && upper <= 'Z') ? upper - 'A' + 1 : 0;
    // With C:\work current on drive C, c:docs asks for drive 3 and becomes C:\work\docs.
    return ToShortText(IncludeSlash(currentFolderOf(drive), rules) + s.substr(colon + 1, kDriveTextLimit), rules);
  }
  // A path from the root lacks only its drive, taken from the first two characters of the current
  // folder: \x becomes C:\x.
  if (!s.empty() && s[0] == '\\') return ToShortText(currentFolderOf(0).substr(0, 2) + s, rules);
  return ToShortText(IncludeSlash(currentFolderOf(0), rules) + s, rules);
}
