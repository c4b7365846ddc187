// Wildcard matching of names against masks ("*" and "?"), ignoring ASCII
// letter case, as the extraction loop selects items.
#pragma once

#include <string>

// Positions are counted from 1, as in the text.
bool MatchWildcard(const std::string& text, int textPos, const std::string& mask, int maskPos);
bool MatchFileSpec(const std::string& name, const std::string& spec);
