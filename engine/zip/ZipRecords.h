// The records of the ZIP format (local and central directory headers, the
// end of central directory record, the data descriptor, the raw extra field)
// and the ZIP item, which answers everything from its central directory
// header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/archive/ArchiveItem.h"
#include "platform/Object.h"
#include "platform/Streams.h"

// ---- Signatures ------------------------------------------------------------------

constexpr uint32_t LocalFileHeaderSignature = 0x04034B50;
constexpr uint32_t CentralDirectorySignature = 0x02014B50;
constexpr uint32_t EndOfCentralDirectorySignature = 0x06054B50;
constexpr uint32_t SplitSetMarker = 0x08074B50;
constexpr uint32_t OnePartSplitMarker = 0x30304B50;
constexpr uint32_t DataDescriptorSignature = 0x08074B50;
constexpr uint32_t Zip64EndRecordSignature = 0x06064B50;
constexpr uint32_t Zip64EndLocatorSignature = 0x07064B50;
// The bits of the general-purpose flag that the reader looks at.
constexpr uint16_t FlagEncrypted = 0x0001;           // traditional encryption
constexpr uint16_t FlagImplodeLargeWindow = 0x0002;  // imploded: an 8 KiB dictionary
constexpr uint16_t FlagImplodeThreeTrees = 0x0004;   // imploded: literals coded by a tree
constexpr uint16_t FlagDataDescriptor = 0x0008;      // sizes and CRC-32 after the data
constexpr uint16_t FlagUtf8Name = 0x0800;            // name and comment are UTF-8

// The end of central directory record without its comment, in bytes.
constexpr int64_t EndOfCentralDirectoryRecordSize = 22;
// The ZIP64 end record's locator, which stands right before the end record,
// and the ZIP64 end record without extensible data, in bytes.
constexpr int64_t Zip64EndLocatorSize = 20;
constexpr int64_t Zip64EndRecordSize = 56;
// The extra field that holds the 8-byte sizes and offset (and the 4-byte
// disk number) of an entry whose header fields are full.
constexpr uint16_t Zip64FieldId = 0x0001;
// What a full header field holds when its value is in the ZIP64 records.
constexpr uint32_t Zip64Marker32 = 0xFFFFFFFF;
constexpr uint16_t Zip64Marker16 = 0xFFFF;

// Reads up to count bytes, going on after short reads until the stream
// delivers nothing; returns how many arrived.
int32_t ReadUpTo(TStream& stream, void* buffer, int32_t count);

// Whether the four bytes at position are the signature; moves the stream.
bool HasSignatureAt(TStream& stream, int64_t position, uint32_t signature);

// ---- Records -----------------------------------------------------------------------

// The raw bytes of an extra field, exactly as read; never split into sub-fields.
class TAbExtraField {
public:
  TAbExtraField() = default;
  virtual ~TAbExtraField() = default;

  // Makes the buffer length bytes long and fills it; EReadError ("Stream read
  // error") when the stream delivers fewer.
  void LoadFromStream(TStream& stream, uint16_t length);
  void Assign(const std::vector<uint8_t>& bytes);
  void Clear();
  const std::vector<uint8_t>& Buffer() const { return Buffer_; }
  // The data of the first sub-field with the given ID (the buffer read as
  // ID, length and data records); false when there is none, or when the
  // records do not fit the buffer before it is found.
  bool FindSubField(uint16_t id, std::string& data) const;

  // Called after the buffer was cleared or assigned.
  virtual void ExtraFieldChanged() {}

private:
  std::vector<uint8_t> Buffer_;
};

// The fields that the local and the central directory header share. Fixed
// fields and texts are read without checking the count: a field the stream
// cannot deliver keeps its previous value, missing name bytes are zero.
class TAbZipFileHeader : public TObject {
public:
  explicit TAbZipFileHeader(uint32_t validSignature) : ValidSignature(validSignature) {}
  ~TAbZipFileHeader() override = default;
  TAbZipFileHeader(const TAbZipFileHeader&) = delete;
  TAbZipFileHeader& operator=(const TAbZipFileHeader&) = delete;

  // The low 8 bits of the method field; setting stores value AND 0x7F.
  uint8_t CompressionMethod() const { return static_cast<uint8_t>(CompressionMethodField & 0xFF); }
  void SetCompressionMethod(uint8_t value) { CompressionMethodField = static_cast<uint16_t>(value & 0x7F); }
  bool IsEncrypted() const { return (GeneralPurposeBitFlag & FlagEncrypted) != 0; }
  // Imploded entries only (method 6): 2 for an 8 KiB dictionary, else 1; 0 for other methods.
  uint8_t DictionarySizeCode() const;
  // Imploded entries only: 3 trees when bit 2 of the flag is set, else 2; 0 for other methods.
  uint8_t TreeCountCode() const;
  bool HasValidSignature() const { return Signature == ValidSignature; }

  // The sizes in 64 bits: the header's fields, or the ZIP64 extra field's
  // values where a field holds 0xFFFFFFFF. Set by LoadFromStream.
  int64_t FullCompressedSize() const { return FullCompressedSize_; }
  int64_t FullUncompressedSize() const { return FullUncompressedSize_; }
  // The header has a ZIP64 extra field.
  bool HasZip64Field() const { return HasZip64Field_; }
  // What is wrong with the ZIP64 extra field (a full header field whose
  // value it lacks, a value past 2^63 - 1); empty when nothing is.
  const std::string& Zip64Fault() const { return Zip64Fault_; }

  const uint32_t ValidSignature;
  uint32_t Signature = 0;
  uint16_t VersionNeededToExtract = 0;
  uint16_t GeneralPurposeBitFlag = 0;
  uint16_t CompressionMethodField = 0;  // as stored, 16 bits
  uint16_t LastModFileTime = 0;
  uint16_t LastModFileDate = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  std::string FileName;
  TAbExtraField ExtraField;

protected:
  // The fields from the version needed to extract to the extra field's
  // length, which both headers hold in the same order.
  void LoadSharedFields(TStream& stream, uint16_t& nameLength, uint16_t& extraLength);
  // Reads the ZIP64 extra field after the header was loaded: its 8-byte
  // values stand in the order uncompressed size, compressed size, offset,
  // then a 4-byte disk number, each present only for a full field. offset
  // and disk are null for a local header.
  void ApplyZip64Field(const uint32_t* offset, const uint16_t* disk);

  int64_t FullCompressedSize_ = 0;
  int64_t FullUncompressedSize_ = 0;
  int64_t FullRelativeOffset_ = 0;
  uint32_t FullDiskNumberStart_ = 0;
  bool HasZip64Field_ = false;
  std::string Zip64Fault_;
};

class TAbZipLocalFileHeader : public TAbZipFileHeader {
public:
  TAbZipLocalFileHeader() : TAbZipFileHeader(LocalFileHeaderSignature) {}
  // Reads one local header from the stream's position and leaves the stream
  // right after it (at the entry's data); EAbZipInvalid for a wrong signature,
  // raised after the whole record was consumed.
  void LoadFromStream(TStream& stream);
};

class TAbZipDirectoryFileHeader : public TAbZipFileHeader {
public:
  TAbZipDirectoryFileHeader() : TAbZipFileHeader(CentralDirectorySignature) {}
  // Reads one central directory header; EAbZipInvalid for a wrong signature.
  void LoadFromStream(TStream& stream);

  uint16_t VersionMadeBy = 0;
  uint16_t DiskNumberStart = 0;
  uint16_t InternalFileAttributes = 0;
  uint32_t ExternalFileAttributes = 0;
  uint32_t RelativeOffset = 0;
  std::string FileComment;

  // The offset of the local header and its part in full, as the sizes.
  int64_t FullRelativeOffset() const { return FullRelativeOffset_; }
  uint32_t FullDiskNumberStart() const { return FullDiskNumberStart_; }
  // Setting a number in full also stores its low bits in the header field.
  void SetFullRelativeOffset(int64_t value);
  void SetFullCompressedSize(int64_t value);
  void SetFullUncompressedSize(int64_t value);
  void SetFullDiskNumberStart(uint16_t value);
};

class TAbZipDirectoryFileFooter : public TObject {
public:
  // Reads the end record and its comment; EAbZipInvalid for a wrong signature.
  void LoadFromStream(TStream& stream);
  bool HasValidSignature() const { return Signature == ValidSignature; }

  const uint32_t ValidSignature = EndOfCentralDirectorySignature;
  uint32_t Signature = 0;
  uint16_t DiskNumber = 0;
  uint16_t StartDiskNumber = 0;
  uint16_t EntriesOnDisk = 0;
  uint16_t TotalEntries = 0;
  uint32_t DirectorySize = 0;
  uint32_t DirectoryOffset = 0;
  std::string ZipfileComment;

  // The same numbers in full: the record's own, replaced by those of the
  // ZIP64 end record when the archive has one (ApplyZip64EndRecord).
  uint32_t FullDiskNumber = 0;
  uint32_t FullStartDiskNumber = 0;
  uint64_t FullEntriesOnDisk = 0;
  uint64_t FullTotalEntries = 0;
  uint64_t FullDirectorySize = 0;
  uint64_t FullDirectoryOffset = 0;
  // Where the ZIP64 end record was read from; -1 without one.
  int64_t Zip64EndRecordPosition = -1;

  // Reads the ZIP64 end record at the stream's position and takes its
  // numbers; EAbBadZip64Record when the signature is wrong or the record
  // is cut short.
  void ApplyZip64EndRecord(TStream& stream);
};

// Written after an entry's data when an archive is saved; never read.
class TAbZipDataDescriptor {
public:
  void SaveToStream(TStream& stream) const;

  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
};

// ---- TAbZipItem ---------------------------------------------------------------------

// A ZIP entry. Owns the central directory header it was read from and answers
// every property but its name, folder flag and marks from it.
// The host systems of the "version made by" field that the reader tells apart.
constexpr uint8_t HostMsDos = 0;
constexpr uint8_t HostUnix = 3;
constexpr uint8_t HostMacOsX = 19;

// The ID of the extra field that carries a UTF-8 form of the name: version 1,
// the CRC-32 of the header's name bytes, then the name.
constexpr uint16_t UnicodePathFieldId = 0x7075;

// The name of an entry as the reader takes it: the bytes as UTF-8 when bit 11
// of the flag says so and they are valid UTF-8; else the UTF-8 name of a
// Unicode path extra field whose version is 1, whose CRC-32 matches the name
// bytes and which is valid UTF-8; else the bytes converted from code page 437
// for an entry made on MS-DOS without bit 11; else the bytes as they are.
// A UTF-8 name or a converted one goes into the host's names; fitsHost tells
// whether it could (when not, the name is given in UTF-8, for reports only).
std::string NameOf(const TAbZipDirectoryFileHeader& header, bool& fitsHost);

// Whether an entry is a folder: a name ending in a slash or backslash, or the
// file type of a Unix mode for entries made on Unix, or else the directory
// bit of the MS-DOS attributes.
bool IsFolderEntry(const TAbZipDirectoryFileHeader& header, const std::string& name);

// Whether an entry made on Unix is a symbolic link (its data is the link's text).
bool IsSymbolicLinkEntry(const TAbZipDirectoryFileHeader& header);

class TAbZipItem : public TAbArchiveItem {
public:
  TAbZipItem() = default;

  int64_t GetPackedSize() const override;
  uint32_t GetStoredCrc() const override;
  uint32_t GetHostAttributes() const override;
  bool GetIsEncrypted() const override;
  uint16_t GetModDate() const override;
  uint16_t GetModTime() const override;
  int64_t GetUnpackedSize() const override;
  void SetPackedSize(int64_t value) override;
  void SetStoredCrc(uint32_t value) override;
  void SetHostAttributes(uint32_t value) override;
  void SetStoredName(const std::string& value) override;
  void SetModDate(uint16_t value) override;
  void SetModTime(uint16_t value) override;
  void SetUnpackedSize(int64_t value) override;

  uint8_t CompressionMethod() const { return DirectoryHeader.CompressionMethod(); }
  void SetCompressionMethod(uint8_t value) { DirectoryHeader.SetCompressionMethod(value); }
  uint8_t DictionarySizeCode() const { return DirectoryHeader.DictionarySizeCode(); }
  uint8_t TreeCountCode() const { return DirectoryHeader.TreeCountCode(); }
  uint16_t GeneralPurposeBitFlag() const { return DirectoryHeader.GeneralPurposeBitFlag; }
  void SetGeneralPurposeBitFlag(uint16_t value) { DirectoryHeader.GeneralPurposeBitFlag = value; }
  // The part of a split set that holds the local header; a ZIP64 number
  // that does not fit 16 bits is refused when the directory is read.
  uint16_t DiskNumberStart() const { return static_cast<uint16_t>(DirectoryHeader.FullDiskNumberStart()); }
  void SetDiskNumberStart(uint16_t value) { DirectoryHeader.SetFullDiskNumberStart(value); }
  const TAbExtraField& ExtraField() const { return DirectoryHeader.ExtraField; }
  TAbExtraField& ExtraField() { return DirectoryHeader.ExtraField; }
  // The name bytes exactly as stored in the central directory.
  const std::string& RawFileName() const { return DirectoryHeader.FileName; }
  int64_t RelativeOffset() const { return DirectoryHeader.FullRelativeOffset(); }
  // Stores the low 32 bits, as the header field holds them (archive writing).
  void SetRelativeOffset(int64_t value) { DirectoryHeader.SetFullRelativeOffset(static_cast<uint32_t>(value)); }
  uint16_t VersionMadeBy() const { return DirectoryHeader.VersionMadeBy; }
  void SetVersionMadeBy(uint16_t value) { DirectoryHeader.VersionMadeBy = value; }
  uint16_t VersionNeededToExtract() const { return DirectoryHeader.VersionNeededToExtract; }

  // The entry has a ZIP64 extra field.
  bool UsesZip64() const { return DirectoryHeader.HasZip64Field(); }

  // Reads one central directory entry and sets the item up from it: the
  // stored name (see NameOf), the folder flag, SourceFileName.
  void LoadFromStream(TStream& stream);
  // Sets the item up from DirectoryHeader as it stands, as LoadFromStream
  // does after reading it.
  void TakeHeader();

  TAbZipDirectoryFileHeader DirectoryHeader;

  // Where the room of this entry's local header and data ends, in the
  // offsets of the entry's own part: where the next local header or the
  // central directory starts (in a split set whose part sizes are known,
  // that may lie in a later part: the offset then runs on past this part's
  // end); -1 when nothing follows it. Set when the directory has been read.
  int64_t RegionEnd = -1;
  // Another entry names the same local header.
  bool SharesLocalHeader = false;
  // The entry's part number is past the archive's last part (in an archive
  // of one part: any number but 0).
  bool NamesMissingPart = false;
};
