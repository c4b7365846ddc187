/*
 * Reads from a borrowed source and decrypts the bytes in the caller's buffer. VerifyHeader sets
 * the keys, which then advance with each byte read, so reads must run in order from the end of the
 * header.
 */
#include "engine/crypt/DecryptStream.h"

#include <cstring>

#include "platform/Errors.h"

TAbDfDecryptStream::TAbDfDecryptStream(TStream* source, uint32_t checkValue,
                                       const std::string& password)
    : HeaderCheck(checkValue),
      Cipher(std::make_unique<TAbZipDecryptEngine>()),
      PasswordText(password),
      Source(source) {}

bool TAbDfDecryptStream::VerifyHeader() {
  uint8_t header[12];
  Source->ReadBuffer(header, sizeof header);
  if (Cipher->DecodeHeader(header, PasswordText, HeaderCheck)) {
    HeaderAccepted = true;
  } else {
    // Steps back over the 12 header bytes so that another password can be tried on them.
    Source->Seek(-static_cast<int64_t>(sizeof header), TSeekOrigin::soCurrent);
    HeaderAccepted = false;
  }
  return HeaderAccepted;
}

int32_t TAbDfDecryptStream::Read(void* buffer, int32_t count) {
  const int32_t got = Source->Read(buffer, count);
  // Uses got, not count, so a short read advances the keys only by the bytes delivered.
  Cipher->DecryptBuffer(buffer, got);
  return got;
}

int32_t TAbDfDecryptStream::Write(const void*, int32_t) { return 0; }

int64_t TAbDfDecryptStream::Seek(int64_t offset, TSeekOrigin origin) {
  return Source->Seek(offset, origin);
}
