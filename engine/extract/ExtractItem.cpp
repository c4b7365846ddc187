#include "engine/extract/ExtractItem.h"

#include <algorithm>
#include <memory>

#include "engine/crypt/DecryptStream.h"
#include "engine/crypt/LegacyDecryptor.h"
#include "engine/extract/BitBucketStream.h"
#include "engine/extract/TempFileStream.h"
#include "engine/extract/LegacyDecoder.h"
#include "engine/extract/SizeLimitedStream.h"
#include "engine/inflate/Inflate.h"
#include "engine/util/Exceptions.h"
#include "engine/util/Crc32.h"
#include "engine/util/FileOps.h"
#include "engine/zip/SplitStream.h"
#include "engine/zip/ZipArchive.h"

namespace {

// The newest format version this reader understands (2.1).
constexpr uint8_t MaxVersionNeeded = 21;
constexpr int32_t StoredBlockSize = 1024;

// ---- The method dispatch ----------------------------------------------------------
// One decoder per method number; every method without a row of its own goes to
// the legacy decoder, which decodes 1 to 6 and refuses the rest.

using TItemDecoder = uint32_t (*)(TAbZipArchive&, TAbZipItem&, TStream&, uint32_t);

struct TMethodDecoder {
  uint8_t Method;
  TItemDecoder Decoder;
};

constexpr TMethodDecoder MethodDecoders[] = {
    {0, CopyStoredData},   // stored
    {8, InflateItemData},  // deflated
    {9, InflateItemData},  // enhanced deflated
};
constexpr TItemDecoder OtherMethods = DecodeLegacyData;

TItemDecoder DecoderFor(uint8_t method) {
  for (const auto& row : MethodDecoders)
    if (row.Method == method) return row.Decoder;
  return OtherMethods;
}

// ----------------------------------------------------------------------------------------

void CheckVersion(const TAbZipItem& item) {
  if ((item.VersionNeededToExtract() & 0xFF) > MaxVersionNeeded) throw EAbZipVersion();
}

// Brings the part that holds the entry's local header in, for a split set.
void SelectPart(TAbZipArchive& archive, const TAbZipItem& item, bool evenWhenStreamManagesParts) {
  if (!archive.IsSplitSet || item.DiskNumberStart() == archive.CurrentDisk) return;
  archive.CurrentDisk = item.DiskNumberStart();
  const TAbSpanStream* split = archive.SplitStream();
  if (split == nullptr) throw EAbZipBadSpanStream();
  if (!evenWhenStreamManagesParts && split->ManagesParts) return;
  bool abort = false;
  archive.OpenPart(archive.CurrentDisk, abort);
  if (abort) throw EAbUserAbort();
}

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

// ---- Passwords ------------------------------------------------------------------------

void AskForPassword(TAbZipArchive& archive, bool& abort) {
  std::string answer = archive.Password;
  abort = false;
  if (!archive.OnNeedPassword) return;
  archive.OnNeedPassword(&archive, answer);
  if (answer.empty())
    abort = true;
  else
    archive.Password = answer;
}

void RequirePassword(TAbZipArchive& archive, int32_t& askCounter, bool& abort) {
  if (archive.Password.empty()) {
    AskForPassword(archive, abort);
    ++askCounter;
  }
  if (archive.Password.empty()) throw EAbZipInvalidPassword();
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
      int32_t askCounter = 0;
      RequirePassword(archive, askCounter, abort);
      decryptor = std::make_unique<TAbDfDecryptStream>(archive.Stream, checkValue, archive.Password);
      bool accepted = decryptor->VerifyHeader();
      while (!accepted && askCounter < archive.PasswordRetries) {
        AskForPassword(archive, abort);
        if (abort) throw EAbUserAbort();
        decryptor = std::make_unique<TAbDfDecryptStream>(archive.Stream, checkValue, archive.Password);
        accepted = decryptor->VerifyHeader();
        ++askCounter;
      }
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
  // As in the stored copy, a password asked for beyond the retry count is
  // never tried.
  if (askCounter > archive.PasswordRetries) throw EAbZipInvalidPassword();
  helper.PasswordCheck = checkValue;
  do {
    helper.DecryptPassword = archive.Password;
    try {
      return run();
    } catch (const EAbInflatePasswordError&) {
      // Nothing was written, and the stream is back at the encryption header.
      AskForPassword(archive, abort);
      if (abort) throw EAbUserAbort();
      ++askCounter;
      if (askCounter > archive.PasswordRetries) throw EAbZipInvalidPassword();
    }
  } while (askCounter < archive.PasswordRetries);
  throw EAbZipInvalidPassword();
}

// ---- Legacy methods ------------------------------------------------------------------------

uint32_t DecodeLegacyData(TAbZipArchive& archive, TAbZipItem& item, TStream& destination, uint32_t checkValue) {
  // No password is required up front here: the decryptor tries the current
  // one (the empty one included) and asks for others itself.
  std::unique_ptr<TAbZDecoder> decryptor;
  if (item.GetIsEncrypted()) {
    decryptor = std::make_unique<TAbZDecoder>(archive.Password, archive.Stream, checkValue, true);
    decryptor->NeedPasswordHook = archive.OnNeedPassword;
    decryptor->PasswordText = archive.Password;
    decryptor->AttemptLimit = archive.PasswordRetries;
  }
  TAbUnzipHelper helper(archive.Stream, &destination, decryptor.get());
  helper.PackedSize = static_cast<uint32_t>(item.GetPackedSize());
  helper.UnpackedSize = static_cast<uint32_t>(item.GetUnpackedSize());
  helper.Method = item.CompressionMethod();
  helper.DictionarySizeCode = item.DictionarySizeCode();
  helper.TreeCountCode = item.TreeCountCode();
  helper.ProgressHook = archive.OnItemPercent;
  return helper.Unpack();
}

// ---- The item hooks ------------------------------------------------------------------------

namespace {

// The local header is 30 bytes, then the name and the extra field.
constexpr int64_t LocalHeaderFixedSize = 30;

// Decodes the entry into destination and checks it. A CRC-32 mismatch goes
// to OnProcessItemFailure when it is set and badCrcRaises is false;
// otherwise it raises EAbZipBadCRC. Output that would pass the declared size
// raises EAbSizeMismatch at once; output that ends short of it raises the
// same after a good CRC-32.
void DecodeItem(TAbZipArchive* archive, TAbZipItem* item, TStream* destination, bool badCrcRaises) {
  TAbZipLocalFileHeader localHeader;
  if (destination == nullptr) throw EAbBadStream();
  CheckVersion(*item);
  SelectPart(*archive, *item, false);

  // The header and the data must lie in the room the directory leaves the
  // entry: a region that another entry or the directory itself uses is the
  // mark of an archive built to unpack the same bytes many times over.
  const auto beyondRegion = [item](int64_t end) { return item->RegionEnd >= 0 && end > item->RegionEnd; };
  if (item->SharesLocalHeader || beyondRegion(item->RelativeOffset() + LocalHeaderFixedSize))
    throw EAbOverlappingEntry();
  archive->Stream->Seek(item->RelativeOffset(), TSeekOrigin::soBeginning);
  localHeader.LoadFromStream(*archive->Stream);
  const int64_t dataStart = item->RelativeOffset() + LocalHeaderFixedSize +
                            static_cast<int64_t>(localHeader.FileName.size()) +
                            static_cast<int64_t>(localHeader.ExtraField.Buffer().size());
  if (beyondRegion(dataStart + item->GetPackedSize())) throw EAbOverlappingEntry();

  // With sizes and CRC-32 after the data, the encryption header is checked
  // against the local header's modification time instead of the CRC-32.
  const uint32_t checkValue = (localHeader.GeneralPurposeBitFlag & 0x0008) != 0
                                  ? static_cast<uint32_t>(localHeader.LastModFileTime) << 16
                                  : item->GetStoredCrc();

  TAbSizeLimitedStream limited(*destination, item->GetUnpackedSize());
  const uint32_t crc = DecoderFor(localHeader.CompressionMethod())(*archive, *item, limited, checkValue);

  if (crc != item->GetStoredCrc()) {
    if (badCrcRaises || !archive->OnProcessItemFailure) throw EAbZipBadCRC();
    archive->OnProcessItemFailure(archive, item, ptExtract, ecKestrova, AbCode::ZipBadCRC);
    return;
  }
  if (limited.Written() != item->GetUnpackedSize() && dynamic_cast<TAbBitBucketStream*>(destination) == nullptr)
    throw EAbSizeMismatch();
}

}  // namespace

void UnpackItemToStream(TAbZipArchive* archive, TAbZipItem* item, TStream* destination) {
  DecodeItem(archive, item, destination, false);
}

void UnpackItemToFile(TAbZipArchive* archive, TAbZipItem* item, const std::string& destination) {
  std::string tempName;
  try {
    if (!item->GetIsFolder()) {
      {
        TAbTempFileStream temp(false);
        tempName = temp.TempFileName;
        // Damaged data never replaces a file: a failed check ends the item
        // before anything reaches the destination.
        DecodeItem(archive, item, &temp, true);
        temp.FlushBuffers();
      }
      if (!CopyFileTo(tempName, destination, false) || !Host::FileExists(destination))
        throw EAbException(FormatMessage("Error Moving File %s to %s", tempName, destination));
      Host::DeleteFile(tempName);
      tempName.clear();
    }
    SetFileDosDateTime(destination, (static_cast<uint32_t>(item->GetModDate()) << 16) | item->GetModTime());
    SetFileAttributesTo(destination, item->GetHostAttributes());
  } catch (const EAbUserAbort&) {
    // An abort leaves the archive unusable for every later operation.
    archive->Status = asUnusable;
    if (!tempName.empty() && Host::FileExists(tempName)) Host::DeleteFile(tempName);
    throw;
  } catch (...) {
    if (!tempName.empty() && Host::FileExists(tempName)) Host::DeleteFile(tempName);
    throw;
  }
}

void VerifyItem(TAbZipArchive* archive, TAbZipItem* item) {
  CheckVersion(*item);
  SelectPart(*archive, *item, true);

  TAbBitBucketStream bitBucket(0);
  TAbZipLocalFileHeader localHeader;
  archive->Stream->Seek(item->RelativeOffset(), TSeekOrigin::soBeginning);
  localHeader.LoadFromStream(*archive->Stream);
  archive->Stream->Seek(item->RelativeOffset(), TSeekOrigin::soBeginning);

  const auto& central = item->DirectoryHeader;
  const bool same = localHeader.VersionNeededToExtract == central.VersionNeededToExtract &&
                    localHeader.GeneralPurposeBitFlag == central.GeneralPurposeBitFlag &&
                    localHeader.LastModFileTime == central.LastModFileTime &&
                    localHeader.LastModFileDate == central.LastModFileDate && localHeader.Crc32 == central.Crc32 &&
                    item->GetPackedSize() == localHeader.CompressedSize &&
                    item->GetUnpackedSize() == localHeader.UncompressedSize &&
                    localHeader.FileName == item->RawFileName() &&
                    localHeader.ExtraField.Buffer() == central.ExtraField.Buffer();
  if (!same) throw EAbZipInvalidLFH();

  UnpackItemToStream(archive, item, &bitBucket);
}
