// libFuzzer target for traditional ZIP decryption: the key schedule
// (AbZipKeys), the decrypting stream of the stored copy and the inflater
// (TAbDfDecryptStream) and the legacy decoders' decryptor (TAbZDecoder).
//
// Input: [0] settings, then the password (its length is the low five bits of
// the settings, cut to what the input holds), then the plain text: a 12-byte
// encryption header followed by the entry's data. Settings bits:
//   bit 5: the legacy decryptor checks one header byte instead of two
//   bit 6: the legacy decryptor starts with a wrong password and its hook
//          answers with the right one
//   bit 7: the decrypting stream is read in pieces of 1 to 32 bytes (the
//          length of the password plus one) instead of all at once
//
// The target encrypts the plain text with a cipher of its own, written out
// below from the published algorithm, and checks that
//  - every decryptor gives the plain text back, and the keys after the
//    header are the ones the target's own cipher has there;
//  - a check value whose top byte is the plain header's last byte is
//    accepted and any other top byte is refused (the decrypting stream then
//    puts the source back where it stood); the legacy decryptor with a
//    two-byte check also wants byte 10 in the next byte of the check value;
//  - input shorter than the header ends in a read error from the decrypting
//    stream and, in the legacy decryptor, in a header check on the bytes
//    there are with zeros after them; never in a crash or a read past the end.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/crypt/DecryptStream.h"
#include "engine/crypt/LegacyDecryptor.h"
#include "engine/crypt/ZipKeys.h"
#include "engine/util/Exceptions.h"
#include "platform/Errors.h"
#include "platform/Streams.h"

namespace {

// The cipher, independent of the engine's: CRC-32 computed bit by bit.
uint32_t CrcByte(uint32_t crc, uint8_t b) {
  crc ^= b;
  for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  return crc;
}

struct TCipher {
  uint32_t K0 = 0x12345678u, K1 = 0x23456789u, K2 = 0x34567890u;

  explicit TCipher(const std::string& password) {
    for (char c : password) Update(static_cast<uint8_t>(c));
  }
  void Update(uint8_t plain) {
    K0 = CrcByte(K0, plain);
    K1 = (K1 + (K0 & 0xFF)) * 134775813u + 1;
    K2 = CrcByte(K2, static_cast<uint8_t>(K1 >> 24));
  }
  uint8_t Mask() const {
    const uint32_t t = (K2 & 0xFFFF) | 2;
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
  }
  uint8_t Encrypt(uint8_t plain) {
    const uint8_t out = plain ^ Mask();
    Update(plain);
    return out;
  }
  uint8_t Decrypt(uint8_t cipher) {
    const uint8_t plain = cipher ^ Mask();
    Update(plain);
    return plain;
  }
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_decrypt: %s\n", what);
  std::abort();
}

// Whether a 12-byte header decrypted with the target's own cipher ends in
// the check value's top byte (and, for a two-byte check, has its next byte
// before that).
bool HeaderPasses(const std::string& header, const std::string& password, uint32_t check, bool oneByte) {
  TCipher cipher(password);
  uint8_t plain[12];
  for (size_t i = 0; i < 12; ++i) plain[i] = cipher.Decrypt(static_cast<uint8_t>(header[i]));
  return plain[11] == static_cast<uint8_t>(check >> 24) &&
         (oneByte || plain[10] == static_cast<uint8_t>(check >> 16));
}

// Runs the legacy decryptor on encrypted, starting with firstPassword; its
// hook answers every request with password. True when it accepts, with the
// rest of the input decrypted into plainOut and the password it settled on.
bool LegacyAccepts(const std::string& encrypted, const std::string& firstPassword, const std::string& password,
                   uint32_t check, bool oneByte, std::string& plainOut, std::string& settledOn, int& requests) {
  TMemoryStream source(encrypted);
  TAbZDecoder decoder(firstPassword, &source, check, oneByte);
  requests = 0;
  decoder.NeedPasswordHook = [&](TObject*, std::string& newPassword) {
    ++requests;
    newPassword = password;
  };
  try {
    decoder.ConfirmPassword();
  } catch (const EAbZipInvalidPassword&) {
    return false;
  }
  settledOn = decoder.PasswordText;
  if (encrypted.size() >= 12 && source.Position() != 12) Fail("legacy decryptor not right after the header");
  plainOut.assign(encrypted.size() > 12 ? encrypted.size() - 12 : 0, '\0');
  if (!plainOut.empty()) {
    if (source.Read(plainOut.data(), static_cast<int32_t>(plainOut.size())) != static_cast<int32_t>(plainOut.size()))
      Fail("short read from the memory stream");
    decoder.DecryptBuffer(plainOut.data(), static_cast<int32_t>(plainOut.size()));
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t settings = data[0];
  const size_t passwordLength = std::min<size_t>(settings & 31, size - 1);
  const std::string password(reinterpret_cast<const char*>(data + 1), passwordLength);
  const std::string plain(reinterpret_cast<const char*>(data + 1 + passwordLength), size - 1 - passwordLength);
  const bool oneByte = (settings & 32) != 0;
  const bool askForIt = (settings & 64) != 0;
  const int32_t piece = (settings & 128) ? static_cast<int32_t>(passwordLength) + 1 : 0;

  // Encrypt with the target's own cipher.
  TCipher encrypter(password);
  std::string encrypted(plain.size(), '\0');
  uint32_t keysAfterHeader[3] = {encrypter.K0, encrypter.K1, encrypter.K2};
  for (size_t i = 0; i < plain.size(); ++i) {
    encrypted[i] = static_cast<char>(encrypter.Encrypt(static_cast<uint8_t>(plain[i])));
    if (i == 11) {
      keysAfterHeader[0] = encrypter.K0;
      keysAfterHeader[1] = encrypter.K1;
      keysAfterHeader[2] = encrypter.K2;
    }
  }

  // The key schedule on its own: decrypting in two pieces gives the plain text back.
  {
    uint32_t k0, k1, k2;
    AbZipKeys::Reset(k0, k1, k2, password);
    const TCipher fresh(password);
    if (k0 != fresh.K0 || k1 != fresh.K1 || k2 != fresh.K2) Fail("key schedule differs");
    std::string copy = encrypted;
    const int32_t half = static_cast<int32_t>(copy.size() / 2);
    AbZipKeys::Decrypt(k0, k1, k2, reinterpret_cast<uint8_t*>(copy.data()), half);
    AbZipKeys::Decrypt(k0, k1, k2, reinterpret_cast<uint8_t*>(copy.data()) + half,
                       static_cast<int32_t>(copy.size()) - half);
    if (copy != plain) Fail("AbZipKeys::Decrypt does not give the plain text back");
    AbZipKeys::Decrypt(k0, k1, k2, nullptr, 0);
    AbZipKeys::Decrypt(k0, k1, k2, nullptr, -1);
    if (k0 != encrypter.K0 || k1 != encrypter.K1 || k2 != encrypter.K2) Fail("keys moved on an empty decrypt");
  }

  // The check values: the plain header's last two bytes as the top two
  // bytes of the value (the high bytes of a CRC-32 or of a time), with some
  // low bytes that the check must ignore.
  const uint8_t check11 = plain.size() >= 12 ? static_cast<uint8_t>(plain[11]) : 0;
  const uint8_t check10 = plain.size() >= 12 ? static_cast<uint8_t>(plain[10]) : 0;
  const uint32_t low = passwordLength * 0x0101u;
  const uint32_t good = static_cast<uint32_t>(check11) << 24 | static_cast<uint32_t>(check10) << 16 | low;
  const uint32_t wrongTop = good ^ (static_cast<uint32_t>(1 + settings % 255) << 24);
  const uint32_t wrongSecond = good ^ (static_cast<uint32_t>(1 + passwordLength) << 16);

  // The decrypting stream.
  for (const uint32_t check : {good, wrongTop, wrongSecond}) {
    TMemoryStream source(encrypted);
    TAbDfDecryptStream stream(&source, check, password);
    bool accepted;
    try {
      accepted = stream.VerifyHeader();
    } catch (const EReadError&) {
      if (plain.size() >= 12) Fail("read error on a whole header");
      continue;
    }
    if (plain.size() < 12) Fail("a short header was read");
    if (accepted != (check != wrongTop)) Fail("decrypting stream judged the header's check byte wrongly");
    if (accepted != stream.HeaderAccepted) Fail("HeaderAccepted differs from the answer");
    if (!accepted) {
      if (source.Position() != 0) Fail("refused header: source not put back");
      continue;
    }
    if (source.Position() != 12) Fail("accepted header: source not right after it");
    const TAbZipDecryptEngine& keys = *stream.Cipher;
    if (keys.Key0 != keysAfterHeader[0] || keys.Key1 != keysAfterHeader[1] || keys.Key2 != keysAfterHeader[2])
      Fail("keys after the header differ");
    std::string out;
    char buffer[4096];
    for (;;) {
      const int32_t want = piece > 0 ? piece : static_cast<int32_t>(sizeof buffer);
      const int32_t got = stream.Read(buffer, want);
      if (got <= 0) break;
      out.append(buffer, static_cast<size_t>(got));
    }
    if (out != plain.substr(12)) Fail("decrypting stream does not give the plain text back");
    if (stream.Write(buffer, 1) != 0) Fail("the decrypting stream took a write");
  }

  // The legacy decryptor. A header shorter than 12 bytes is read as the
  // bytes there are followed by zeros. With bit 6 it tries a wrong password
  // first, which may pass the check by chance.
  std::string header = encrypted.substr(0, 12);
  header.resize(12, '\0');
  const std::string wrongPassword = password + "?";
  for (const uint32_t check : {good, wrongTop, wrongSecond}) {
    const bool rightPasses = HeaderPasses(header, password, check, oneByte);
    const bool wrongPasses = askForIt && HeaderPasses(header, wrongPassword, check, oneByte);
    int expectedRequests;
    if (askForIt)
      expectedRequests = wrongPasses ? 0 : rightPasses ? 1 : 3;
    else
      expectedRequests = rightPasses ? 0 : 3;
    std::string out;
    std::string finalPassword;
    int requests = 0;
    const bool accepted = LegacyAccepts(encrypted, askForIt ? wrongPassword : password, password, check, oneByte,
                                        out, finalPassword, requests);
    if (accepted != (wrongPasses || rightPasses)) Fail("legacy decryptor judged the header wrongly");
    if (requests != expectedRequests) Fail("legacy decryptor asked for passwords a wrong number of times");
    if (accepted && finalPassword == password && plain.size() >= 12 && out != plain.substr(12))
      Fail("legacy decryptor does not give the plain text back");
  }
  return 0;
}
