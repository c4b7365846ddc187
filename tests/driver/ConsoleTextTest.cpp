// How names and messages reach the console.
#include "driver/ConsoleText.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Host.h"

namespace {

TEST(ConsoleText, ControlsAndInvalidUtf8AreEscaped) {
  struct Case {
    std::string text;
    std::string shown;
  };
  if constexpr (!Host::NamesAreUtf8) {
    // Code page text: the control bytes only; letters above 0x7F stay.
    const Case codePage[] = {
        {"caf\xE9 \x80\x9B\xC3.txt", "caf\xE9 \x80\x9B\xC3.txt"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x1b[2J\a\r\n\x7f", "\\x1B[2J\\x07\\x0D\\x0A\\x7F"},
    };
    for (const Case& c : codePage) EXPECT_EQ(ConsoleText(c.text), c.shown) << c.shown;
    const std::string name = std::string(59, 'a') + "\xE9\xE9";
    EXPECT_EQ(FormatProgressLine(5, 10, name), "\r  5%   ( 10%)  " + name.substr(0, 60));
    return;
  }
  const Case cases[] = {
      {"plain/name.txt", "plain/name.txt"},
      {"caf\xC3\xA9 \xE4\xB8\x83 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE4\xB8\x83 \xF0\x9F\x98\x80"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[2J\a\b\r\n\t\x7f", "\\x1B[2J\\x07\\x08\\x0D\\x0A\\x09\\x7F"},
      {"\xC2\x9B\xC2\x85\xC2\xA0", "\\xC2\\x9B\\xC2\\x85\xC2\xA0"},  // C1 controls; no-break space stays
      {"\x9B\xFF\xC3", "\\x9B\\xFF\\xC3"},                               // lone and cut-off bytes
      {"\xC0\xAF\xE0\x80\xAF\xED\xA0\x80\xF4\x90\x80\x80", "\\xC0\\xAF\\xE0\\x80\\xAF\\xED\\xA0\\x80\\xF4\\x90\\x80\\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConsoleText(c.text), c.shown) << c.shown;
}

TEST(ConsoleText, DirectionAndLineSeparatorCharactersAreShownByNumber) {
  // UTF-8 text: every name on POSIX, a name that the code page cannot hold
  // on Windows.
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"evil\xE2\x80\xAEtxt.exe", "evil\\u{202E}txt.exe"},  // would show as "evilexe.txt"
      {"\xD8\x9C", "\\u{061C}"},
      {"\xE2\x80\x8E\xE2\x80\x8F", "\\u{200E}\\u{200F}"},
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u{202A}\\u{202B}\\u{202C}\\u{202D}"},
      {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
      {"one\xE2\x80\xA8two\xE2\x80\xA9three", "one\\u{2028}two\\u{2029}three"},
      // Their neighbours are shown as they are: U+061B, U+061D, U+200D,
      // U+2027, U+202F, U+2065, U+206A.
      {"\xD8\x9B\xD8\x9D\xE2\x80\x8D\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
       "\xD8\x9B\xD8\x9D\xE2\x80\x8D\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
      // Cut short, the bytes are no character at all.
      {"\xE2\x80", "\\xE2\\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConsoleText(c.text, true), c.shown) << c.shown;
  // In code page text the same bytes are three characters of the code page.
  EXPECT_EQ(ConsoleText("evil\xE2\x80\xAEtxt.exe", false), "evil\xE2\x80\xAEtxt.exe");
  if constexpr (Host::NamesAreUtf8) {
    EXPECT_EQ(FormatFailureLines("/in/a/evil\xE2\x80\xAEtxt.exe", "line\xE2\x80\xA8" "break"),
              "  - EXCEPTION: /in/a/evil\\u{202E}txt.exe\r\n" + std::string(15, ' ') + "line\\u{2028}break\r\n");
    EXPECT_EQ(FormatProgressLine(0, 0, "\xE2\x81\xA7x"), "\r  0%   (  0%)  \\u{2067}x");
  }
}

}  // namespace
