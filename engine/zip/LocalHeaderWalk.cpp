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
//
// A split set whose last part is missing, or cut short, is walked the same
// way over its parts joined end to end, from the first part's marker on.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/util/Exceptions.h"
#include "engine/util/LittleEndian.h"
#include "engine/util/SplitPartNames.h"
#include "engine/util/Utf8.h"
#include "engine/zip/SplitStream.h"
#include "engine/zip/ZipArchive.h"
#include "platform/Host.h"

namespace {

constexpr int64_t LocalHeaderFixedSize = 30;

// A data descriptor after the data that starts at dataStart: the signature
// (which writers may leave out), the CRC-32, then the compressed and
// uncompressed sizes in 4 bytes each, or in 8 for an entry with a ZIP64
// field. The one taken is the first whose compressed size is exactly the
// length of the data before it: the signature alone may turn up inside
// compressed data. One without its signature must also be followed by the
// next entry's local header or the central directory, or end the file (up
// to the first 3 bytes of what follows).
struct TDescriptor {
  uint32_t Crc32 = 0;
  int64_t CompressedSize = 0;
  int64_t UncompressedSize = 0;
  int64_t End = 0;  // where the next record starts
};

bool FindDescriptor(TStream& stream, int64_t dataStart, int64_t streamSize, bool zip64, TDescriptor& found) {
  const int32_t fieldsSize = zip64 ? 20 : 12;
  const int64_t recordSize = fieldsSize + 4;  // with the signature, or with the signature that follows
  constexpr int32_t BlockSize = 1 << 16;
  std::vector<uint8_t> block(static_cast<size_t>(BlockSize) + 24);
  for (int64_t blockStart = dataStart; blockStart + fieldsSize <= streamSize; blockStart += BlockSize) {
    const int64_t wanted = std::min<int64_t>(static_cast<int64_t>(block.size()), streamSize - blockStart);
    stream.Seek(blockStart, TSeekOrigin::soBeginning);
    const int32_t got = ReadUpTo(stream, block.data(), static_cast<int32_t>(wanted));
    for (int32_t at = 0; at < BlockSize && at + fieldsSize <= got; ++at) {
      const uint8_t* here = block.data() + at;
      const int64_t length = blockStart + at - dataStart;
      const auto agrees = [&](const uint8_t* fields) {
        const int64_t compressed = zip64 ? static_cast<int64_t>(LoadLE64(fields + 4)) : LoadLE32(fields + 4);
        if (compressed != length) return false;
        found.Crc32 = LoadLE32(fields);
        found.CompressedSize = compressed;
        found.UncompressedSize = zip64 ? static_cast<int64_t>(LoadLE64(fields + 12)) : LoadLE32(fields + 8);
        found.End = blockStart + at + (fields - here) + fieldsSize;
        return true;
      };
      // Fewer than 4 bytes after the fields only where the file ends.
      const bool whole = at + recordSize <= got;
      const bool signedOne = whole && LoadLE32(here) == DataDescriptorSignature && agrees(here + 4);
      const uint32_t next = whole ? LoadLE32(here + fieldsSize) : 0;
      const bool followed = !whole || next == LocalFileHeaderSignature || next == CentralDirectorySignature;
      if (signedOne || (followed && agrees(here))) return found.UncompressedSize >= 0;
    }
  }
  return false;
}

// The parts of a split set read as one stream: each part's bytes follow
// those of the part before it.
class TJoinedParts : public TStream {
public:
  void Add(std::unique_ptr<TFileStream> part) {
    Starts_.push_back(Size_);
    Size_ += part->Size();
    Parts_.push_back(std::move(part));
  }
  // Where each part begins in the joined stream.
  const std::vector<int64_t>& Starts() const { return Starts_; }

  int32_t Read(void* buffer, int32_t count) override {
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count && Position_ < Size_) {
      const auto part = static_cast<size_t>(std::upper_bound(Starts_.begin(), Starts_.end(), Position_) -
                                            Starts_.begin() - 1);
      const int64_t partEnd = part + 1 < Parts_.size() ? Starts_[part + 1] : Size_;
      TFileStream& stream = *Parts_[part];
      stream.Seek(Position_ - Starts_[part], TSeekOrigin::soBeginning);
      const auto wanted = static_cast<int32_t>(std::min<int64_t>(count - done, partEnd - Position_));
      const int32_t got = stream.Read(out + done, wanted);
      if (got <= 0) break;
      done += got;
      Position_ += got;
    }
    return done;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base =
        origin == TSeekOrigin::soBeginning ? 0 : (origin == TSeekOrigin::soCurrent ? Position_ : Size_);
    if (base + offset < 0) return -1;
    Position_ = base + offset;
    return Position_;
  }
  int64_t Size() override { return Size_; }

private:
  std::vector<std::unique_ptr<TFileStream>> Parts_;
  std::vector<int64_t> Starts_;
  int64_t Size_ = 0;
  int64_t Position_ = 0;
};

constexpr uint16_t PartOpenMode = fmOpenRead | fmShareDenyNone;

// The part, opened; none when it is not there or cannot be read (a FIFO, a
// folder, no permission).
std::unique_ptr<TFileStream> OpenWalkedPart(const std::string& name) {
  if (!Host::FileExists(name)) return nullptr;
  try {
    return std::make_unique<TFileStream>(name, PartOpenMode);
  } catch (const EBaseException&) {
    return nullptr;
  }
}

}  // namespace

bool TAbZipArchive::StartsWithLocalHeader() {
  return Stream->Size() >= 4 && HasSignatureAt(*Stream, 0, LocalFileHeaderSignature);
}

int64_t TAbZipArchive::ReadLocalHeaders() {
  // One file, read up to its end: an entry's data may end where the file
  // does, and nothing follows it in another part.
  if (SplitStream_ != nullptr) SplitStream_->IgnoreSpanning = true;
  return WalkLocalHeaders(*Stream, 0, {0});
}

std::string TAbZipArchive::FirstPartOfSet() {
  // Parts are looked up by name, next to an archive opened from a file on a
  // fixed drive.
  if (SplitStream_ == nullptr || RemovableMedia || OnRequestImage) return std::string();
  const bool ownMarker = Stream->Size() >= 4 && (HasSignatureAt(*Stream, 0, SplitSetMarker) ||
                                                 HasSignatureAt(*Stream, 0, OnePartSplitMarker));
  return ownMarker ? ArchiveName : FirstPartBeside(ArchiveName);
}

std::string TAbZipArchive::FirstPartBeside(const std::string& fileName) {
  std::string first = fileName;
  MakeSpanFileName(first, 0);
  if (Host::SamePath(first, fileName)) return std::string();
  const std::unique_ptr<TFileStream> part = OpenWalkedPart(first);
  if (part == nullptr || part->Size() < 4 || !HasSignatureAt(*part, 0, SplitSetMarker)) return std::string();
  return first;
}

int64_t TAbZipArchive::ReadSplitLocalHeaders(const std::string& firstPart) {
  TJoinedParts joined;
  WalkedParts_.clear();
  // The numbered parts in order, up to the first that is missing; the
  // archive's own file (the set's .zip, cut short) comes after them.
  for (uint16_t disk = 0; disk < 99; ++disk) {
    std::string name = firstPart;
    if (disk > 0) MakeSpanFileName(name, disk);
    if (disk > 0 && Host::SamePath(name, ArchiveName)) break;
    std::unique_ptr<TFileStream> part = OpenWalkedPart(name);
    if (part == nullptr) break;
    joined.Add(std::move(part));
    WalkedParts_.push_back(name);
  }
  const bool ownFileWalked = std::any_of(WalkedParts_.begin(), WalkedParts_.end(),
                                         [this](const std::string& name) { return Host::SamePath(name, ArchiveName); });
  if (!ownFileWalked && !WalkedParts_.empty()) {
    if (std::unique_ptr<TFileStream> part = OpenWalkedPart(ArchiveName)) {
      joined.Add(std::move(part));
      WalkedParts_.push_back(ArchiveName);
    }
  }
  if (WalkedParts_.empty()) return 0;
  // The first part's marker comes before its first local header.
  const int64_t recovered = WalkLocalHeaders(joined, 4, joined.Starts());
  // The entries are read through the split stream, from part to part; the
  // last part walked stands for the set's last.
  DirectoryFooter->FullDiskNumber = static_cast<uint32_t>(WalkedParts_.size() - 1);
  IsSplitSet = true;
  IsImageSet = true;
  bool abort = false;
  OpenPart(0, abort);
  CurrentDisk = 0;
  return recovered;
}

int64_t TAbZipArchive::WalkLocalHeaders(TStream& stream, int64_t start, const std::vector<int64_t>& partStarts) {
  // A position in the stream as the part that holds it and the offset there.
  const auto partOf = [&partStarts](int64_t at) {
    return static_cast<size_t>(std::upper_bound(partStarts.begin(), partStarts.end(), at) - partStarts.begin() - 1);
  };
  const int64_t size = stream.Size();
  int64_t position = start;
  int64_t recovered = 0;
  for (;;) {
    if (position + LocalHeaderFixedSize > size || !HasSignatureAt(stream, position, LocalFileHeaderSignature)) break;
    TAbZipLocalFileHeader local;
    stream.Seek(position, TSeekOrigin::soBeginning);
    try {
      local.LoadFromStream(stream);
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
      if (!FindDescriptor(stream, dataStart, size, local.HasZip64Field(), found)) break;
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
    const size_t part = partOf(position);
    header.SetFullDiskNumberStart(static_cast<uint16_t>(part));
    header.SetFullRelativeOffset(position - partStarts[part]);
    item->TakeHeader();
    Contents->Add(item.release());
    ++recovered;
    position = found.End;
  }
  // The last entry's room ends where the walk stopped.
  const size_t part = partOf(position);
  DirectoryStart_ = position - partStarts[part];
  DirectoryFooter->FullStartDiskNumber = static_cast<uint32_t>(part);
  return recovered;
}
