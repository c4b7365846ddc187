// UTF-8 as names and console texts need it: where a valid sequence stands,
// and whether a whole text is valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The length of the valid UTF-8 sequence at text[i] (1 to 4), or 0 when none
// starts there (a stray continuation byte, an overlong form, a surrogate, a
// value above U+10FFFF, a sequence cut off by the end); code gets its value.
size_t Utf8SequenceAt(const std::string& text, size_t i, uint32_t& code);

// Whether the whole text is valid UTF-8.
bool IsValidUtf8(const std::string& text);
