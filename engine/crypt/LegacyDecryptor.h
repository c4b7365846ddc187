// Traditional ZIP decryption for the legacy decoders: a decoder with its own
// keys that confirms the password on the encryption header, asking for new
// passwords through a hook, and then decrypts the input blocks in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Object.h"
#include "platform/Streams.h"

class TAbZDecoder : public TObject {
public:
  // (Sender, var NewPassword)
  using TNeedPasswordHook = std::function<void(TObject* sender, std::string& newPassword)>;

  TAbZDecoder(const std::string& password, TStream* source, uint32_t checkValue, bool oneByteCheck);

  // Tries PasswordText and then the passwords the hook supplies, up to
  // AttemptLimit in all; true, or raises EAbZipInvalidPassword. On success the
  // source stands right after the 12-byte header.
  bool ConfirmPassword();
  void DecryptBuffer(void* buffer, int32_t count);
  // Asks the hook for a new password; raises EAbZipInvalidPassword without one.
  virtual void RequestPassword(std::string& password);

  uint32_t Key0 = 0;
  uint32_t Key1 = 0;
  uint32_t Key2 = 0;
  uint8_t HeaderBytes[12] = {};
  uint32_t HeaderCheck;
  bool OneByteCheck;
  TNeedPasswordHook NeedPasswordHook;
  std::string PasswordText;
  uint8_t AttemptLimit = 3;
  TStream* Source;
};
