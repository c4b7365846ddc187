// The parts of a split set: opening the part that holds a given disk,
// asking for parts (the events, the numbered files of an image set, the
// user), and which part the archive's offsets belong to.
#include "engine/zip/ZipArchive.h"

#include <algorithm>
#include <vector>

#include "engine/util/Exceptions.h"
#include "engine/util/Messages.h"
#include "engine/util/SplitPartNames.h"
#include "platform/Errors.h"
#include "platform/Host.h"

namespace {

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

std::unique_ptr<TAbSpanStream> TAbZipArchive::MakePartStream(const std::string& name, uint16_t mode,
                                                             bool localMedia) {
  auto stream = std::make_unique<TAbSpanStream>(name, mode, localMedia, SplitThreshold_);
  stream->ImageRequestHandler = [this](TObject* sender, int32_t imageNumber, std::string& imageName, bool& abort) {
    RequestSplitPart(sender, imageNumber, imageName, abort);
  };
  stream->ProgressHandler = [this](uint8_t progress, bool& abort) { SignalSaveProgress(progress, abort); };
  // In a split set, offsets read from the directory belong to the part that
  // CurrentDisk names.
  stream->PartOfOffsets = [this] { return PartOfOffsets(); };
  return stream;
}

void TAbZipArchive::ReplaceStream(std::unique_ptr<TAbSpanStream> newStream) {
  if (OwnsStream) delete Stream;
  SplitStream_ = newStream.release();
  Stream = SplitStream_;
  OwnsStream = true;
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
  if (!WalkedParts_.empty()) {
    // A set read by its local headers has the parts that were found, and no
    // part after them: the name stays that of the open part.
    if (imageNumber >= 0 && static_cast<size_t>(imageNumber) < WalkedParts_.size())
      imageName = WalkedParts_[static_cast<size_t>(imageNumber)];
  } else if (OnRequestImage) {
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

  if (diskNumber >= 0 && !WalkedParts_.empty()) {
    if (static_cast<size_t>(diskNumber) >= WalkedParts_.size()) throw EAbFileNotFound();
    auto part = MakePartStream(WalkedParts_[static_cast<size_t>(diskNumber)], PartOpenMode, true);
    part->StartDisk = diskNumber;
    ReplaceStream(std::move(part));
    return;
  }

  if (diskNumber >= 0) {
    MakeSpanFileName(name, static_cast<uint16_t>(diskNumber));
    // The last part of a set made by numbering is the archive itself, named .zip.
    if (!Host::FileExists(name) && DirectoryFooter && static_cast<uint32_t>(diskNumber) == DirectoryFooter->FullDiskNumber)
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
    // A part shorter than an end record holds none (the search would fail to read it).
    found = Stream->Size() >= EndOfCentralDirectoryRecordSize && LocateEndRecordInPart() != -1;
  }
  CurrentDisk = 0xFFFF;
  if (!found) throw EAbFileNotFound();
}

void TAbZipArchive::SelectPart(uint16_t diskNumber, bool evenWhenStreamManagesParts) {
  if (!IsSplitSet || diskNumber == CurrentDisk) return;
  CurrentDisk = diskNumber;
  if (SplitStream_ == nullptr) throw EAbZipBadSpanStream();
  if (!evenWhenStreamManagesParts && SplitStream_->ManagesParts) return;
  bool abort = false;
  OpenPart(CurrentDisk, abort);
  if (abort) throw EAbUserAbort();
}

std::vector<int64_t> TAbZipArchive::PartSizes() {
  // Parts on removable disks, or named by the caller's event, are not looked
  // at before they are asked for.
  if (!IsSplitSet || RemovableMedia || (OnRequestImage && WalkedParts_.empty())) return {};
  const uint32_t last = DirectoryFooter->FullDiskNumber;
  std::vector<int64_t> sizes;
  for (uint32_t disk = 0; disk <= last; ++disk) {
    // Named as OpenPart names them.
    std::string name = ArchiveName;
    if (!WalkedParts_.empty()) {
      if (disk >= WalkedParts_.size()) return {};
      name = WalkedParts_[disk];
    } else {
      MakeSpanFileName(name, static_cast<uint16_t>(disk));
      if (!Host::FileExists(name) && disk == last) name = LastPartName(name);
    }
    const int64_t size = Host::FileSizeIfFile(name);
    if (size < 0) return {};
    sizes.push_back(size);
  }
  return sizes;
}
