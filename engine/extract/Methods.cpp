#include "engine/extract/Methods.h"

#include <algorithm>
#include <memory>
#include <string>

#include "engine/crypt/DecryptStream.h"
#include "engine/crypt/LegacyDecryptor.h"
#include "engine/extract/BitBucketStream.h"
#include "engine/extract/LegacyDecoder.h"
#include "engine/extract/Passwords.h"
#include "engine/extract/SizeLimitedStream.h"
#include "engine/inflate/Inflate.h"
#include "engine/util/Crc32.h"
#include "engine/util/Exceptions.h"
#include "engine/zip/ZipArchive.h"

namespace {

constexpr int32_t StoredBlockSize = 1024;

// The percentage of done in total, rounded to the nearest integer with halves
// going to the even neighbour.
uint8_t RoundedPercent(int64_t done, int64_t total) {
  const int64_t scaled = done * 100;
  int64_t q = scaled / total;
  const int64_t twiceRest = 2 * (scaled % total);
  if (twiceRest > total || (twiceRest == total && (q & 1) != 0)) ++q;
  return static_cast<uint8_t>(std::clamp<int64_t>(q, 0, 255));
}

void ReportItemPercent(TAbZipArchive& archive, uint8_t percent, bool& abort) {
  if (archive.OnItemPercent) archive.OnItemPercent(percent, abort);
}

}  // namespace

// ---- Stored ------------------------------------------------------------------------------

uint32_t CopyStoredData(TAbZipArchive& archive, TAbZipItem& item, TStream& destination, uint32_t checkValue) {
  const int64_t unpackedSize = item.GetUnpackedSize();
  // The copy never reads past the entry's own data, whatever size it claims:
  // an entry that declares more than it holds ends short and fails.
  const int64_t available = std::max<int64_t>(0, item.GetPackedSize() - (item.GetIsEncrypted() ? 12 : 0));
  const int64_t copyLimit = std::min(unpackedSize, available);
  int64_t remaining = copyLimit;
  int64_t copied = 0;
  uint32_t crc = 0xFFFFFFFF;
  uint8_t percent = 0;
  uint8_t lastReported = 0;
  bool abort = false;
  uint8_t buffer[StoredBlockSize];
  std::unique_ptr<TAbDfDecryptStream> decryptor;

  try {
    TStream* source = archive.Stream;
    if (item.GetIsEncrypted()) {
      int32_t askCounter = 0;
      RequirePassword(archive, askCounter, abort);
      // The answer to the last request is tried. A password asked for up
      // front beyond the retry count is tried but never accepted.
      const bool accepted = RetryPasswords(
          askCounter, archive.PasswordRetries, TLastAnswer::Tried,
          [&] {
            decryptor = std::make_unique<TAbDfDecryptStream>(archive.Stream, checkValue, archive.Password);
            return decryptor->VerifyHeader();
          },
          [&] { AskForPasswordOrAbort(archive); });
      if (askCounter > archive.PasswordRetries || !accepted) throw EAbZipInvalidPassword();
      source = decryptor.get();
    }

    auto blockFor = [](int64_t left) { return static_cast<int32_t>(std::min<int64_t>(StoredBlockSize, left)); };
    int32_t got = source->Read(buffer, blockFor(remaining));
    while (got > 0 && copied < copyLimit && !abort) {
      copied += got;
      remaining -= got;
      percent = RoundedPercent(copied, unpackedSize);
      if (percent != lastReported) {
        ReportItemPercent(archive, percent, abort);
        lastReported = percent;
      }
      UpdateCrc32Block(crc, buffer, static_cast<size_t>(got));
      destination.WriteBuffer(buffer, got);
      got = source->Read(buffer, blockFor(remaining));
    }
  } catch (const EAbUserAbort&) {
    abort = true;
  }

  if (percent < 100) {
    // The handler clears its abort flag before it answers; an abort that
    // ended the copy must survive this last report.
    bool abortNow = false;
    ReportItemPercent(archive, 100, abortNow);
    abort = abort || abortNow;
  }
  if (abort) throw EAbUserAbort();
  return crc ^ 0xFFFFFFFF;
}

// ---- Inflated ------------------------------------------------------------------------------

uint32_t InflateItemData(TAbZipArchive& archive, TAbZipItem& item, TStream& destination, uint32_t checkValue) {
  TAbDeflateHelper helper;
  const auto* limited = dynamic_cast<TAbSizeLimitedStream*>(&destination);
  TStream* target = limited != nullptr ? &limited->Destination() : &destination;
  if (dynamic_cast<TAbBitBucketStream*>(target) != nullptr) helper.OptionFlags |= dhCountOnly;
  if (item.CompressionMethod() == 9) helper.OptionFlags |= dhEnhancedDeflate;
  helper.InputSize = item.GetPackedSize();
  // The inflater ends quietly, with a result of 0, when the progress handler
  // asks to abort; note the request so that the item ends as an abort and not
  // as a CRC failure with part of its data.
  bool aborted = false;
  helper.ProgressCallback = [&archive, &aborted](int32_t percent) {
    try {
      archive.SignalInflatePercent(static_cast<uint32_t>(percent));
    } catch (const EAbAbortProgress&) {
      aborted = true;
      throw;
    }
  };
  auto run = [&]() {
    const uint32_t crc = Inflate(archive.Stream, &destination, &helper);
    if (aborted) throw EAbUserAbort();
    // The inflater reads ahead, but what it used must lie within the entry.
    // (In a split set positions restart in every part, so there the count
    // says nothing.)
    if (!archive.IsSplitSet && helper.ConsumedSize > item.GetPackedSize()) throw EAbDataOverrun();
    return crc;
  };

  if (!item.GetIsEncrypted()) return run();

  int32_t askCounter = 0;
  bool abort = false;
  RequirePassword(archive, askCounter, abort);
  // Unlike the stored copy, a password asked for up front beyond the retry
  // count is not even tried, and the answer to the last request is never
  // tried either.
  if (askCounter > archive.PasswordRetries) throw EAbZipInvalidPassword();
  helper.PasswordCheck = checkValue;
  uint32_t crc = 0;
  const bool accepted = RetryPasswords(
      askCounter, archive.PasswordRetries, TLastAnswer::NotTried,
      [&] {
        helper.DecryptPassword = archive.Password;
        try {
          crc = run();
          return true;
        } catch (const EAbInflatePasswordError&) {
          // Nothing was written, and the stream is back at the encryption header.
          return false;
        }
      },
      [&] { AskForPasswordOrAbort(archive); });
  if (!accepted) throw EAbZipInvalidPassword();
  return crc;
}

// ---- Legacy methods ------------------------------------------------------------------------

namespace {

// The legacy decoders' decryptor for an encrypted entry, none for another.
// No password is required up front here: the decryptor tries the current one
// (the empty one included) and asks for others itself.
std::unique_ptr<TAbZDecoder> LegacyDecryptorFor(TAbZipArchive& archive, const TAbZipItem& item,
                                                uint32_t checkValue) {
  if (!item.GetIsEncrypted()) return nullptr;
  auto decryptor = std::make_unique<TAbZDecoder>(archive.Password, archive.Stream, checkValue, true);
  decryptor->NeedPasswordHook = archive.OnNeedPassword;
  decryptor->PasswordText = archive.Password;
  decryptor->AttemptLimit = archive.PasswordRetries;
  return decryptor;
}

bool IsLegacyMethod(uint8_t method) { return method >= 1 && method <= 6; }

}  // namespace

uint32_t DecodeLegacyData(TAbZipArchive& archive, TAbZipItem& item, TStream& destination, uint32_t checkValue) {
  const std::unique_ptr<TAbZDecoder> decryptor = LegacyDecryptorFor(archive, item, checkValue);
  TAbUnzipHelper helper(archive.Stream, &destination, decryptor.get());
  helper.PackedSize = static_cast<uint32_t>(item.GetPackedSize());
  helper.UnpackedSize = static_cast<uint32_t>(item.GetUnpackedSize());
  helper.Method = item.CompressionMethod();
  helper.DictionarySizeCode = item.DictionarySizeCode();
  helper.TreeCountCode = item.TreeCountCode();
  helper.ProgressHook = archive.OnItemPercent;
  return helper.Unpack();
}

// ---- Other methods -------------------------------------------------------------------------

uint32_t RefuseMethod(TAbZipArchive& archive, TAbZipItem& item, TStream& destination, uint32_t checkValue) {
  // The legacy decoders go by the directory's method: an entry whose local
  // header names a method without a row while its directory entry names a
  // legacy one is decoded by that one, not refused.
  if (IsLegacyMethod(item.CompressionMethod())) return DecodeLegacyData(archive, item, destination, checkValue);
  if (const auto decryptor = LegacyDecryptorFor(archive, item, checkValue)) decryptor->ConfirmPassword();
  throw EAbZipInvalidMethod();
}

// ---- The table ------------------------------------------------------------------------------

namespace {

struct TMethodDecoder {
  uint8_t Method;
  TItemDecoder Decoder;
};

constexpr TMethodDecoder MethodDecoders[] = {
    {0, CopyStoredData},    // stored
    {1, DecodeLegacyData},  // shrunk
    {2, DecodeLegacyData},  // reduced with factor 1
    {3, DecodeLegacyData},  // reduced with factor 2
    {4, DecodeLegacyData},  // reduced with factor 3
    {5, DecodeLegacyData},  // reduced with factor 4
    {6, DecodeLegacyData},  // imploded
    {8, InflateItemData},   // deflated
    {9, InflateItemData},   // enhanced deflated
};
constexpr TItemDecoder OtherMethods = RefuseMethod;

}  // namespace

TItemDecoder DecoderFor(uint8_t method) {
  for (const auto& row : MethodDecoders)
    if (row.Method == method) return row.Decoder;
  return OtherMethods;
}
