/*
 * Confirms a password against the 12-byte encryption header and then decrypts the data behind it.
 * ConfirmPassword leaves the keys advanced past the header, so DecryptBuffer must follow it and
 * take the blocks in stream order, each once.
 */
#include "engine/crypt/AbZipCry.h"

#include <cstring>

#include "engine/util/AbExcept.h"
#include "engine/util/AbUtils.h"

namespace {

inline uint8_t KeystreamByte(uint32_t key2) {
  // Only the low 16 bits of key2 count. For key2 = 0x100, t is 0x102, the product 0x102 * 0x103 is
  // 0x10506, and the result is 0x05.
  const uint32_t t = (key2 & 0xFFFF) | 2;
  return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

inline void UpdateKeys(uint32_t& key0, uint32_t& key1, uint32_t& key2, uint8_t plain) {
  // The order matters: key1 takes the new key0, and key2 the new key1. The arithmetic wraps at 32
  // bits.
  key0 = UpdateCrc32Byte(plain, key0);
  key1 = (key1 + (key0 & 0xFF)) * 134775813u + 1;
  key2 = UpdateCrc32Byte(static_cast<uint8_t>(key1 >> 24), key2);
}

}  // namespace

TAbZDecoder::TAbZDecoder(const std::string& password, TStream* source, uint32_t checkValue,
                         bool oneByteCheck)
    : HeaderCheck(checkValue), OneByteCheck(oneByteCheck), PasswordText(password), Source(source) {}

bool TAbZDecoder::ConfirmPassword() {
  const int64_t start = Source->Position();
  uint8_t attempts = 0;
  bool accepted = false;
  while (!accepted && attempts < AttemptLimit) {
    // A failed try has advanced the keys and the source, so both are put back before the next one.
    Key0 = 0x12345678u;
    Key1 = 0x23456789u;
    Key2 = 0x34567890u;
    for (char c : PasswordText) UpdateKeys(Key0, Key1, Key2, static_cast<uint8_t>(c));
    Source->Seek(start, TSeekOrigin::soBeginning);
    // A short read is not an error here: the header simply fails its check.
    // The bytes not supplied are zero rather than left over from a previous try.
    const int32_t got = Source->Read(HeaderBytes, sizeof HeaderBytes);
    const size_t have = got > 0 ? static_cast<size_t>(got) : 0;
    std::memset(HeaderBytes + have, 0, sizeof HeaderBytes - have);
    DecryptBuffer(HeaderBytes, sizeof HeaderBytes);
    // A HeaderCheck of 0xA1B2C3D4 needs 0xA1 in byte 11 and, unless OneByteCheck is set, 0xB2 in
    // byte 10.
    accepted = HeaderBytes[11] == static_cast<uint8_t>(HeaderCheck >> 24);
    if (accepted && !OneByteCheck)
      accepted = HeaderBytes[10] == static_cast<uint8_t>(HeaderCheck >> 16);
    // The last failure asks too, but its answer is only stored in PasswordText. Without a hook
    // this raises, which ends the loop at the first failure.
    if (!accepted) RequestPassword(PasswordText);
    ++attempts;
  }
  if (!accepted) throw EAbZipInvalidPassword();
  return true;
}

void TAbZDecoder::DecryptBuffer(void* buffer, int32_t count) {
  if (count <= 0) return;
  auto* p = static_cast<uint8_t*>(buffer);
  uint32_t k0 = Key0, k1 = Key1, k2 = Key2;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t plain = p[i] ^ KeystreamByte(k2);
    p[i] = plain;
    UpdateKeys(k0, k1, k2, plain);
  }
  Key0 = k0;
  Key1 = k1;
  Key2 = k2;
}

void TAbZDecoder::RequestPassword(std::string& password) {
  if (!NeedPasswordHook) throw EAbZipInvalidPassword();
  NeedPasswordHook(this, password);
}
