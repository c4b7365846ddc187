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

}  // namespace
