/*
 * Reads the ZIP headers and end records field by field and turns directory headers into archive
 * items. Each load takes the fixed fields, then the texts whose lengths they gave, and checks the
 * signature last. The narrow values are then copied to wide ones, which ZIP64 data may replace. An
 * item loads its directory header first and derives its name and folder state from it in
 * TakeHeader, so the header must be complete by then.
 */
#include "engine/zip/ZipRecords.h"

#include <algorithm>

#include "engine/util/Crc32.h"
#include "engine/util/Exceptions.h"
#include "engine/util/Utf8.h"
#include "engine/util/LittleEndian.h"
#include "engine/util/WindowsPaths.h"
#include "platform/Host.h"

// Loops because one Read may deliver less than asked, as a split stream does at the end of a part:
// a 22-byte record may arrive as 10 bytes and then 12. Returns the bytes actually read, so callers
// compare the result with count.
int32_t ReadUpTo(TStream& stream, void* buffer, int32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const int32_t got = stream.Read(out + done, count - done);
    if (got <= 0) break;
    done += got;
  }
  return done;
}

bool HasSignatureAt(TStream& stream, int64_t position, uint32_t signature) {
  uint8_t bytes[4];
  // Comparing the result of Seek also rejects a position that a split stream carried over into
  // another part, where it returns a smaller offset.
  if (position < 0 || stream.Seek(position, TSeekOrigin::soBeginning) != position) return false;
  return ReadUpTo(stream, bytes, 4) == 4 && LoadLE32(bytes) == signature;
}

namespace {

// A fixed field: keeps its previous value when the stream cannot deliver all of it.
void ReadField(TStream& stream, uint16_t& field) {
  uint8_t b[2];
  if (ReadUpTo(stream, b, 2) == 2) field = LoadLE16(b);
}
void ReadField(TStream& stream, uint32_t& field) {
  uint8_t b[4];
  // Bytes are stored lowest first: 50 4B 03 04 loads as 0x04034B50.
  if (ReadUpTo(stream, b, 4) == 4) field = LoadLE32(b);
}

// A text of the given length; bytes the stream cannot deliver are zero.
std::string ReadText(TStream& stream, uint16_t length) {
  std::string text(length, '\0');
  if (length > 0) ReadUpTo(stream, text.data(), length);
  return text;
}

}  // namespace

// ---- Records -------------------------------------------------------------------------

void TAbExtraField::LoadFromStream(TStream& stream, uint16_t length) {
  // Loading does not call ExtraFieldChanged; Assign and Clear do.
  Buffer_.assign(length, 0);
  if (length > 0) stream.ReadBuffer(Buffer_.data(), length);
}

void TAbExtraField::Assign(const std::vector<uint8_t>& bytes) {
  Buffer_ = bytes;
  ExtraFieldChanged();
}

// Walks sub fields made of a 2-byte id, a 2-byte length and the data. A first one with length 2
// takes 6 bytes, so the next starts at 6. The first match wins, and data is left untouched when
// the result is false.
bool TAbExtraField::FindSubField(uint16_t id, std::string& data) const {
  size_t at = 0;
  while (at + 4 <= Buffer_.size()) {
    const uint16_t fieldId = LoadLE16(Buffer_.data() + at);
    const size_t length = LoadLE16(Buffer_.data() + at + 2);
    // A length that runs past the buffer ends the walk, since no later sub field can be located.
    if (at + 4 + length > Buffer_.size()) return false;
    if (fieldId == id) {
      data.assign(reinterpret_cast<const char*>(Buffer_.data() + at + 4), length);
      return true;
    }
    at += 4 + length;
  }
  return false;
}

void TAbExtraField::Clear() {
  Buffer_.clear();
  ExtraFieldChanged();
}

uint8_t TAbZipFileHeader::DictionarySizeCode() const {
  // The two flag bits tell about the dictionary and the trees only for imploded entries (method
  // 6), so other methods give 0.
  if (CompressionMethod() != 6) return 0;
  return (GeneralPurposeBitFlag & FlagImplodeLargeWindow) != 0 ? 2 : 1;
}

uint8_t TAbZipFileHeader::TreeCountCode() const {
  if (CompressionMethod() != 6) return 0;
  return (GeneralPurposeBitFlag & FlagImplodeThreeTrees) != 0 ? 3 : 2;
}

// Reads the 26 bytes that local and directory headers have in common. The caller must already have
// read what stands in front of them, and needs both lengths later, when the texts follow.
void TAbZipFileHeader::LoadSharedFields(TStream& stream, uint16_t& nameLength, uint16_t& extraLength) {
  ReadField(stream, VersionNeededToExtract);
  ReadField(stream, GeneralPurposeBitFlag);
  ReadField(stream, CompressionMethodField);
  ReadField(stream, LastModFileTime);
  ReadField(stream, LastModFileDate);
  ReadField(stream, Crc32);
  ReadField(stream, CompressedSize);
  ReadField(stream, UncompressedSize);
  ReadField(stream, nameLength);
  ReadField(stream, extraLength);
}

// Fills the wide values from the narrow ones, then replaces those whose narrow field holds the
// marker. A local header has no offset or disk and passes null for both. Faults are kept in
// Zip64Fault_ instead of thrown, and the value concerned keeps its narrow content.
void TAbZipFileHeader::ApplyZip64Field(const uint32_t* offset, const uint16_t* disk) {
  FullUncompressedSize_ = UncompressedSize;
  FullCompressedSize_ = CompressedSize;
  FullRelativeOffset_ = offset != nullptr ? *offset : 0;
  FullDiskNumberStart_ = disk != nullptr ? *disk : 0;
  Zip64Fault_.clear();
  std::string field;
  HasZip64Field_ = ExtraField.FindSubField(Zip64FieldId, field);
  if (!HasZip64Field_) return;
  const auto* data = reinterpret_cast<const uint8_t*>(field.data());
  size_t at = 0;
  const auto take64 = [&](int64_t& value, const char* what) {
    // The first fault found is the one reported.
    if (at + 8 > field.size()) {
      if (Zip64Fault_.empty()) Zip64Fault_ = std::string("the ZIP64 extra field lacks the ") + what;
      return;
    }
    const uint64_t wide = LoadLE64(data + at);
    // Moves on even when the value is refused, so that the values after it are still read from
    // their own places.
    at += 8;
    if (wide <= static_cast<uint64_t>(INT64_MAX))
      value = static_cast<int64_t>(wide);
    else if (Zip64Fault_.empty())
      Zip64Fault_ = std::string("the ZIP64 extra field gives an impossible ") + what;
  };
  // The sub field holds only the values whose narrow field is the marker, untagged and in this
  // order, so the order of these tests must stay. With both sizes marked, the compressed size is
  // at 8; with only the compressed size marked, it is at 0.
  if (UncompressedSize == Zip64Marker32) take64(FullUncompressedSize_, "uncompressed size");
  if (CompressedSize == Zip64Marker32) take64(FullCompressedSize_, "compressed size");
  if (offset != nullptr && *offset == Zip64Marker32) take64(FullRelativeOffset_, "local header offset");
  if (disk != nullptr && *disk == Zip64Marker16) {
    // The disk number takes 4 bytes here, against 2 in the header.
    if (at + 4 > field.size()) {
      if (Zip64Fault_.empty()) Zip64Fault_ = "the ZIP64 extra field lacks the disk number";
    } else {
      FullDiskNumberStart_ = LoadLE32(data + at);
    }
  }
}

void TAbZipLocalFileHeader::LoadFromStream(TStream& stream) {
  uint16_t nameLength = 0;
  uint16_t extraLength = 0;
  ReadField(stream, Signature);
  LoadSharedFields(stream, nameLength, extraLength);
  FileName = ReadText(stream, nameLength);
  ExtraField.LoadFromStream(stream, extraLength);
  // By now the texts have been read too, so on a wrong signature the stream has moved on and the
  // fields are already overwritten.
  if (!HasValidSignature()) throw EAbZipInvalid();
  ApplyZip64Field(nullptr, nullptr);
}

void TAbZipDirectoryFileHeader::LoadFromStream(TStream& stream) {
  uint16_t nameLength = 0;
  uint16_t extraLength = 0;
  uint16_t commentLength = 0;
  ReadField(stream, Signature);
  ReadField(stream, VersionMadeBy);
  LoadSharedFields(stream, nameLength, extraLength);
  ReadField(stream, commentLength);
  ReadField(stream, DiskNumberStart);
  ReadField(stream, InternalFileAttributes);
  ReadField(stream, ExternalFileAttributes);
  ReadField(stream, RelativeOffset);
  // The three texts follow the 46 fixed bytes in this order, each with the length read above.
  FileName = ReadText(stream, nameLength);
  ExtraField.LoadFromStream(stream, extraLength);
  FileComment = ReadText(stream, commentLength);
  if (!HasValidSignature()) throw EAbZipInvalid();
  ApplyZip64Field(&RelativeOffset, &DiskNumberStart);
}

// This setter and the ones below change the wide value and the header field together, so that the
// two agree for values the narrow field can hold.
void TAbZipDirectoryFileHeader::SetFullRelativeOffset(int64_t value) {
  FullRelativeOffset_ = value;
  RelativeOffset = static_cast<uint32_t>(value);
}

void TAbZipDirectoryFileHeader::SetFullCompressedSize(int64_t value) {
  FullCompressedSize_ = value;
  CompressedSize = static_cast<uint32_t>(value);
}

void TAbZipDirectoryFileHeader::SetFullUncompressedSize(int64_t value) {
  FullUncompressedSize_ = value;
  UncompressedSize = static_cast<uint32_t>(value);
}

void TAbZipDirectoryFileHeader::SetFullDiskNumberStart(uint16_t value) {
  FullDiskNumberStart_ = value;
  DiskNumberStart = value;
}

void TAbZipDirectoryFileFooter::LoadFromStream(TStream& stream) {
  uint16_t commentLength = 0;
  ReadField(stream, Signature);
  ReadField(stream, DiskNumber);
  ReadField(stream, StartDiskNumber);
  ReadField(stream, EntriesOnDisk);
  ReadField(stream, TotalEntries);
  ReadField(stream, DirectorySize);
  ReadField(stream, DirectoryOffset);
  ReadField(stream, commentLength);
  ZipfileComment = ReadText(stream, commentLength);
  if (!HasValidSignature()) throw EAbZipInvalid();
  // The wide values start as copies of the narrow ones, and position -1 says that no ZIP64 record
  // was applied. ApplyZip64EndRecord must therefore come after this load, which would undo it.
  FullDiskNumber = DiskNumber;
  FullStartDiskNumber = StartDiskNumber;
  FullEntriesOnDisk = EntriesOnDisk;
  FullTotalEntries = TotalEntries;
  FullDirectorySize = DirectorySize;
  FullDirectoryOffset = DirectoryOffset;
  Zip64EndRecordPosition = -1;
}

void TAbZipDirectoryFileFooter::ApplyZip64EndRecord(TStream& stream) {
  // The stream must stand on the record's first byte. The position is taken before reading moves
  // it, and no member changes until the record has proved complete and signed.
  const int64_t position = stream.Position();
  uint8_t record[Zip64EndRecordSize];
  if (ReadUpTo(stream, record, static_cast<int32_t>(Zip64EndRecordSize)) != Zip64EndRecordSize ||
      LoadLE32(record) != Zip64EndRecordSignature)
    throw EAbBadZip64Record("the ZIP64 end record is not where its locator points");
  // All six values are taken from the record, whether or not the narrow ones held markers.
  FullDiskNumber = LoadLE32(record + 16);
  FullStartDiskNumber = LoadLE32(record + 20);
  FullEntriesOnDisk = LoadLE64(record + 24);
  FullTotalEntries = LoadLE64(record + 32);
  FullDirectorySize = LoadLE64(record + 40);
  FullDirectoryOffset = LoadLE64(record + 48);
  Zip64EndRecordPosition = position;
}

void TAbZipDataDescriptor::SaveToStream(TStream& stream) const {
  uint8_t b[16];
  StoreLE32(b, DataDescriptorSignature);
  StoreLE32(b + 4, Crc32);
  StoreLE32(b + 8, CompressedSize);
  StoreLE32(b + 12, UncompressedSize);
  stream.WriteBuffer(b, 16);
}

// ---- TAbZipItem -------------------------------------------------------------------------

int64_t TAbZipItem::GetPackedSize() const { return DirectoryHeader.FullCompressedSize(); }
// These accessors work directly on DirectoryHeader, so this class has no second copy to keep in
// step.
uint32_t TAbZipItem::GetStoredCrc() const { return DirectoryHeader.Crc32; }
uint32_t TAbZipItem::GetHostAttributes() const { return DirectoryHeader.ExternalFileAttributes; }
bool TAbZipItem::GetIsEncrypted() const { return DirectoryHeader.IsEncrypted(); }
uint16_t TAbZipItem::GetModDate() const { return DirectoryHeader.LastModFileDate; }
uint16_t TAbZipItem::GetModTime() const { return DirectoryHeader.LastModFileTime; }
int64_t TAbZipItem::GetUnpackedSize() const { return DirectoryHeader.FullUncompressedSize(); }
void TAbZipItem::SetPackedSize(int64_t value) { DirectoryHeader.SetFullCompressedSize(static_cast<uint32_t>(value)); }
void TAbZipItem::SetStoredCrc(uint32_t value) { DirectoryHeader.Crc32 = value; }
void TAbZipItem::SetHostAttributes(uint32_t value) { DirectoryHeader.ExternalFileAttributes = value; }
void TAbZipItem::SetModDate(uint16_t value) { DirectoryHeader.LastModFileDate = value; }
void TAbZipItem::SetModTime(uint16_t value) { DirectoryHeader.LastModFileTime = value; }

void TAbZipItem::SetStoredName(const std::string& value) {
  TAbArchiveItem::SetStoredName(value);
  DirectoryHeader.FileName = value;
  // Keeps the version in the low byte and clears the host byte; a name with non-ASCII bytes then
  // gets host 11. 0x0314 becomes 0x0014 for a plain name and 0x0B14 otherwise. NameOf uses the
  // host byte to decide whether unflagged names need conversion from the OEM character set.
  DirectoryHeader.VersionMadeBy = static_cast<uint16_t>(DirectoryHeader.VersionMadeBy & 0x00FF);
  if (std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    DirectoryHeader.VersionMadeBy = static_cast<uint16_t>(DirectoryHeader.VersionMadeBy | 0x0B00);
}

void TAbZipItem::SetUnpackedSize(int64_t value) {
  TAbArchiveItem::SetUnpackedSize(value);
  DirectoryHeader.SetFullUncompressedSize(value);
}

namespace {

// A UTF-8 name in the host's names, or as it is when the host cannot hold it.
std::string HostNameOf(const std::string& utf8Name, bool& fitsHost) {
  std::string name;
  fitsHost = Host::Utf8ToHostText(utf8Name, name);
  return fitsHost ? name : utf8Name;
}

}  // namespace

// Tries the sources in order: a flagged name that is valid UTF-8, the Unicode path sub field, OEM
// text for MS-DOS entries, then the bytes as they are. fitsHost turns false only when a host
// conversion fails.
std::string NameOf(const TAbZipDirectoryFileHeader& header, bool& fitsHost) {
  fitsHost = true;
  const std::string& bytes = header.FileName;
  const bool utf8Flag = (header.GeneralPurposeBitFlag & FlagUtf8Name) != 0;
  if (utf8Flag && IsValidUtf8(bytes)) return HostNameOf(bytes, fitsHost);
  std::string field;
  // The sub field holds a version byte (1), the 4-byte CRC of the header's name, and the UTF-8
  // name from byte 5.
  if (header.ExtraField.FindSubField(UnicodePathFieldId, field) && field.size() >= 5 && field[0] == 1) {
    uint32_t crc = 0xFFFFFFFFu;
    UpdateCrc32Block(crc, bytes.data(), bytes.size());
    const std::string unicodeName = field.substr(5);
    // The CRC ties the sub field to the present name: if the entry was renamed without updating
    // it, the sums differ and the old name is ignored.
    if ((crc ^ 0xFFFFFFFFu) == LoadLE32(reinterpret_cast<const uint8_t*>(field.data() + 1)) &&
        IsValidUtf8(unicodeName))
      return HostNameOf(unicodeName, fitsHost);
  }
  // A name flagged as UTF-8 but not valid as such is not taken for OEM text; it falls through to
  // the raw bytes.
  if ((header.VersionMadeBy >> 8) == HostMsDos && !utf8Flag) {
    std::string name;
    fitsHost = Host::OemToHostText(bytes, name);
    return name;
  }
  return bytes;
}

bool IsFolderEntry(const TAbZipDirectoryFileHeader& header, const std::string& name) {
  if (!name.empty() && (name.back() == '/' || name.back() == '\\')) return true;
  const uint8_t host = static_cast<uint8_t>(header.VersionMadeBy >> 8);
  const uint32_t unixMode = header.ExternalFileAttributes >> 16;
  constexpr uint32_t FileTypeBits = 0170000;
  constexpr uint32_t FolderType = 0040000;
  // The upper 16 bits hold the Unix mode: 0x41ED0000 is 040755, a folder. A nonzero mode decides
  // alone; with mode 0 the MS-DOS directory attribute below is asked.
  if ((host == HostUnix || host == HostMacOsX) && unixMode != 0) return (unixMode & FileTypeBits) == FolderType;
  return (header.ExternalFileAttributes & Host::faDirectory) != 0;
}

bool IsSymbolicLinkEntry(const TAbZipDirectoryFileHeader& header) {
  const uint8_t host = static_cast<uint8_t>(header.VersionMadeBy >> 8);
  constexpr uint32_t FileTypeBits = 0170000;
  constexpr uint32_t LinkType = 0120000;
  // Mode 0120777, for example, stands as 0xA1FF in the upper half and counts as a link. Entries
  // from other hosts never do.
  return (host == HostUnix || host == HostMacOsX) && ((header.ExternalFileAttributes >> 16) & FileTypeBits) == LinkType;
}

void TAbZipItem::LoadFromStream(TStream& stream) {
  DirectoryHeader.LoadFromStream(stream);
  TakeHeader();
}

void TAbZipItem::TakeHeader() {
  const std::string name = NameOf(DirectoryHeader, NameFitsHost);
  // Set directly, because SetStoredName would write the decoded name into the header and reset its
  // host byte, losing the stored bytes that NameOf works from.
  StoredName_ = name;
  IsFolder_ = IsFolderEntry(DirectoryHeader, name);
  SourceFileName = name;
  // Only SourceFileName gets backslashes; StoredName_ keeps the separators of the archive.
  SlashesToBackslashes(SourceFileName);
  PendingAction = paNone;
  IsMarked = false;
}
