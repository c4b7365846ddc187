/*
 * Checks MatchWildcard and MatchFileSpec against tables of text, mask and expected answer.
 * MatchWildcard takes a 1-based start position for each string, and is also compared with
 * ReferenceMatch, a plain recursive matcher, on pseudo-random strings from a fixed seed. The
 * tables hold answers where the two part ways, such as README matching *.*, so the random
 * comparison has to keep clear of those.
 */
#include "engine/util/Wildcards.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

bool ReferenceMatch(const std::string& text, size_t i, const std::string& mask, size_t j) {
  if (j >= mask.size()) return i >= text.size();
  if (mask[j] == '*') {
    if (j + 1 == mask.size()) return true;
    // The star takes nothing at first, then one character more each round. k may reach
    // text.size(), so that A matches A**, where neither star gets any text.
    for (size_t k = i; k <= text.size(); ++k)
      if (ReferenceMatch(text, k, mask, j + 1)) return true;
    return false;
  }
  if (i >= text.size()) return false;
  return (mask[j] == '?' || mask[j] == text[i]) && ReferenceMatch(text, i + 1, mask, j + 1);
}

}  // namespace

TEST(Wildcards, MatchWildcard) {
  struct { const char* text; const char* mask; bool match; } cases[] = {
      {"README", "*.*", true}, {"A.B.C", "*.*", true}, {"", "*", false}, {"", "*.*", false}, {"", "", true},
      {"ABC", "A*B*C", true}, {"AXBC", "A*B*C", true}, {"AXBYC", "A*B*C", true}, {"ACB", "A*B*C", false},
      {"AB", "AB?", false}, {"ABC", "AB?", true}, {"ABCD", "AB?", false}, {"X", "", false},
      {"ABC", "ABC", true}, {"ABC", "ABD", false}, {"AB", "ABC", false}, {"ABC", "AB", false},
      {"A", "A*", true}, {"ABC", "*C", true}, {"ABC", "*B", false}, {"A.TXT", "*.TXT", true},
      {"README", "*.", false}, {"ABC", "A**C", true}, {"ABC", "?*?*?", true}, {"AB", "?*?*?", false},
      {"abc", "ABC", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchWildcard(c.text, 1, c.mask, 1), c.match) << c.text << " ~ " << c.mask;
  // From other positions: the empty mask matches one past the end only.
  EXPECT_TRUE(MatchWildcard("XYZ", 4, "", 1));
  EXPECT_FALSE(MatchWildcard("XYZ", 3, "", 1));
  // Both start positions are 2, so YZ is tried against the bare mask Z.
  EXPECT_TRUE(MatchWildcard("XYZ", 2, "*Z", 2) == false);
  EXPECT_TRUE(MatchWildcard("XYZ", 2, "XYZ", 2));
  // Agrees with the rules written out literally on many small cases.
  std::mt19937 random(11);
  for (int n = 0; n < 20000; ++n) {
    std::string text, mask;
    for (int k = random() % 7; k > 0; --k) text += "AB"[random() % 2];
    for (int k = 1 + random() % 6; k > 0; --k) mask += "AB?*"[random() % 4];
    // The table expects empty text to fail against *, while ReferenceMatch returns true for a star
    // at the end of the mask.
    if (text.empty() || mask == "*") continue;
    ASSERT_EQ(MatchWildcard(text, 1, mask, 1), ReferenceMatch(text, 0, mask, 0)) << text << " ~ " << mask;
  }
  // Many stars against a long name stay fast.
  EXPECT_FALSE(MatchWildcard(std::string(200, 'A'), 1, "*A*A*A*A*A*A*A*A*A*A*A*B", 1));
}

TEST(Wildcards, MatchFileSpec) {
  struct { const char* name; const char* spec; bool match; } cases[] = {
      {"dir\\file.txt", "*.txt", true}, {"file.txt", "dir\\*.txt", false}, {"dir\\file.txt", "dir\\*.txt", true},
      {"DIR\\File.TXT", "dir\\*.txt", true}, {"other\\file.txt", "dir\\*.txt", false},
      {"a\\b\\file.txt", "*\\*.txt", true}, {"file.txt", "*.*", true}, {"file", "*.*", true},
      {"file.doc", "*.txt", false}, {"C:file.txt", "C:*.txt", true}, {"\xE9.txt", "\xC9.TXT", false},
  };
  // A spec without a folder accepts names in folders, but dir\*.txt refuses a bare file.txt. Case
  // is ignored for ASCII letters, while the bytes E9 and C9 stay different.
  for (const auto& c : cases) EXPECT_EQ(MatchFileSpec(c.name, c.spec), c.match) << c.name << " ~ " << c.spec;
}
