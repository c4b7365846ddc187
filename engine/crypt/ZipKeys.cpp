/*
 * Derives three running keys from a password and decrypts bytes with them. The functions in
 * AbZipKeys work on keys the caller owns, and TAbZipDecryptEngine wraps them around its own set.
 * Each key state depends on all plaintext before it, so no byte can be skipped or decrypted twice.
 */
#include "engine/crypt/ZipKeys.h"

#include <cstring>

#include "engine/util/Crc32.h"

namespace {

inline uint8_t KeystreamByte(uint32_t key2) {
  // For key2 = 0x34567890, t is 0x7892, the product ends in 0xABD6, and the keystream byte is
  // 0xAB.
  const uint32_t t = (key2 & 0xFFFF) | 2;
  return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

inline void UpdateKeys(uint32_t& key0, uint32_t& key1, uint32_t& key2, uint8_t plain) {
  // Takes the plaintext byte, so when decrypting it must run after the XOR.
  key0 = UpdateCrc32Byte(plain, key0);
  key1 = (key1 + (key0 & 0xFF)) * 134775813u + 1;
  key2 = UpdateCrc32Byte(static_cast<uint8_t>(key1 >> 24), key2);
}

}  // namespace

void AbZipKeys::Reset(uint32_t& key0, uint32_t& key1, uint32_t& key2, const std::string& password) {
  key0 = 0x12345678u;
  key1 = 0x23456789u;
  key2 = 0x34567890u;
  for (char c : password) UpdateKeys(key0, key1, key2, static_cast<uint8_t>(c));
}

// The keys stay in locals for the length of the buffer.
void AbZipKeys::Decrypt(uint32_t& key0, uint32_t& key1, uint32_t& key2, uint8_t* bytes, int32_t count) {
  uint32_t k0 = key0, k1 = key1, k2 = key2;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t plain = bytes[i] ^ KeystreamByte(k2);
    bytes[i] = plain;
    UpdateKeys(k0, k1, k2, plain);
  }
  key0 = k0;
  key1 = k1;
  key2 = k2;
}

void TAbZipDecryptEngine::ResetKeys(const std::string& password) { AbZipKeys::Reset(Key0, Key1, Key2, password); }

bool TAbZipDecryptEngine::DecodeHeader(const uint8_t header[12], const std::string& password,
                                       uint32_t checkValue) {
  ResetKeys(password);
  uint8_t plain[12];
  // The caller's header stays encrypted, so it can be tried again with another password.
  std::memcpy(plain, header, sizeof plain);
  AbZipKeys::Decrypt(Key0, Key1, Key2, plain, sizeof plain);
  // One byte is compared, so about one wrong password in 256 passes too.
  HeaderAccepted = plain[11] == static_cast<uint8_t>(checkValue >> 24);
  return HeaderAccepted;
}

void TAbZipDecryptEngine::DecryptBuffer(void* buffer, int32_t count) {
  AbZipKeys::Decrypt(Key0, Key1, Key2, static_cast<uint8_t*>(buffer), count);
}
