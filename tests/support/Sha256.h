// SHA-256 for tests that compare decoded bytes with the digests of a manifest.
#pragma once

#include <string>

namespace bwtest {

// The digest of bytes as 64 lower-case hex digits.
std::string Sha256Hex(const std::string& bytes);

}  // namespace bwtest
