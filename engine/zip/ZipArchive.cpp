#include "engine/zip/ZipArchive.h"

#include <algorithm>

#include "engine/util/Exceptions.h"
#include "engine/util/LittleEndian.h"
#include "engine/util/Messages.h"
#include "engine/util/SplitPartNames.h"
#include "platform/Errors.h"
#include "platform/Host.h"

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

// The name with its extension replaced by ".ZIP": the last part of a split
// set. The extension's letter case is ignored when looking the file up, so
// that set.zip is found.
std::string LastPartName(const std::string& name) {
  const size_t slash = Host::LastSeparator(name);
  const size_t dot = name.rfind('.');
  const std::string base = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                               ? name.substr(0, dot)
                               : name;
  const std::string candidate = base + ".ZIP";
  if (Host::FileExists(candidate)) return candidate;
  const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash == 0 ? 1 : slash);
  const std::string wanted = candidate.substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t baseLength = wanted.size() - 4;
  std::vector<Host::TDirEntry> entries;
  if (Host::ListFolder(folder, "*", entries)) {
    for (const Host::TDirEntry& e : entries) {
      if (e.Name.size() == wanted.size() && e.Name.compare(0, baseLength, wanted, 0, baseLength) == 0 &&
          Host::SameText(e.Name.substr(baseLength), ".ZIP") && Host::FileExists(Host::JoinPath(folder, e.Name)))
        return slash == std::string::npos ? e.Name : name.substr(0, slash + 1) + e.Name;
    }
  }
  return candidate;
}

constexpr uint16_t PartOpenMode = fmOpenRead | fmShareDenyNone;

}  // namespace

// ---- TAbZipArchive --------------------------------------------------------------------------

TAbZipArchive::TAbZipArchive(const std::string& fileName, uint16_t mode) {
  OwnsStream = true;
  auto stream = MakePartStream(fileName, mode, !IsRemovableDrive(fileName));
  OpenStream(stream.get(), fileName);
  SplitStream_ = stream.release();
  InitZip();
  OpenMode = mode;
}

TAbZipArchive::TAbZipArchive(TStream* stream, const std::string& archiveName) {
  OpenStream(stream, archiveName);
  InitZip();
}

TAbZipArchive::~TAbZipArchive() { DirectoryFooter.reset(); }

void TAbZipArchive::InitZip() {
  CompressionSetting = 2;
  DeflationSetting = 1;
  DirectoryFooter = std::make_unique<TAbZipDirectoryFileFooter>();
  StoreOptions = static_cast<uint8_t>(StoreOptions | 0x01);
  PasswordRetries = 3;
  TempDirectory.clear();
  SplitThreshold_ = 0;
  CurrentDisk = 0xFFFF;
}

std::unique_ptr<TAbSpanStream> TAbZipArchive::MakePartStream(const std::string& name, uint16_t mode,
                                                             bool localMedia) {
  auto stream = std::make_unique<TAbSpanStream>(name, mode, localMedia, SplitThreshold_);
  stream->ImageRequestHandler = [this](TObject* sender, int32_t imageNumber, std::string& imageName, bool& abort) {
    RequestSplitPart(sender, imageNumber, imageName, abort);
  };
  stream->ProgressHandler = [this](uint8_t progress, bool& abort) { SignalSaveProgress(progress, abort); };
  // In a split set, offsets read from the directory belong to the part that
  // CurrentDisk names.
  stream->PartOfOffsets = [this]() -> int32_t { return IsSplitSet && CurrentDisk != 0xFFFF ? CurrentDisk : -1; };
  return stream;
}

void TAbZipArchive::ReplaceStream(std::unique_ptr<TAbSpanStream> newStream) {
  if (OwnsStream) delete Stream;
  SplitStream_ = newStream.release();
  Stream = SplitStream_;
  OwnsStream = true;
}

TAbZipItem* TAbZipArchive::ZipItemAt(int32_t index) const {
  auto* item = dynamic_cast<TAbZipItem*>(Contents->Items(index));
  if (item == nullptr) throw EAbZipInvalid();
  return item;
}

TAbArchiveItem* TAbZipArchive::MakeItem(const std::string& name) {
  auto item = std::make_unique<TAbZipItem>();
  item->SetStoredName(name);
  return item.release();
}

void TAbZipArchive::ExtractItemToFile(int32_t index, const std::string& newName) {
  if (!ExtractFileHook) throw EAbZipNoExtraction();
  ExtractFileHook(this, ZipItemAt(index), newName);
}

void TAbZipArchive::ExtractItemToStream(int32_t index, TStream* stream) {
  if (!ExtractStreamHook) throw EAbZipNoExtraction();
  ExtractStreamHook(this, ZipItemAt(index), stream);
}

void TAbZipArchive::TestItem(int32_t index) {
  if (!TestItemHook) throw EAbZipNoExtraction();
  TestItemHook(this, ZipItemAt(index));
}

std::string TAbZipArchive::NormaliseAddedName(const std::string& name) {
  std::string result = name;
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

void TAbZipArchive::RequestLastDisk(bool& abort) {
  abort = false;
  if (OnRequestLastDisk)
    OnRequestLastDisk(this, abort);
  else
    abort = !Host::AskOkCancel(LookupErrorMessage(AbCode::InsertLastDisk), LookupErrorMessage(AbCode::InsertFloppy));
}

void TAbZipArchive::RequestNthDisk(uint8_t diskNumber, bool& abort) {
  abort = false;
  if (OnRequestNthDisk)
    OnRequestNthDisk(this, diskNumber, abort);
  else
    abort = !Host::AskOkCancel(FormatMessage(LookupErrorMessage(AbCode::InsertDiskNumber), diskNumber),
                               LookupErrorMessage(AbCode::InsertFloppy));
}

void TAbZipArchive::RequestBlankDisk(bool& abort) {
  abort = false;
  IsSplitSet = true;
  if (OnRequestBlankDisk)
    OnRequestBlankDisk(this, abort);
  else
    abort = !Host::AskOkCancel(LookupErrorMessage(AbCode::InsertBlankDisk), LookupErrorMessage(AbCode::InsertFloppy));
}

void TAbZipArchive::RequestImageFile(int32_t imageNumber, std::string& imageName, bool& abort) {
  abort = false;
  if (OnRequestImage) {
    OnRequestImage(this, imageNumber, imageName, abort);
  } else if (IsImageSet) {
    MakeSpanFileName(imageName, static_cast<uint16_t>(imageNumber));
    if (!Host::FileExists(imageName)) imageName = LastPartName(imageName);
  } else {
    abort = !Host::AskOkCancel(FormatMessage(LookupErrorMessage(AbCode::InsertSpanNumber), imageNumber),
                               LookupErrorMessage(AbCode::ImageFileName));
  }
}

void TAbZipArchive::RequestSplitPart(TObject* sender, int32_t imageNumber, std::string& imageName, bool& abort) {
  abort = false;
  // The request comes from the archive's own split stream, or from a caller
  // that asks on the archive's behalf.
  const TAbSpanStream* span =
      SplitStream_ != nullptr && sender == static_cast<TObject*>(SplitStream_) ? SplitStream_ : nullptr;
  if (span != nullptr && span->Access != TAbSplitAccess::saReading) return;
  const bool localMedia = span != nullptr ? span->LocalMedia : !RemovableMedia;
  if (!localMedia)
    RequestNthDisk(static_cast<uint8_t>(imageNumber), abort);
  else
    RequestImageFile(imageNumber, imageName, abort);
}

void TAbZipArchive::OpenPart(int32_t diskNumber, bool& abort) {
  abort = false;
  std::string name = ArchiveName;

  if (RemovableMedia) {
    if (diskNumber >= 0) {
      RequestNthDisk(static_cast<uint8_t>((diskNumber + 1) % 256), abort);
      if (abort) throw EAbUserAbort();
    }
    auto part = MakePartStream(name, PartOpenMode, false);
    part->StartDisk = std::max(diskNumber, 0);
    ReplaceStream(std::move(part));
    if (CurrentDisk == 0xFFFF && LocateEndRecordInPart() == -1) {
      RequestLastDisk(abort);
      if (abort) throw EAbUserAbort();
    }
    return;
  }

  if (OnRequestImage) {
    OnRequestImage(this, diskNumber, name, abort);
    if (abort) throw EAbUserAbort();
    auto part = MakePartStream(name, PartOpenMode, true);
    part->StartDisk = std::max(diskNumber, 0);
    ReplaceStream(std::move(part));
    return;
  }

  if (diskNumber >= 0) {
    MakeSpanFileName(name, static_cast<uint16_t>(diskNumber));
    // The last part of a set made by numbering is the archive itself, named .zip.
    if (!Host::FileExists(name) && DirectoryFooter && diskNumber == DirectoryFooter->DiskNumber)
      name = LastPartName(name);
    if (!Host::FileExists(name)) throw EAbFileNotFound();
    auto part = MakePartStream(name, PartOpenMode, true);
    part->StartDisk = diskNumber;
    ReplaceStream(std::move(part));
    return;
  }

  // The part with the end record, on fixed media, with no event: try the
  // numbered parts in turn.
  IsImageSet = true;
  bool found = false;
  for (uint16_t n = 1; n <= 99 && !found; ++n) {
    MakeSpanFileName(name, n);
    if (!Host::FileExists(name)) throw EAbFileNotFound();
    auto part = MakePartStream(name, PartOpenMode, true);
    part->StartDisk = n;
    ReplaceStream(std::move(part));
    found = LocateEndRecordInPart() != -1;
  }
  CurrentDisk = 0xFFFF;
  if (!found) throw EAbFileNotFound();
}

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

namespace {

bool HasSignatureAt(TStream& stream, int64_t position, uint32_t signature) {
  uint8_t bytes[4];
  if (position < 0 || stream.Seek(position, TSeekOrigin::soBeginning) != position) return false;
  return ReadUpTo(stream, bytes, 4) == 4 && LoadLE32(bytes) == signature;
}

}  // namespace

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
  // Too short to hold an end record: a file of no kind that can be told, as
  // the check on a plain file stream finds (the split stream's search would
  // fail to read it instead).
  if (Stream->Size() < EndOfCentralDirectoryRecordSize) return ContentNotZip;
  KnownEndRecord_ = LocateEndRecordInPart();
  return KnownEndRecord_ == -1 ? ContentNotZip : ContentZip;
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

void TAbZipArchive::ReadDirectory() {
  IsImageSet = false;
  if (Stream->Size() == 0) return;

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
    endPosition = LocateEndRecordInPart();
    if (endPosition == -1) throw EAbZipInvalid();
  }
  KnownEndRecord_ = -1;
  bool abort = false;
  if (endPosition == -1) {
    while (endPosition == -1) {
      OpenPart(-1, abort);
      endPosition = LocateEndRecordInPart();
    }
    IsSplitSet = true;
  }

  TAbZipDirectoryFileFooter& footer = *DirectoryFooter;
  footer.LoadFromStream(*Stream);
  CurrentDisk = footer.DiskNumber;
  if (CurrentDisk > 0) IsSplitSet = true;
  if (IsSplitSet && !RemovableMedia) IsImageSet = true;
  if (SplitStream_ != nullptr) SplitStream_->StartDisk = CurrentDisk;

  if (footer.StartDiskNumber != CurrentDisk) {
    OpenPart(footer.StartDiskNumber, abort);
    CurrentDisk = footer.StartDiskNumber;
  }

  // Data in front of an archive whose offsets were not adjusted for it (a
  // stub added later, junk from a download): the directory stands right
  // before the end record, not where the record says. The difference is the
  // length of that data, added to every offset.
  // An offset that points past the directory (past the end of the file,
  // even) is wrong in the record alone: the directory is read where it
  // stands, and the entries' own offsets are taken as they are.
  PrefixLength = 0;
  DirectoryStart_ = footer.DirectoryOffset;
  if (!IsSplitSet) {
    const int64_t directoryStart = endPosition - footer.DirectorySize;
    if (directoryStart >= 0 && directoryStart != footer.DirectoryOffset &&
        !HasSignatureAt(*Stream, footer.DirectoryOffset, CentralDirectorySignature) &&
        HasSignatureAt(*Stream, directoryStart, CentralDirectorySignature)) {
      DirectoryStart_ = directoryStart;
      if (directoryStart > footer.DirectoryOffset) PrefixLength = directoryStart - footer.DirectoryOffset;
    }
  }

  Stream->Seek(DirectoryStart_, TSeekOrigin::soBeginning);
  int32_t count = 0;
  int64_t smallestOffset = -1;
  for (;;) {
    TAbSpanStream* span = IsSplitSet ? SplitStream_ : nullptr;
    // A stream that moved on to the next part by itself says which part it is on.
    if (span != nullptr && span->ManagesParts) CurrentDisk = static_cast<uint16_t>(span->PartNumber());
    if (Stream->Position() >= endPosition && CurrentDisk == footer.DiskNumber) break;
    // A directory that goes on in the next part: follow it there.
    if (IsSplitSet && CurrentDisk != footer.DiskNumber && Stream->Position() >= Stream->Size()) {
      CurrentDisk = static_cast<uint16_t>(CurrentDisk + 1);
      OpenPart(CurrentDisk, abort);
      continue;
    }
    auto item = std::make_unique<TAbZipItem>();
    item->LoadFromStream(*Stream);
    if (PrefixLength != 0) item->SetRelativeOffset(item->RelativeOffset() + PrefixLength);
    if (IsExecutable && (smallestOffset < 0 || item->RelativeOffset() < smallestOffset))
      smallestOffset = item->RelativeOffset();
    TAbZipItem* raw = item.release();
    Contents->Add(raw);
    raw->PendingAction = paNone;
    ++count;
    const uint8_t percent = footer.TotalEntries == 0
                                ? static_cast<uint8_t>(100)
                                : static_cast<uint8_t>((count * 100 / footer.TotalEntries) & 0xFF);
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
  if (count < footer.TotalEntries) {
    if (count == 0) throw EAbMissingEntries(count, footer.TotalEntries);
    ArchiveFault = EAbMissingEntries(count, footer.TotalEntries).Message();
  }
  SignalArchiveProgress(100, abort);
  MapEntryRegions();
  if (IsExecutable) StubSize = smallestOffset < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(smallestOffset);
  HasChanges = false;
}

void TAbZipArchive::MapEntryRegions() {
  struct TStart {
    uint32_t Disk;
    int64_t Offset;
    TAbZipItem* Item;
  };
  std::vector<TStart> starts;
  starts.reserve(static_cast<size_t>(Count()));
  for (int32_t i = 0; i < Count(); ++i) {
    TAbZipItem* item = ZipItemAt(i);
    starts.push_back({item->DiskNumberStart(), item->RelativeOffset(), item});
  }
  std::sort(starts.begin(), starts.end(), [](const TStart& a, const TStart& b) {
    return a.Disk != b.Disk ? a.Disk < b.Disk : a.Offset < b.Offset;
  });
  const uint32_t directoryDisk = DirectoryFooter->StartDiskNumber;
  const int64_t directoryOffset = DirectoryStart_;
  for (size_t i = 0; i < starts.size(); ++i) {
    TStart& here = starts[i];
    const bool sameAsPrevious = i > 0 && starts[i - 1].Disk == here.Disk && starts[i - 1].Offset == here.Offset;
    size_t next = i + 1;
    while (next < starts.size() && starts[next].Disk == here.Disk && starts[next].Offset == here.Offset) ++next;
    here.Item->SharesLocalHeader = sameAsPrevious || next != i + 1;
    if (next < starts.size() && starts[next].Disk == here.Disk)
      here.Item->RegionEnd = starts[next].Offset;
    else if (here.Disk == directoryDisk)
      here.Item->RegionEnd = directoryOffset;
    else
      here.Item->RegionEnd = -1;
  }
}
