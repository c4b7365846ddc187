// The ZIP archive: finds the end record (also in self-extracting files),
// reads the central directory into ZIP items, follows split sets from part to
// part through its split stream, and hands the extraction of single items to
// three hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive/Archive.h"
#include "engine/zip/SplitStream.h"
#include "engine/zip/ZipRecords.h"

// The three results of CheckZipContent and the one of CheckSelfExtractingContent
// (the values of the archive kinds).
constexpr int32_t ContentNotZip = 0;
constexpr int32_t ContentZip = 1;
constexpr int32_t ContentFirstSplitPart = 2;
constexpr int32_t ContentSelfExtracting = 3;

// ---- TAbZipArchive -------------------------------------------------------------------

class TAbZipArchive;

// The item hooks, set by the extraction component to the item extraction routines.
using TAbZipExtractFileHook =
    std::function<void(TAbZipArchive* Sender, TAbZipItem* Item, const std::string& NewName)>;
using TAbZipExtractStreamHook =
    std::function<void(TAbZipArchive* Sender, TAbZipItem* Item, TStream* OutStream)>;
using TAbZipTestItemHook = std::function<void(TAbZipArchive* Sender, TAbZipItem* Item)>;
// Archive writing.
using TAbZipAddFileHook = std::function<void(TAbZipArchive* Sender, TAbZipItem* Item, TStream* OutStream)>;
using TAbZipAddStreamHook =
    std::function<void(TAbZipArchive* Sender, TAbZipItem* Item, TStream* OutStream, TStream* InStream)>;

class TAbZipArchive : public TAbArchive {
public:
  // Opens the file through a TAbSpanStream (its name must be an absolute host
  // path: EAbException "Full Path Required" otherwise). Nothing is read yet.
  TAbZipArchive(const std::string& fileName, uint16_t mode);
  // Works on a borrowed stream.
  TAbZipArchive(TStream* stream, const std::string& archiveName);
  ~TAbZipArchive() override;

  bool KindFlag() override { return true; }
  TAbArchiveItem* MakeItem(const std::string& name) override;
  // EAbZipNoExtraction when the hook is unset.
  void ExtractItemToFile(int32_t index, const std::string& newName) override;
  void ExtractItemToStream(int32_t index, TStream* stream) override;
  void ReadDirectory() override;
  void WriteArchive() override {}
  void TestItem(int32_t index) override;
  std::string NormaliseAddedName(const std::string& name) override;
  void RequestSplitPart(TObject* sender, int32_t imageNumber, std::string& imageName, bool& abort) override;

  // Slots added here.
  virtual void RequestLastDisk(bool& abort);
  virtual void RequestNthDisk(uint8_t diskNumber, bool& abort);
  virtual void RequestBlankDisk(bool& abort);

  // The fixed-media part request: the event, else the next numbered part of
  // an image set (falling back to the name with extension .zip), else the user.
  void RequestImageFile(int32_t imageNumber, std::string& imageName, bool& abort);

  // Replaces the archive's Stream by a split stream on the wanted part
  // (diskNumber -1: the part that holds the end record). Raises EAbUserAbort
  // when a request is aborted and EAbFileNotFound for a missing part.
  void OpenPart(int32_t diskNumber, bool& abort);

  // In a split set, brings in the part that holds the given disk (an entry's
  // local header) and makes it the current one. A stream that moves between
  // parts by itself is left to do so unless evenWhenStreamManagesParts.
  void SelectPart(uint16_t diskNumber, bool evenWhenStreamManagesParts);
  // The part that offsets read from the directory belong to; -1 outside a
  // split set or before the part is known.
  int32_t PartOfOffsets() const { return IsSplitSet && CurrentDisk != 0xFFFF ? CurrentDisk : -1; }

  // The archive has a ZIP64 end record (read with the directory).
  bool HasZip64EndRecord() const { return DirectoryFooter && DirectoryFooter->Zip64EndRecordPosition >= 0; }

  // The archive's Stream as the split stream it is when the archive opened
  // the file itself (and every part since); none on a borrowed stream.
  TAbSpanStream* SplitStream() const { return SplitStream_; }

  // 0 (none), 1 (ZIP) or 2 (first part of a split set); the position is kept.
  static int32_t CheckZipContent(TStream& stream);
  // CheckZipContent on the archive's own stream (an empty file counts as a
  // ZIP archive, with nothing in it). The end record it finds is kept for
  // Load, which then does not search again.
  int32_t CheckOwnContent();
  // The first part of a split set beside the named file (its name with the
  // extension .z01) when it begins with a split marker; else empty.
  static std::string FirstPartBeside(const std::string& fileName);
  // 3 for an executable (MZ or ELF) carrying a ZIP archive, else 0; the position is kept.
  static int32_t CheckSelfExtractingContent(TStream& stream);
  // The position of the end of central directory record, or -1; on success
  // the stream stands there. A short stream may raise EReadError.
  static int64_t LocateEndRecord(TStream& stream);
  // The same on the archive's own stream; on a split stream the search stays
  // in the open part.
  int64_t LocateEndRecordInPart();

  // ---- fields, in order ----
  uint8_t CompressionSetting = 2;  // archive writing
  uint16_t CurrentDisk = 0xFFFF;
  uint8_t DeflationSetting = 1;    // archive writing
  bool RemovableMedia = false;
  std::unique_ptr<TAbZipDirectoryFileFooter> DirectoryFooter;
  bool IsExecutable = false;
  std::string Password;
  uint8_t PasswordRetries = 3;
  uint32_t StubSize = 0;
  // The length of data in front of the archive that its offsets do not
  // count (0 for an archive whose offsets were adjusted); added to them.
  int64_t PrefixLength = 0;
  bool IsImageSet = false;
  TAbZipExtractFileHook ExtractFileHook;
  TAbZipExtractStreamHook ExtractStreamHook;
  TAbZipTestItemHook TestItemHook;
  TAbZipAddFileHook AddFileHook;
  TAbZipAddStreamHook AddStreamHook;
  TAbNeedPasswordEvent OnNeedPassword;
  TAbRequestDiskEvent OnRequestLastDisk;
  TAbRequestNthDiskEvent OnRequestNthDisk;
  TAbRequestDiskEvent OnRequestBlankDisk;

private:
  void InitZip();
  // A new owned TAbSpanStream on name (fixed media), with this archive's handlers.
  std::unique_ptr<TAbSpanStream> MakePartStream(const std::string& name, uint16_t mode, bool localMedia);
  // Makes newStream the archive's (owned) Stream, freeing the one before.
  void ReplaceStream(std::unique_ptr<TAbSpanStream> newStream);
  // The end record search, looking back at most limit bytes; givenUp runs
  // when the search ends without a record after reading the whole window.
  static int64_t SearchEndRecord(TStream& stream, int64_t limit, const std::function<void()>& givenUp);
  // Whether the end record at position (its 22 bytes at record) is one to
  // take: its comment reaches the end of the stream exactly, or its
  // directory is found where it says or right in front of it.
  static bool IsConsistentEndRecord(TStream& stream, int64_t position, const uint8_t* record, int64_t streamSize);
  // With the end record read from endPosition: when its ZIP64 locator
  // stands right before it, reads the ZIP64 end record into DirectoryFooter
  // and checks that its numbers fit the file; EAbBadZip64Record if not.
  void ReadZip64EndRecord(int64_t endPosition);

  TAbSpanStream* SplitStream_ = nullptr;
  // Where CheckOwnContent found the end record, until loading takes it; -1.
  int64_t KnownEndRecord_ = -1;
  // Whether CheckOwnContent looked for the end record and found none, so
  // that loading does not look again.
  bool EndRecordMissing_ = false;
  // Where the central directory was read from (PrefixLength included).
  int64_t DirectoryStart_ = 0;
  TAbZipItem* ZipItemAt(int32_t index) const;
  // Sets RegionEnd, SharesLocalHeader and NamesMissingPart of every item.
  void MapEntryRegions();
  // The sizes of a split set's parts by disk number, looked up by the names
  // the parts are opened by; empty outside a split set, for parts on
  // removable disks or named by OnRequestImage, and when one is missing.
  std::vector<int64_t> PartSizes();
  // Whether the stream begins with a local header's signature.
  bool StartsWithLocalHeader();
  // For an archive without an end record or with a central directory that
  // cannot be read: the entries that are there whole, read from their local
  // headers one after the other (LocalHeaderWalk.cpp). Returns how many.
  int64_t ReadLocalHeaders();
  // The first part of a split set that this file belongs to and that lost
  // its end: the file itself when it begins with a split marker, else its
  // .z01 neighbour when that begins with one; empty when neither does.
  std::string FirstPartOfSet();
  // ReadLocalHeaders over the parts of a split set, from firstPart on through
  // the numbered parts that are there, then this file when it is not one of
  // them. The archive is left a split set of the parts walked.
  int64_t ReadSplitLocalHeaders(const std::string& firstPart);
  // The walk itself, over stream from start; partStarts holds where each
  // part begins in it (one 0 for a single file). Returns how many entries it
  // took and sets DirectoryStart_ and the directory's part to where it stopped.
  int64_t WalkLocalHeaders(TStream& stream, int64_t start, const std::vector<int64_t>& partStarts);
  // The parts of a set that was walked, by disk number: part requests are
  // answered from here, and there is no part after the last.
  std::vector<std::string> WalkedParts_;

};
