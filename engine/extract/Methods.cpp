#include "engine/extract/Methods.h"

#include <algorithm>
#include <memory>
#include <string>

#include "engine/crypt/DecryptStream.h"
#include "engine/crypt/LegacyDecryptor.h"
#include "engine/extract/BitBucketStream.h"
#include "engine/extract/LegacyDecoder.h"
#include "engine/extract/LibraryDecoders.h"
#include "engine/extract/Passwords.h"
#include "engine/extract/PpmdDecoder.h"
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

// ---- Traditional decryption of the stored copy and the later methods ---------------------

std::unique_ptr<TAbDfDecryptStream> OpenDecryptedSource(TAbZipArchive& archive, uint32_t checkValue) {
  int32_t askCounter = 0;
  bool abort = false;
  RequirePassword(archive, askCounter, abort);
  std::unique_ptr<TAbDfDecryptStream> decryptor;
  // The answer to the last request is tried. A password asked for up front
  // beyond the retry count is tried but never accepted.
  const bool accepted = RetryPasswords(
      askCounter, archive.PasswordRetries, TLastAnswer::Tried,
      [&] {
        decryptor = std::make_unique<TAbDfDecryptStream>(archive.Stream, checkValue, archive.Password);
        return decryptor->VerifyHeader();
      },
      [&] { AskForPasswordOrAbort(archive); });
  if (askCounter > archive.PasswordRetries || !accepted) throw EAbZipInvalidPassword();
  return decryptor;
}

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
      decryptor = OpenDecryptedSource(archive, checkValue);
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

}  // namespace

uint32_t DecodeLegacyData(TAbZipArchive& archive, TAbZipItem& item, TStream& destination, uint32_t checkValue) {
  const std::unique_ptr<TAbZDecoder> decryptor = LegacyDecryptorFor(archive, item, checkValue);
  TAbUnzipHelper helper(archive.Stream, &destination, decryptor.get());
  helper.PackedSize = item.GetPackedSize();
  helper.UnpackedSize = item.GetUnpackedSize();
  helper.Method = item.CompressionMethod();
  helper.Routine = LegacyRoutineFor(helper.Method);
  helper.DictionarySizeCode = item.DictionarySizeCode();
  helper.TreeCountCode = item.TreeCountCode();
  helper.ProgressHook = archive.OnItemPercent;
  return helper.Unpack();
}

// ---- Later methods ------------------------------------------------------------------------

namespace {

// An entry of a later method: its packed bytes (after the encryption header
// of an encrypted entry, decrypted through the stored copy's source) go
// through its decoder (a library's, or our own for PPMd), and item progress follows the packed bytes
// read. As in the stored copy, an abort still ends with a report of 100.
template <uint32_t (*Decode)(TPackedInput&, TDecodedOutput&, int64_t)>
uint32_t DecodeLaterMethod(TAbZipArchive& archive, TAbZipItem& item, TStream& destination, uint32_t checkValue) {
  std::unique_ptr<TAbDfDecryptStream> decryptor;
  if (item.GetIsEncrypted()) {
    try {
      decryptor = OpenDecryptedSource(archive, checkValue);
    } catch (const EAbUserAbort&) {
      bool ignored = false;
      ReportItemPercent(archive, 100, ignored);
      throw;
    }
  }
  const int64_t packedSize = item.GetPackedSize() - (decryptor ? 12 : 0);
  TPackedInput input(decryptor ? *decryptor : *archive.Stream, packedSize, archive.OnItemPercent);
  TDecodedOutput output(destination);
  uint32_t crc = 0;
  try {
    crc = Decode(input, output, item.GetUnpackedSize());
  } catch (const EAbUserAbort&) {
    input.Finish();
    throw;
  }
  input.Finish();
  return crc;
}

}  // namespace

// ---- Other methods -------------------------------------------------------------------------

uint32_t RefuseMethod(TAbZipArchive& archive, TAbZipItem& item, TStream& destination, uint32_t checkValue) {
  // The legacy decoders go by the directory's method: an entry whose local
  // header names a method without a decoder while its directory entry names
  // a legacy one is decoded by that one, not refused.
  if (LegacyRoutineFor(item.CompressionMethod()) != nullptr)
    return DecodeLegacyData(archive, item, destination, checkValue);
  if (const auto decryptor = LegacyDecryptorFor(archive, item, checkValue)) decryptor->ConfirmPassword();
  throw EAbZipInvalidMethod();
}

// ---- The table ------------------------------------------------------------------------------

namespace {

// Methods up to 9 are those of format version 2.1 and before; the later
// ones are read up to version 6.3 of the format, whatever an entry claims to
// need (writers put 2.0 on Zstandard and xz entries, too).
constexpr uint8_t ClassicVersion = 21;
constexpr uint8_t LaterVersion = 63;

struct TMethodRow {
  uint8_t Method;
  const char* Name;
  uint8_t HighestVersion;
  TItemDecoder Decoder;  // none: refused
  TAbUnzipHelper::TDecodeRoutine LegacyRoutine = nullptr;
};

// Every method a number is known for. A later method without a decoder is
// refused by name before anything else is looked at; a classic one without
// a decoder, after the password check (RefuseMethod).
constexpr TMethodRow MethodTable[] = {
    {0, "stored", ClassicVersion, CopyStoredData},
    {1, "shrunk", ClassicVersion, DecodeLegacyData, &TAbUnzipHelper::Unshrink},
    {2, "reduced with factor 1", ClassicVersion, DecodeLegacyData, &TAbUnzipHelper::Unreduce},
    {3, "reduced with factor 2", ClassicVersion, DecodeLegacyData, &TAbUnzipHelper::Unreduce},
    {4, "reduced with factor 3", ClassicVersion, DecodeLegacyData, &TAbUnzipHelper::Unreduce},
    {5, "reduced with factor 4", ClassicVersion, DecodeLegacyData, &TAbUnzipHelper::Unreduce},
    {6, "imploded", ClassicVersion, DecodeLegacyData, &TAbUnzipHelper::Explode},
    {7, "tokenized", ClassicVersion, nullptr},
    {8, "deflated", ClassicVersion, InflateItemData},
    {9, "Deflate64", ClassicVersion, InflateItemData},
    {10, "PKWARE DCL Implode", LaterVersion, nullptr},
    {12, "bzip2", LaterVersion, DecodeLaterMethod<DecodeBzip2Data>},
    {14, "LZMA", LaterVersion, DecodeLaterMethod<DecodeLzmaData>},
    {16, "IBM z/OS CMPSC", LaterVersion, nullptr},
    {18, "IBM TERSE", LaterVersion, nullptr},
    {19, "IBM LZ77", LaterVersion, nullptr},
    {20, "Zstandard", LaterVersion, DecodeLaterMethod<DecodeZstandardData>},
    {93, "Zstandard", LaterVersion, DecodeLaterMethod<DecodeZstandardData>},
    {94, "MP3", LaterVersion, nullptr},
    {95, "xz", LaterVersion, DecodeLaterMethod<DecodeXzData>},
    {96, "JPEG", LaterVersion, nullptr},
    {97, "WavPack", LaterVersion, nullptr},
    {98, "PPMd", LaterVersion, DecodeLaterMethod<DecodePpmdData>},
    {99, "AES", LaterVersion, nullptr},
};
constexpr uint8_t AesMethod = 99;
constexpr uint8_t FirstLaterMethod = 10;

const TMethodRow* RowOf(uint8_t method) {
  for (const auto& row : MethodTable)
    if (row.Method == method) return &row;
  return nullptr;
}

}  // namespace

TItemDecoder DecoderFor(uint8_t method) {
  const TMethodRow* row = RowOf(method);
  return row != nullptr && row->Decoder != nullptr ? row->Decoder : RefuseMethod;
}

TAbUnzipHelper::TDecodeRoutine LegacyRoutineFor(uint8_t method) {
  const TMethodRow* row = RowOf(method);
  return row != nullptr ? row->LegacyRoutine : nullptr;
}

uint8_t HighestVersionNeeded(uint8_t method) {
  const TMethodRow* row = RowOf(method);
  return row != nullptr ? row->HighestVersion : ClassicVersion;
}

void RefuseUnsupportedMethod(uint8_t method) {
  if (method < FirstLaterMethod) return;
  const TMethodRow* row = RowOf(method);
  if (row != nullptr && row->Decoder != nullptr) return;
  if (method == AesMethod) throw EAbAesEncrypted();
  throw EAbMethodNotSupported(method, row != nullptr ? row->Name : "");
}
