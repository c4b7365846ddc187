#include "driver/ConsoleText.h"

#include <cstdio>

#include "driver/ShortPaths.h"
#include "engine/util/Utf8.h"

namespace {

// How much of a name a progress line shows.
constexpr size_t ShownNameLength = 60;

void AppendEscaped(std::string& out, const std::string& text, size_t from, size_t count) {
  char hex[8];
  for (size_t k = from; k < from + count; ++k) {
    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(static_cast<uint8_t>(text[k])));
    out += hex;
  }
}

// Characters that a terminal does not show but obeys: the marks and
// embeddings that change the direction text is laid out in (a name
// "evil<U+202E>txt.exe" shows as "evilexe.txt"), and the line and paragraph
// separators, which break the line.
bool MovesOrBreaksText(uint32_t code) {
  return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069) || code == 0x2028 || code == 0x2029;
}

void AppendCodePoint(std::string& out, uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "\\u{%04X}", static_cast<unsigned>(code));
  out += text;
}

}  // namespace

std::string ConsoleText(const std::string& text, bool isUtf8) {
  std::string out;
  out.reserve(text.size());
  if (!isUtf8) {
    // Code page text: only the control bytes are not shown as they are.
    for (size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<uint8_t>(text[i]);
      if (c < 0x20 || c == 0x7F)
        AppendEscaped(out, text, i, 1);
      else
        out += text[i];
    }
    return out;
  }
  size_t i = 0;
  while (i < text.size()) {
    uint32_t code = 0;
    const size_t length = Utf8SequenceAt(text, i, code);
    if (length == 0) {
      AppendEscaped(out, text, i, 1);
      ++i;
      continue;
    }
    const bool control = code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F);
    if (control)
      AppendEscaped(out, text, i, length);
    else if (MovesOrBreaksText(code))
      AppendCodePoint(out, code);
    else
      out.append(text, i, length);
    i += length;
  }
  return out;
}

std::string FormatProgressLine(uint8_t itemPercent, uint8_t overallPercent, const std::string& name) {
  char head[32];
  std::snprintf(head, sizeof head, "\r%3u%%   (%3u%%)  ", static_cast<unsigned>(itemPercent),
                static_cast<unsigned>(overallPercent));
  std::string line(head);
  line += ConsoleText(Host::NamesAreUtf8 ? CutUtf8(name, ShownNameLength) : name.substr(0, ShownNameLength));
  return line;
}

std::string FormatFailureLines(const std::string& path, const std::string& message) {
  std::string lines = "  - EXCEPTION: ";
  lines += ConsoleText(path);
  lines += "\r\n";
  lines.append(15, ' ');
  lines += ConsoleText(message);
  lines += "\r\n";
  return lines;
}
