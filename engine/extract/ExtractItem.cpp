#include "engine/extract/ExtractItem.h"

#include <cstdint>

#include <cstring>
#include <memory>

#include "engine/archive/TargetPath.h"
#include "engine/extract/BitBucketStream.h"
#include "engine/extract/Methods.h"
#include "engine/extract/SizeLimitedStream.h"
#include "engine/extract/TempFileStream.h"
#include "engine/util/Exceptions.h"
#include "engine/util/FileOps.h"
#include "engine/zip/EntryTimes.h"
#include "engine/zip/SplitStream.h"
#include "engine/zip/ZipArchive.h"
#include "platform/Errors.h"
#include "platform/Host.h"

namespace {

// The folder part of a host path: up to its last separator, which is kept
// only at the root; empty when the path has none.
std::string FolderPart(const std::string& path) {
  const size_t separator = Host::LastSeparator(path);
  return separator == std::string::npos ? std::string() : path.substr(0, separator == 0 ? 1 : separator);
}

// Whether path names an entry directly in the folder held open.
bool InHeldFolder(const Host::HeldFolder& held, const std::string& path) {
  const std::string folder = FolderPart(path);
  return held.IsOpen() && !folder.empty() && held.Path() == folder;
}

// An entry may need a format version up to the highest the method table
// gives its method, or the version of the ZIP64 records (4.5), which every
// writer gives the entries it writes with them.
constexpr uint8_t Zip64VersionNeeded = 45;

void CheckVersion(const TAbZipItem& item) {
  const uint8_t version = item.VersionNeededToExtract() & 0xFF;
  if (version > HighestVersionNeeded(item.CompressionMethod()) && version != Zip64VersionNeeded)
    throw EAbZipVersion();
}

// What the directory alone tells against reading an entry, in this order:
// a later method without a decoder, a newer version than the method allows,
// and a ZIP64 field that lacks a value its header defers to it or names a
// part no set can have (never read at a made-up place).
void CheckEntryCanBeRead(const TAbZipItem& item) {
  RefuseUnsupportedMethod(item.CompressionMethod());
  CheckVersion(item);
  if (!item.DirectoryHeader.Zip64Fault().empty()) throw EAbBadZip64Record(item.DirectoryHeader.Zip64Fault());
  if (item.DirectoryHeader.FullDiskNumberStart() >= Zip64Marker16)
    throw EAbBadZip64Record("the entry names a part past the last one a set can have");
}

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
  CheckEntryCanBeRead(*item);
  if (item->NamesMissingPart) throw EAbMissingPart();
  archive->SelectPart(item->DiskNumberStart(), false);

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
  const uint32_t checkValue = (localHeader.GeneralPurposeBitFlag & FlagDataDescriptor) != 0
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

namespace {

// A symbolic link restored as a link: its text is the entry's data. Only a
// text that keeps it inside the base directory is taken; it replaces a file
// or link of the same name, and is given no date or attributes (they would
// land on what it points to).
void UnpackLink(TAbZipArchive* archive, TAbZipItem* item, const std::string& destination) {
  if (item->GetUnpackedSize() > static_cast<int64_t>(Host::MaxPathLength)) throw EAbUnsafeLink();
  TMemoryStream text;
  DecodeItem(archive, item, &text, true);
  const std::string linkText = text.AsString();
  if (!LinkStaysInside(archive->GetBaseDirectory(), destination, linkText)) throw EAbUnsafeLink();
  // Made in the folder the archive holds for it, when it holds one.
  const Host::HeldFolder& held = archive->TargetFolder();
  const int error =
      InHeldFolder(held, destination)
          ? held.ReplaceWithSymbolicLink(linkText, destination.substr(Host::LastSeparator(destination) + 1))
          : Host::ReplaceWithSymbolicLink(linkText, destination);
  if (error != 0) throw EInOutError("Cannot create link \"" + destination + "\". " + Host::ErrorText(error), error);
}

}  // namespace

namespace {

// A decoded entry could not be moved over its target. A target that may not
// be replaced says so (the report already names it); anything else names
// both files, or for a new file that had no name yet, the system's reason.
[[noreturn]] void ThrowMoveFailure(const std::string& tempName, const std::string& destination, int error = 0) {
  if (!Host::IsSymbolicLink(destination)) {
    const int64_t attributes = Host::GetAttributes(destination);
    if (attributes >= 0 && (attributes & Host::faDirectory) != 0) throw EAbFolderAtTarget();
    if (attributes >= 0 && (attributes & Host::faReadOnly) != 0) throw EAbReadOnlyTarget();
  }
  if (tempName.empty())
    throw EInOutError("Cannot create file \"" + destination + "\". " + Host::ErrorText(error), error);
  throw EAbException(FormatMessage("Error Moving File %s to %s", tempName, destination));
}

// The way for a target whose folder cannot hold a new file: the entry is
// decoded into the temporary folder and copied over the target. tempName
// names the temporary file while it exists.
void UnpackThroughTempFolder(TAbZipArchive* archive, TAbZipItem* item, const std::string& destination,
                             std::string& tempName) {
  {
    TAbTempFileStream temp(false);
    tempName = temp.TempFileName;
    DecodeItem(archive, item, &temp, true);
    temp.FlushBuffers();
  }
  if (!CopyFileTo(tempName, destination, false) || !Host::FileExists(destination))
    ThrowMoveFailure(tempName, destination);
  Host::DeleteFile(tempName);
  tempName.clear();
}

}  // namespace

namespace {

const char* const TempFileLeftText = "the temporary file %s could not be removed";

// Removes a named temporary file of a failed item: through the held folder
// when it was made there, else by its path. True when none is left.
bool RemoveTempFile(const Host::HeldFolder& held, const std::string& tempName) {
  if (tempName.empty()) return true;
  if (InHeldFolder(held, tempName)) return held.RemoveTempFile(tempName);
  return !Host::FileExists(tempName) || Host::DeleteFile(tempName);
}

}  // namespace

void UnpackItemToFile(TAbZipArchive* archive, TAbZipItem* item, const std::string& destination) {
  if (Host::RestoresSymbolicLinks && !item->GetIsFolder() && IsSymbolicLinkEntry(item->DirectoryHeader)) {
    UnpackLink(archive, item, destination);
    return;
  }
  const TEntryTime when = EntryTimeOf(*item);
  const uint32_t attributes = item->GetHostAttributes();
  // The folder that the archive opened for this target, when it did.
  const size_t separator = Host::LastSeparator(destination);
  const std::string folder = FolderPart(destination);
  const Host::HeldFolder& held = archive->TargetFolder();
  const bool throughHeld = InHeldFolder(held, destination);
  std::string tempName;
  try {
    if (item->GetIsFolder()) {
      if (throughHeld) {
        Host::SetAttributesOfHandle(held.Handle(), attributes);
        archive->DateFolderLater(folder, when);
      } else {
        SetFileEntryTime(destination, when);
        SetFileAttributesTo(destination, attributes);
      }
    } else if (throughHeld) {
      // The entry is decoded into a new hidden file in the target's folder,
      // dated and given its attributes there, and renamed over the target,
      // so that it is written once and the target is either the old file or
      // the whole new one.
      std::unique_ptr<TAbTempFileStream> temp;
      try {
        temp = std::make_unique<TAbTempFileStream>(false, held);
      } catch (const EFCreateError&) {
      }
      if (temp) {
        // Where the file system allows, the file has no name until it is
        // placed, and nothing of it outlives the process however it ends.
        tempName = temp->TempFileName;
        // Damaged data never replaces a file: a failed check ends the item
        // before anything reaches the destination.
        DecodeItem(archive, item, temp.get(), true);
        temp->FlushBuffers();
        SetHandleEntryTime(temp->Handle(), when);
        Host::SetAttributesOfHandle(temp->Handle(), attributes);
        // A named file is placed closed, as every host allows; an unnamed one
        // through its handle.
        const int handle = tempName.empty() ? temp->Handle() : -1;
        if (!tempName.empty()) temp.reset();
        if (const int error = held.PlaceFile(handle, tempName, destination.substr(separator + 1)))
          ThrowMoveFailure(tempName, destination, error);
        tempName.clear();
        temp.reset();
      } else {
        // Decoded in the temporary folder, then copied into the held folder.
        {
          TAbTempFileStream outside(false);
          tempName = outside.TempFileName;
          DecodeItem(archive, item, &outside, true);
          outside.FlushBuffers();
        }
        const bool copied = held.CopyFileInto(tempName, destination.substr(separator + 1), [&when, attributes](int handle) {
          SetHandleEntryTime(handle, when);
          Host::SetAttributesOfHandle(handle, attributes);
        });
        if (!copied) ThrowMoveFailure(tempName, destination);
        Host::DeleteFile(tempName);
        tempName.clear();
      }
    } else {
      // A target given by name: decoded beside it when its folder can hold
      // a file, otherwise in the temporary folder, from where it is copied.
      bool besideTarget = true;
      {
        std::unique_ptr<TAbTempFileStream> temp;
        try {
          if (folder.empty()) throw EFCreateError("no folder");
          temp = std::make_unique<TAbTempFileStream>(false, folder);
        } catch (const EFCreateError&) {
          besideTarget = false;
        }
        if (besideTarget) {
          tempName = temp->TempFileName;
          DecodeItem(archive, item, temp.get(), true);
          temp->FlushBuffers();
        }
      }
      if (besideTarget) {
        if (!Host::ReplaceFile(tempName, destination) || !Host::FileExists(destination))
          ThrowMoveFailure(tempName, destination);
        tempName.clear();
      } else {
        UnpackThroughTempFolder(archive, item, destination, tempName);
      }
      SetFileEntryTime(destination, when);
      SetFileAttributesTo(destination, attributes);
    }
  } catch (const EAbUserAbort&) {
    // An abort leaves the archive unusable for every later operation.
    archive->Status = asUnusable;
    RemoveTempFile(held, tempName);
    throw;
  } catch (const EBaseException& e) {
    // A temporary file that cannot be removed is named in the report.
    if (!RemoveTempFile(held, tempName))
      throw EAbException(e.Message() + " - " + FormatMessage(TempFileLeftText, tempName));
    throw;
  } catch (...) {
    RemoveTempFile(held, tempName);
    throw;
  }
}

void VerifyItem(TAbZipArchive* archive, TAbZipItem* item) {
  CheckEntryCanBeRead(*item);
  archive->SelectPart(item->DiskNumberStart(), true);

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
                    item->GetPackedSize() == localHeader.FullCompressedSize() &&
                    item->GetUnpackedSize() == localHeader.FullUncompressedSize() &&
                    localHeader.FileName == item->RawFileName() &&
                    localHeader.ExtraField.Buffer() == central.ExtraField.Buffer();
  if (!same) throw EAbZipInvalidLFH();

  UnpackItemToStream(archive, item, &bitBucket);
}
