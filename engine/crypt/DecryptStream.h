// Traditional ZIP decryption for the stored copy and the inflater: the key
// schedule with its header check, and a read-only stream that decrypts what is
// read through it from the archive stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Streams.h"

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

// A read-only stream over the archive stream (borrowed). VerifyHeader must be
// called once before the first Read; on failure it puts the source back where
// it stood. Seek goes to the source unchanged and does not touch the keys.
class TAbDfDecryptStream : public TStream {
public:
  TAbDfDecryptStream(TStream* source, uint32_t checkValue, const std::string& password);

  bool VerifyHeader();

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;  // always 0
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  uint32_t HeaderCheck;
  std::unique_ptr<TAbZipDecryptEngine> Cipher;
  std::string PasswordText;
  bool HeaderAccepted = false;
  TStream* Source;
};
