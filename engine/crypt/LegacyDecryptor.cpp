#include "engine/crypt/LegacyDecryptor.h"

#include <cstring>

#include "engine/crypt/DecryptStream.h"
#include "engine/crypt/PasswordRetries.h"
#include "engine/util/Exceptions.h"

TAbZDecoder::TAbZDecoder(const std::string& password, TStream* source, uint32_t checkValue,
                         bool oneByteCheck)
    : HeaderCheck(checkValue), OneByteCheck(oneByteCheck), PasswordText(password), Source(source) {}

bool TAbZDecoder::ConfirmPassword() {
  const int64_t start = Source->Position();
  auto tryHeader = [&] {
    AbZipKeys::Reset(Key0, Key1, Key2, PasswordText);
    Source->Seek(start, TSeekOrigin::soBeginning);
    // A short read is not an error here: the header simply fails its check.
    // The bytes not supplied are zero rather than left over from a previous try.
    const int32_t got = Source->Read(HeaderBytes, sizeof HeaderBytes);
    const size_t have = got > 0 ? static_cast<size_t>(got) : 0;
    std::memset(HeaderBytes + have, 0, sizeof HeaderBytes - have);
    DecryptBuffer(HeaderBytes, sizeof HeaderBytes);
    bool accepted = HeaderBytes[11] == static_cast<uint8_t>(HeaderCheck >> 24);
    if (accepted && !OneByteCheck)
      accepted = HeaderBytes[10] == static_cast<uint8_t>(HeaderCheck >> 16);
    return accepted;
  };
  // AttemptLimit counts tries, each failed one followed by a request whose
  // answer (an empty one too) is the next to try; the answer to the last
  // request is never tried, and with no attempts allowed nothing is.
  int32_t asked = 0;
  const bool accepted = AttemptLimit > 0 && RetryPasswords(asked, AttemptLimit, TLastAnswer::NotTried, tryHeader,
                                                           [&] { RequestPassword(PasswordText); });
  if (!accepted) throw EAbZipInvalidPassword();
  return true;
}

void TAbZDecoder::DecryptBuffer(void* buffer, int32_t count) {
  AbZipKeys::Decrypt(Key0, Key1, Key2, static_cast<uint8_t*>(buffer), count);
}

void TAbZDecoder::RequestPassword(std::string& password) {
  if (!NeedPasswordHook) throw EAbZipInvalidPassword();
  NeedPasswordHook(this, password);
}
