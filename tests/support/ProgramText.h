// The banner and the usage text the program prints, byte for byte, for the
// tests of the batch run and of the built program.
#pragma once

#include <string>

namespace bwtest {

inline const std::string kBanner =
    "Brindleway v1.0 - unpacks every ZIP archive in a folder. (c) The Brindleway developers\r\n";
inline const std::string kUsage =
    "\r\nParametry:\r\n  brindleway dir [-r | -R]\r\n\r\n"
    "    dir = slozka, ve ktere se hledaji *.zip\r\n"
    "    -r  = projdou se rekurzivne vsechny podadresare\r\n"
    "    -R  = projdou se rekurzivne vsechny podadresare a pokud se\r\n"
    "          rozbali vnoreny *.zip, bude rozbalen i tento\r\n\r\n";

}  // namespace bwtest
