// The key schedule of traditional ZIP encryption and the three-key cipher
// with its header check, shared by the decrypting stream and by the legacy
// decoders' decryptor.
#pragma once

#include <cstdint>
#include <string>

// The key schedule of traditional ZIP encryption, shared by the engine below
// and by the legacy decoders' decryptor, which keeps keys of its own.
namespace AbZipKeys {
void Reset(uint32_t& key0, uint32_t& key1, uint32_t& key2, const std::string& password);
// Decrypts count bytes in place, advancing the keys; a count of 0 or less does nothing.
void Decrypt(uint32_t& key0, uint32_t& key1, uint32_t& key2, uint8_t* bytes, int32_t count);
}  // namespace AbZipKeys

// The three-key cipher of traditional ZIP encryption (reading side).
class TAbZipDecryptEngine {
public:
  TAbZipDecryptEngine() = default;

  void ResetKeys(const std::string& password);
  // Decrypts a copy of the 12-byte header with the password and checks its
  // last byte against the most significant byte of checkValue. Leaves the keys
  // ready for the first byte after the header.
  bool DecodeHeader(const uint8_t header[12], const std::string& password, uint32_t checkValue);
  // Decrypts count bytes in place; a count of 0 or less does nothing.
  void DecryptBuffer(void* buffer, int32_t count);

  bool HeaderAccepted = false;
  uint32_t Key0 = 0;
  uint32_t Key1 = 0;
  uint32_t Key2 = 0;
};
