// Finding the end of central directory record: from the end of the file
// backwards, past signatures inside comments, in a self-extracting file and
// in one part of a split set; and telling a ZIP archive from other files.
#include "engine/zip/ZipArchive.h"

#include <algorithm>
#include <vector>

#include "engine/util/Exceptions.h"
#include "engine/util/LittleEndian.h"

namespace {

// Puts a stream back at a remembered position however the caller ends.
class TPositionKeeper {
public:
  explicit TPositionKeeper(TStream& stream) : Stream_(stream), Position_(stream.Position()) {}
  ~TPositionKeeper() { Stream_.Seek(Position_, TSeekOrigin::soBeginning); }
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;

private:
  TStream& Stream_;
  int64_t Position_;
};

}  // namespace

int64_t TAbZipArchive::LocateEndRecord(TStream& stream) { return SearchEndRecord(stream, 65536, {}); }

int64_t TAbZipArchive::LocateEndRecordInPart() {
  if (SplitStream_ == nullptr) return LocateEndRecord(*Stream);
  // The search stays inside the open part, and looks no further back than
  // the part is long.
  const int64_t size = SplitStream_->Size();
  const int64_t limit = size >= 1 && size <= 65535 ? size : 65536;
  const bool savedIgnoreSpanning = SplitStream_->IgnoreSpanning;
  // Left set when the record is found: the end record and the directory
  // behind it are then read from this part alone.
  SplitStream_->IgnoreSpanning = true;
  return SearchEndRecord(*Stream, limit, [this, savedIgnoreSpanning] {
    SplitStream_->IgnoreSpanning = savedIgnoreSpanning;
  });
}

int64_t TAbZipArchive::SearchEndRecord(TStream& stream, int64_t limit, const std::function<void()>& givenUp) {
  constexpr int64_t RecordSize = 22;
  // Successive windows overlap by a whole record, so that no position is
  // left unexamined between two windows.
  constexpr int64_t Overlap = RecordSize;
  const int64_t savedPosition = stream.Position();

  // Fast path: an end record without a comment at the very end.
  const int64_t tail = stream.Seek(-RecordSize, TSeekOrigin::soEnd);
  if (tail >= 0) {
    uint8_t record[RecordSize];
    stream.ReadBuffer(record, RecordSize);
    if (LoadLE32(record) == EndOfCentralDirectorySignature && LoadLE16(record + 20) == 0) {
      stream.Seek(tail, TSeekOrigin::soBeginning);
      return tail;
    }
  }

  const int64_t streamSize = stream.Size();
  int64_t windowSize = 512;
  int64_t windowStart = 512;  // counted back from the end
  std::vector<uint8_t> buffer;
  for (;;) {
    bool lastPass = false;
    int64_t actual = stream.Seek(-windowStart, TSeekOrigin::soEnd);
    if (actual <= 0) {
      actual = stream.Seek(0, TSeekOrigin::soBeginning);
      lastPass = true;
    }
    buffer.resize(static_cast<size_t>(windowSize));
    const int32_t got = ReadUpTo(stream, buffer.data(), static_cast<int32_t>(windowSize));
    if (got < RecordSize) return -1;
    for (int64_t offset = got - RecordSize; offset >= 0; --offset) {
      const uint8_t* candidate = buffer.data() + offset;
      if (LoadLE32(candidate) != EndOfCentralDirectorySignature) continue;
      // A signature inside a comment is passed over unless the record it
      // starts is consistent; the search goes on backwards.
      const int64_t position = actual + offset;
      if (IsConsistentEndRecord(stream, position, candidate, streamSize)) {
        stream.Seek(position, TSeekOrigin::soBeginning);
        return position;
      }
    }
    if (lastPass) break;
    if (windowSize < limit) windowSize = std::min(windowSize * 2, limit);
    windowStart += windowSize - Overlap;
  }
  stream.Seek(savedPosition, TSeekOrigin::soBeginning);
  if (givenUp) givenUp();
  return -1;
}

bool TAbZipArchive::IsConsistentEndRecord(TStream& stream, int64_t position, const uint8_t* record,
                                          int64_t streamSize) {
  constexpr int64_t RecordSize = 22;
  const int64_t after = streamSize - position - RecordSize;
  const uint16_t commentLength = LoadLE16(record + 20);
  if (after < commentLength) return false;  // the comment would run past the end
  if (after == commentLength) return true;
  // More bytes follow the comment: the record counts when its directory is
  // where it says, or right in front of it (an archive with data in front),
  // or when it has no directory at all.
  const uint16_t totalEntries = LoadLE16(record + 10);
  const uint32_t directorySize = LoadLE32(record + 12);
  const uint32_t directoryOffset = LoadLE32(record + 16);
  if (totalEntries == 0 && directorySize == 0) return true;
  return HasSignatureAt(stream, directoryOffset, CentralDirectorySignature) ||
         HasSignatureAt(stream, position - directorySize, CentralDirectorySignature);
}

int32_t TAbZipArchive::CheckOwnContent() {
  if (Stream->Size() == 0) return ContentZip;
  TPositionKeeper keeper(*Stream);
  Stream->Seek(0, TSeekOrigin::soBeginning);
  uint8_t head[4] = {0, 0, 0, 0};
  Stream->Read(head, 4);
  const uint32_t signature = LoadLE32(head);
  if (signature == SplitSetMarker || signature == OnePartSplitMarker) return ContentFirstSplitPart;
  // Too short to hold an end record: none is looked for (the split stream's
  // search would fail to read it).
  const bool searched = Stream->Size() >= EndOfCentralDirectoryRecordSize;
  KnownEndRecord_ = searched ? LocateEndRecordInPart() : -1;
  EndRecordMissing_ = searched && KnownEndRecord_ == -1;
  // An archive cut short keeps its first local header, and the cut last
  // part of a split set its first part: loading reads them by their local
  // headers.
  if (KnownEndRecord_ == -1) return StartsWithLocalHeader() || !FirstPartOfSet().empty() ? ContentZip : ContentNotZip;
  return ContentZip;
}

int32_t TAbZipArchive::CheckZipContent(TStream& stream) {
  TPositionKeeper keeper(stream);
  stream.Seek(0, TSeekOrigin::soBeginning);
  uint8_t head[4] = {0, 0, 0, 0};
  stream.Read(head, 4);
  const uint32_t signature = LoadLE32(head);
  if (signature == SplitSetMarker || signature == OnePartSplitMarker)
    return ContentFirstSplitPart;
  if (LocateEndRecord(stream) == -1) return ContentNotZip;
  TAbZipDirectoryFileFooter footer;
  try {
    footer.LoadFromStream(stream);
  } catch (const EAbZipInvalid&) {
  }
  return footer.HasValidSignature() ? ContentZip : ContentNotZip;
}

int32_t TAbZipArchive::CheckSelfExtractingContent(TStream& stream) {
  TPositionKeeper keeper(stream);
  stream.Seek(0, TSeekOrigin::soBeginning);
  uint8_t head[4] = {0, 0, 0, 0};
  stream.Read(head, 4);
  const bool executable =
      (head[0] == 'M' && head[1] == 'Z') || (head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F');
  if (executable && CheckZipContent(stream) == ContentZip) return ContentSelfExtracting;
  return ContentNotZip;
}

void TAbZipArchive::ReadZip64EndRecord(int64_t endPosition) {
  TAbZipDirectoryFileFooter& footer = *DirectoryFooter;
  const int64_t locatorPosition = endPosition - Zip64EndLocatorSize;
  if (!HasSignatureAt(*Stream, locatorPosition, Zip64EndLocatorSignature)) return;
  uint8_t locator[Zip64EndLocatorSize - 4];
  if (ReadUpTo(*Stream, locator, sizeof locator) != static_cast<int32_t>(sizeof locator))
    throw EAbBadZip64Record("the ZIP64 locator is cut short");
  const uint32_t recordDisk = LoadLE32(locator);
  const uint64_t recordOffset = LoadLE64(locator + 4);
  const uint32_t diskCount = LoadLE32(locator + 12);
  // The record stands in the part that holds the end record: the last one.
  if (diskCount > 1 && recordDisk != diskCount - 1)
    throw EAbBadZip64Record("the ZIP64 end record is in another part of the set");

  // Where the locator says, or, in an archive with data in front that its
  // offsets do not count (the offset falls short of the place by the length
  // of that data), right before the locator.
  const int64_t rightBefore = locatorPosition - Zip64EndRecordSize;
  int64_t recordPosition = -1;
  if (recordOffset <= static_cast<uint64_t>(rightBefore) &&
      HasSignatureAt(*Stream, static_cast<int64_t>(recordOffset), Zip64EndRecordSignature))
    recordPosition = static_cast<int64_t>(recordOffset);
  else if (recordOffset < static_cast<uint64_t>(rightBefore) &&
           HasSignatureAt(*Stream, rightBefore, Zip64EndRecordSignature))
    recordPosition = rightBefore;
  if (recordPosition < 0) throw EAbBadZip64Record("the ZIP64 end record is not where its locator points");
  Stream->Seek(recordPosition, TSeekOrigin::soBeginning);
  footer.ApplyZip64EndRecord(*Stream);

  // Every number must fit what the file can hold, so that nothing is read
  // past the record and nothing is sized by a count alone.
  constexpr uint64_t SmallestDirectoryEntry = 46;
  if (footer.FullDiskNumber >= Zip64Marker16 || footer.FullStartDiskNumber >= Zip64Marker16)
    throw EAbBadZip64Record("the ZIP64 end record names a part past the last one a set can have");
  if (footer.FullStartDiskNumber > footer.FullDiskNumber)
    throw EAbBadZip64Record("the central directory starts in a part after the last one");
  if (footer.FullDirectorySize > static_cast<uint64_t>(recordPosition) && footer.FullDiskNumber == 0)
    throw EAbBadZip64Record("the central directory is larger than the file before it");
  if (footer.FullDirectoryOffset > static_cast<uint64_t>(INT64_MAX) ||
      footer.FullDirectorySize > static_cast<uint64_t>(INT64_MAX))
    throw EAbBadZip64Record("the central directory lies past any file's end");
  if (footer.FullTotalEntries > footer.FullDirectorySize / SmallestDirectoryEntry ||
      footer.FullEntriesOnDisk > footer.FullTotalEntries)
    throw EAbBadZip64Record("it counts more entries than its central directory can hold");
  Stream->Seek(endPosition, TSeekOrigin::soBeginning);
}
