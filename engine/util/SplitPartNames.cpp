/*
 * Builds a part's file name by replacing the extension with its first letter and a two-digit
 * number, and leaves the question of removable media to the host.
 */
#include "engine/util/SplitPartNames.h"

#include <cstdio>

#include "platform/Host.h"

void MakeSpanFileName(std::string& fileName, uint16_t imageNumber) {
  char digits[8];
  // Image 0 of a.zip becomes a.z01, and image 99 wraps round to a.z00.
  std::snprintf(digits, sizeof digits, "%.2d", (imageNumber + 1) % 100);
  // The extension starts at the last dot after the last folder separator.
  const size_t dot = fileName.find_last_of(".\\/:");
  const bool hasExtension = dot != std::string::npos && fileName[dot] == '.';
  const std::string extension = hasExtension ? fileName.substr(dot) : std::string();
  std::string replacement = ".";
  if (extension.size() >= 2) replacement += extension[1];
  replacement += digits;
  fileName = (hasExtension ? fileName.substr(0, dot) : fileName) + replacement;
}

bool IsRemovableDrive(const std::string& fileName) { return Host::IsRemovable(fileName); }
