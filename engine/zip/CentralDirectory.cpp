// Reading the central directory into ZIP items, from the end record found
// before, with the offsets of a prefixed archive adjusted and a split set
// followed from part to part.
#include "engine/zip/ZipArchive.h"

#include <algorithm>
#include <vector>

#include "engine/util/Exceptions.h"
#include "engine/util/LittleEndian.h"
#include "engine/util/SplitPartNames.h"

void TAbZipArchive::ReadDirectory() {
  IsImageSet = false;
  const bool endRecordMissing = EndRecordMissing_;
  EndRecordMissing_ = false;
  // What was read by local headers, for want of an end record, is extracted
  // and then reported as what it is.
  const auto readWithoutEnd = [this](int64_t recovered) {
    ArchiveFault = EAbTruncatedArchive(recovered).Message();
    MapEntryRegions();
    HasChanges = false;
  };
  if (Stream->Size() == 0) {
    // The last part of a split set that did not arrive at all.
    const std::string firstPart = FirstPartOfSet();
    if (!firstPart.empty()) readWithoutEnd(ReadSplitLocalHeaders(firstPart));
    return;
  }

  Stream->Seek(0, TSeekOrigin::soBeginning);
  uint8_t head[4] = {0, 0, 0, 0};
  Stream->Read(head, 4);
  IsExecutable = head[0] == 'M' && head[1] == 'Z';
  if (SplitStream_ != nullptr) RemovableMedia = IsRemovableDrive(ArchiveName);

  const uint32_t signature = LoadLE32(head);
  int64_t endPosition = -1;
  if (signature == SplitSetMarker || signature == OnePartSplitMarker) {
    if (!RemovableMedia) endPosition = LocateEndRecordInPart();
  } else if (KnownEndRecord_ >= 0) {
    endPosition = KnownEndRecord_;
    Stream->Seek(endPosition, TSeekOrigin::soBeginning);
  } else {
    // No end: an archive cut short, read by its local headers when it
    // begins with one, or the last part of a split set cut short, read from
    // the set's first part (a file shorter than an end record is then not
    // searched).
    const bool startsWithEntry = StartsWithLocalHeader();
    const std::string firstPart = FirstPartOfSet();
    const bool walkable = startsWithEntry || !firstPart.empty();
    const bool notThere = endRecordMissing || (walkable && Stream->Size() < EndOfCentralDirectoryRecordSize);
    endPosition = notThere ? -1 : LocateEndRecordInPart();
    if (endPosition == -1) {
      if (!walkable) throw EAbZipInvalid();
      readWithoutEnd(firstPart.empty() ? ReadLocalHeaders() : ReadSplitLocalHeaders(firstPart));
      return;
    }
  }
  KnownEndRecord_ = -1;
  bool abort = false;
  if (endPosition == -1) {
    // The first part of a split set: the end record is in a later one.
    const std::string firstPart = FirstPartOfSet();
    try {
      while (endPosition == -1) {
        OpenPart(-1, abort);
        endPosition = LocateEndRecordInPart();
      }
    } catch (const EAbFileNotFound&) {
      // No part holds it: the set lost its last part, and is read by the
      // local headers of the parts that are there.
      if (firstPart.empty()) throw;
      readWithoutEnd(ReadSplitLocalHeaders(firstPart));
      return;
    }
    IsSplitSet = true;
  }

  TAbZipDirectoryFileFooter& footer = *DirectoryFooter;
  footer.LoadFromStream(*Stream);
  ReadZip64EndRecord(endPosition);
  // The directory ends where the ZIP64 end record starts, or else at the end record.
  const int64_t directoryEnd = footer.Zip64EndRecordPosition >= 0 ? footer.Zip64EndRecordPosition : endPosition;
  CurrentDisk = static_cast<uint16_t>(footer.FullDiskNumber);
  if (CurrentDisk > 0) IsSplitSet = true;
  if (IsSplitSet && !RemovableMedia) IsImageSet = true;
  if (SplitStream_ != nullptr) SplitStream_->StartDisk = CurrentDisk;

  if (footer.FullStartDiskNumber != CurrentDisk) {
    OpenPart(static_cast<int32_t>(footer.FullStartDiskNumber), abort);
    CurrentDisk = static_cast<uint16_t>(footer.FullStartDiskNumber);
  }

  // Data in front of an archive whose offsets were not adjusted for it (a
  // stub added later, junk from a download): the directory stands right
  // before the end record, not where the record says. The difference is the
  // length of that data, added to every offset.
  // An offset that points past the directory (past the end of the file,
  // even) is wrong in the record alone: the directory is read where it
  // stands, and the entries' own offsets are taken as they are.
  PrefixLength = 0;
  const auto recordedStart = static_cast<int64_t>(footer.FullDirectoryOffset);
  DirectoryStart_ = recordedStart;
  if (!IsSplitSet) {
    const int64_t directoryStart = directoryEnd - static_cast<int64_t>(footer.FullDirectorySize);
    if (directoryStart >= 0 && directoryStart != recordedStart &&
        !HasSignatureAt(*Stream, recordedStart, CentralDirectorySignature) &&
        HasSignatureAt(*Stream, directoryStart, CentralDirectorySignature)) {
      DirectoryStart_ = directoryStart;
      if (directoryStart > recordedStart) PrefixLength = directoryStart - recordedStart;
    }
  }

  Stream->Seek(DirectoryStart_, TSeekOrigin::soBeginning);
  int64_t count = 0;
  int64_t smallestOffset = -1;
  for (;;) {
    TAbSpanStream* span = IsSplitSet ? SplitStream_ : nullptr;
    // A stream that moved on to the next part by itself says which part it is on.
    if (span != nullptr && span->ManagesParts) CurrentDisk = static_cast<uint16_t>(span->PartNumber());
    if (Stream->Position() >= directoryEnd && CurrentDisk == footer.FullDiskNumber) break;
    // A directory that goes on in the next part: follow it there.
    if (IsSplitSet && CurrentDisk != footer.FullDiskNumber && Stream->Position() >= Stream->Size()) {
      CurrentDisk = static_cast<uint16_t>(CurrentDisk + 1);
      OpenPart(CurrentDisk, abort);
      continue;
    }
    auto item = std::make_unique<TAbZipItem>();
    try {
      item->LoadFromStream(*Stream);
    } catch (const EAbZipInvalid&) {
      // A directory record that is not one: when the archive's entries
      // begin at its start, they are read from their local headers instead.
      if (IsSplitSet || !StartsWithLocalHeader()) throw;
      Contents->Clear();
      ArchiveFault = EAbDamagedDirectory(ReadLocalHeaders()).Message();
      SignalArchiveProgress(100, abort);
      MapEntryRegions();
      HasChanges = false;
      return;
    }
    if (PrefixLength != 0) item->DirectoryHeader.SetFullRelativeOffset(item->RelativeOffset() + PrefixLength);
    if (IsExecutable && (smallestOffset < 0 || item->RelativeOffset() < smallestOffset))
      smallestOffset = item->RelativeOffset();
    TAbZipItem* raw = item.release();
    Contents->Add(raw);
    raw->PendingAction = paNone;
    ++count;
    const uint8_t percent =
        footer.FullTotalEntries == 0
            ? static_cast<uint8_t>(100)
            : static_cast<uint8_t>((static_cast<uint64_t>(count) * 100 / footer.FullTotalEntries) & 0xFF);
    SignalArchiveProgress(percent, abort);
    if (abort) {
      Status = asUnusable;
      throw EAbUserAbort();
    }
  }
  // Entries that the end record counts and the directory lacks are never
  // passed over in silence: with none at all the archive fails, otherwise
  // what was found is extracted and the shortfall reported after it.
  ArchiveFault.clear();
  const auto counted = static_cast<long long>(footer.FullTotalEntries);
  if (count < counted) {
    if (count == 0) throw EAbMissingEntries(count, counted);
    ArchiveFault = EAbMissingEntries(count, counted).Message();
  }
  SignalArchiveProgress(100, abort);
  MapEntryRegions();
  if (IsExecutable) StubSize = smallestOffset < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(smallestOffset);
  HasChanges = false;
}

void TAbZipArchive::MapEntryRegions() {
  // Every entry's local header and data must lie in room of their own: from
  // where its header starts to where the next entry's or the directory
  // starts. Positions are counted over the archive as it is on disk: a split
  // set's parts one after the other, where their sizes are known, so that no
  // two entries share bytes across parts either; otherwise part by part.
  const uint32_t lastDisk = IsSplitSet ? DirectoryFooter->FullDiskNumber : 0;
  const std::vector<int64_t> sizes = PartSizes();
  std::vector<int64_t> partStart(sizes.size(), 0);
  for (size_t i = 1; i < sizes.size(); ++i) partStart[i] = partStart[i - 1] + sizes[i - 1];
  const bool laidOut = !sizes.empty();

  struct TStart {
    uint32_t Disk;  // the part, or 0 for every part when they are laid out
    int64_t Position;
    int64_t PartStart;
    TAbZipItem* Item;
  };
  const auto startOf = [&](uint32_t disk, int64_t offset, TAbZipItem* item) {
    if (laidOut) return TStart{0, partStart[disk] + offset, partStart[disk], item};
    return TStart{disk, offset, 0, item};
  };
  std::vector<TStart> starts;
  starts.reserve(static_cast<size_t>(Count()));
  for (int32_t i = 0; i < Count(); ++i) {
    TAbZipItem* item = ZipItemAt(i);
    // An entry that names a part the archive does not have is never read
    // (in one file every part number would read the same bytes again), and
    // takes no room from the others.
    item->NamesMissingPart = item->DiskNumberStart() > lastDisk;
    item->SharesLocalHeader = false;
    item->RegionEnd = -1;
    if (!item->NamesMissingPart) starts.push_back(startOf(item->DiskNumberStart(), item->RelativeOffset(), item));
  }
  std::sort(starts.begin(), starts.end(), [](const TStart& a, const TStart& b) {
    return a.Disk != b.Disk ? a.Disk < b.Disk : a.Position < b.Position;
  });
  const uint32_t directoryDisk = std::min(DirectoryFooter->FullStartDiskNumber, lastDisk);
  const TStart directory = startOf(directoryDisk, DirectoryStart_, nullptr);
  for (size_t i = 0; i < starts.size(); ++i) {
    TStart& here = starts[i];
    const auto sameStart = [&here](const TStart& other) {
      return other.Disk == here.Disk && other.Position == here.Position;
    };
    size_t next = i + 1;
    while (next < starts.size() && sameStart(starts[next])) ++next;
    here.Item->SharesLocalHeader = (i > 0 && sameStart(starts[i - 1])) || next != i + 1;
    // The region ends are kept in the offsets of the entry's own part.
    if (next < starts.size() && starts[next].Disk == here.Disk)
      here.Item->RegionEnd = starts[next].Position - here.PartStart;
    else if (directory.Disk == here.Disk)
      here.Item->RegionEnd = directory.Position - here.PartStart;
  }
}
