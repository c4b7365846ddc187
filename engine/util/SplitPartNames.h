// The names of the parts of a split set, and whether a part lies on
// removable media.
#pragma once

#include <cstdint>
#include <string>

void MakeSpanFileName(std::string& fileName, uint16_t imageNumber);
bool IsRemovableDrive(const std::string& fileName);
