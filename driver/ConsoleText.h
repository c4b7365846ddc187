// The text the driver writes to the console: names and messages made safe
// for a terminal, the progress line of an item and the two lines of a
// failure report.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Host.h"

// The progress line of an item: carriage return, the item's and the archive's
// percentages and the first 60 bytes of the name (never half a UTF-8 sequence
// where names are UTF-8), shown as ConsoleText.
std::string FormatProgressLine(uint8_t itemPercent, uint8_t overallPercent, const std::string& name);

// The two lines that report a failure: "  - EXCEPTION: " and the path, then
// 15 blanks and the message, both shown as ConsoleText.
std::string FormatFailureLines(const std::string& path, const std::string& message);

// Text as it may safely reach a terminal: where names are UTF-8 (or the text
// is UTF-8: a name that the host's code page cannot hold), every C0 or C1
// control character, DEL, and every byte that is not part of valid UTF-8 is
// shown as \xNN (its bytes in hex), and the characters that change the
// direction of text or break its line (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069, U+2028, U+2029) as \u{XXXX} (the code point in
// hex); where they are code page text, every byte below 0x20 and DEL.
// Everything else is kept as it is.
std::string ConsoleText(const std::string& text, bool isUtf8 = Host::NamesAreUtf8);
