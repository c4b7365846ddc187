// Reading an archive that lost its end: a download that stopped early has
// neither end record nor (all of its) central directory, but its entries
// stand one after the other from the start, each behind its local header.
// (So do those of an archive whose central directory is damaged.)
// They are walked from the first one on; every entry whose header, data and
// (when it has one) data descriptor arrived whole becomes an item, with the
// sizes and CRC-32 that its local header or its descriptor gives, and is
// extracted and checked like any other. The walk stops at the first entry
// that is cut short, and at anything that is not a local header (the central
// directory, when the cut came after it began).
#include <algorithm>
#include <vector>

#include "engine/util/Exceptions.h"
#include "engine/util/LittleEndian.h"
#include "engine/util/Utf8.h"
#include "engine/zip/SplitStream.h"
#include "engine/zip/ZipArchive.h"

namespace {

constexpr int64_t LocalHeaderFixedSize = 30;

// A data descriptor after the data that starts at dataStart: the signature,
// the CRC-32, then the compressed and uncompressed sizes in 4 bytes each, or
// in 8 for an entry with a ZIP64 field. The one taken is the first whose
// compressed size is exactly the length of the data before it: the
// signature alone may turn up inside compressed data.
struct TDescriptor {
  uint32_t Crc32 = 0;
  int64_t CompressedSize = 0;
  int64_t UncompressedSize = 0;
  int64_t End = 0;  // where the next record starts
};

bool FindDescriptor(TStream& stream, int64_t dataStart, int64_t streamSize, bool zip64, TDescriptor& found) {
  const int64_t recordSize = zip64 ? 24 : 16;
  constexpr int32_t BlockSize = 1 << 16;
  std::vector<uint8_t> block(static_cast<size_t>(BlockSize) + 24);
  for (int64_t blockStart = dataStart; blockStart + recordSize <= streamSize; blockStart += BlockSize) {
    const int64_t wanted = std::min<int64_t>(static_cast<int64_t>(block.size()), streamSize - blockStart);
    stream.Seek(blockStart, TSeekOrigin::soBeginning);
    const int32_t got = ReadUpTo(stream, block.data(), static_cast<int32_t>(wanted));
    for (int32_t at = 0; at < BlockSize && at + recordSize <= got; ++at) {
      if (LoadLE32(block.data() + at) != DataDescriptorSignature) continue;
      const int64_t length = blockStart + at - dataStart;
      const uint8_t* fields = block.data() + at + 4;
      const int64_t compressed = zip64 ? static_cast<int64_t>(LoadLE64(fields + 4)) : LoadLE32(fields + 4);
      if (compressed != length) continue;
      found.Crc32 = LoadLE32(fields);
      found.CompressedSize = compressed;
      found.UncompressedSize = zip64 ? static_cast<int64_t>(LoadLE64(fields + 12)) : LoadLE32(fields + 8);
      found.End = blockStart + at + recordSize;
      return found.UncompressedSize >= 0;
    }
  }
  return false;
}

}  // namespace

bool TAbZipArchive::StartsWithLocalHeader() {
  return Stream->Size() >= 4 && HasSignatureAt(*Stream, 0, LocalFileHeaderSignature);
}

int64_t TAbZipArchive::ReadLocalHeaders() {
  // One file, read up to its end: an entry's data may end where the file
  // does, and nothing follows it in another part.
  if (SplitStream_ != nullptr) SplitStream_->IgnoreSpanning = true;
  const int64_t size = Stream->Size();
  int64_t position = 0;
  int64_t recovered = 0;
  for (;;) {
    if (position + LocalHeaderFixedSize > size || !HasSignatureAt(*Stream, position, LocalFileHeaderSignature)) break;
    TAbZipLocalFileHeader local;
    Stream->Seek(position, TSeekOrigin::soBeginning);
    try {
      local.LoadFromStream(*Stream);
    } catch (const EBaseException&) {
      break;
    }
    if (!local.Zip64Fault().empty()) break;
    // A name cut short reads as zeros: its whole length must be there.
    const int64_t dataStart = position + LocalHeaderFixedSize + static_cast<int64_t>(local.FileName.size()) +
                              static_cast<int64_t>(local.ExtraField.Buffer().size());
    if (dataStart > size) break;

    TDescriptor found;
    if ((local.GeneralPurposeBitFlag & FlagDataDescriptor) != 0) {
      if (!FindDescriptor(*Stream, dataStart, size, local.HasZip64Field(), found)) break;
    } else {
      found.Crc32 = local.Crc32;
      found.CompressedSize = local.FullCompressedSize();
      found.UncompressedSize = local.FullUncompressedSize();
      found.End = dataStart + found.CompressedSize;
      if (found.CompressedSize < 0 || found.End > size) break;
    }

    auto item = std::make_unique<TAbZipItem>();
    TAbZipDirectoryFileHeader& header = item->DirectoryHeader;
    header.Signature = CentralDirectorySignature;
    // The host that made the entry is not in its local header: a name that
    // is valid UTF-8 is taken as it is, any other from code page 437.
    header.VersionMadeBy = static_cast<uint16_t>((IsValidUtf8(local.FileName) ? HostUnix << 8 : HostMsDos << 8) |
                                                 (local.VersionNeededToExtract & 0xFF));
    header.VersionNeededToExtract = local.VersionNeededToExtract;
    header.GeneralPurposeBitFlag = local.GeneralPurposeBitFlag;
    header.CompressionMethodField = local.CompressionMethodField;
    header.LastModFileTime = local.LastModFileTime;
    header.LastModFileDate = local.LastModFileDate;
    header.Crc32 = found.Crc32;
    header.FileName = local.FileName;
    header.ExtraField.Assign(local.ExtraField.Buffer());
    header.SetFullCompressedSize(found.CompressedSize);
    header.SetFullUncompressedSize(found.UncompressedSize);
    header.SetFullRelativeOffset(position);
    item->TakeHeader();
    Contents->Add(item.release());
    ++recovered;
    position = found.End;
  }
  // The last entry's room ends where the walk stopped.
  DirectoryStart_ = position;
  return recovered;
}
