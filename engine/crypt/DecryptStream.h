// The decrypting stream of traditional ZIP encryption for the stored copy and
// the inflater: a read-only stream that decrypts what is read through it from
// the archive stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/crypt/ZipKeys.h"
#include "platform/Streams.h"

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
