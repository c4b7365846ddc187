// The abstract archive that every archive kind shares: it owns its stream,
// its item list and its lock, and runs loading and the extraction loop (item
// selection by mask, target paths under the base directory, confirmations,
// progress, failure reports, the log). The kind-specific work (reading the
// directory, extracting one item's data) is left to the abstract operations
// that a concrete archive overrides.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive/ArchiveEvents.h"
#include "engine/archive/ArchiveItem.h"
#include "engine/util/FileOps.h"
#include "engine/util/PadLock.h"
#include "platform/Host.h"
#include "platform/Object.h"
#include "platform/Streams.h"

enum TAbExtractOption { eoCreateDirs, eoRestorePath };

// A set of TAbExtractOption values.
// The state of an archive object.
enum TAbArchiveStatus : uint8_t {
  asUnusable = 0,  // reading the directory failed, or the user aborted
  asReady = 1,
  asBusy = 2,  // inside an operation
};

// When the extraction loop asks before it overwrites a file.
enum TAbOverwriteCheck : uint8_t {
  ocWhenTargetExists = 0,
  ocAlways = 1,
  ocNever = 2,
};

class TAbExtractOptions {
public:
  constexpr TAbExtractOptions() = default;
  constexpr TAbExtractOptions(std::initializer_list<TAbExtractOption> values) {
    for (TAbExtractOption v : values) Include(v);
  }
  constexpr bool Contains(TAbExtractOption v) const { return (Bits_ & Bit(v)) != 0; }
  constexpr void Include(TAbExtractOption v) { Bits_ = static_cast<uint8_t>(Bits_ | Bit(v)); }
  constexpr void Exclude(TAbExtractOption v) { Bits_ = static_cast<uint8_t>(Bits_ & ~Bit(v)); }
  constexpr bool Empty() const { return Bits_ == 0; }
  constexpr bool operator==(const TAbExtractOptions&) const = default;

private:
  static constexpr uint8_t Bit(TAbExtractOption v) { return static_cast<uint8_t>(1u << static_cast<int>(v)); }
  uint8_t Bits_ = 0;
};

// ---- TAbArchive ---------------------------------------------------------------------

// The abstract archive. Created on a stream (or a file it opens itself), then
// loaded with Load; ExtractMatching and ExtractOne run the extraction loop.
// Every operation is bracketed by the lock and the busy status.
class TAbArchive : public TObject {
public:
  ~TAbArchive() override;
  TAbArchive(const TAbArchive&) = delete;
  TAbArchive& operator=(const TAbArchive&) = delete;

  // ---- virtual operations, in slot order ----
  virtual bool KindFlag();
  virtual TAbArchiveItem* MakeItem(const std::string& name) = 0;
  virtual void ExtractItemToFile(int32_t index, const std::string& newName) = 0;
  virtual void ExtractItemToStream(int32_t index, TStream* stream) = 0;
  virtual void ReadDirectory() = 0;
  virtual void WriteArchive() = 0;
  virtual void TestItem(int32_t index) = 0;
  virtual void SignalItemFailure(TAbArchiveItem* item, TAbProcessType processType, TAbErrorClass errorClass,
                                 int32_t errorCode);
  virtual void SignalSaveProgress(uint8_t progress, bool& abort);
  virtual void SignalArchiveProgress(uint8_t progress, bool& abort);
  virtual void SignalItemProgress(TAbArchiveItem* item, uint8_t progress, bool& abort);
  virtual void AskOverwrite(std::string& name, bool& confirm);
  virtual void AskProcessItem(TAbArchiveItem* item, TAbProcessType processType, bool& confirm);
  virtual void AskSaving(bool& confirm);
  virtual void SignalLoaded();
  virtual void SignalPercent(uint8_t progress, bool& abort);
  virtual void SignalSaved();
  virtual std::string NormaliseAddedName(const std::string& name);
  virtual int64_t GetSplitThreshold() const;
  virtual void SetSplitThreshold(int64_t value);
  // (The two constructions from a file and from a stream stand here; see the
  // protected OpenFile and OpenStream.)
  virtual void AddItem(TAbArchiveItem* item);
  virtual void Load();
  virtual void MoveItem(TAbArchiveItem* item, const std::string& newName);
  virtual void SaveIfChanged();
  virtual void SignalDeflatePercent(uint32_t progress);
  // The inflater's progress routine: reports the low 8 bits of progress and
  // raises EAbAbortProgress when the handler asks to abort.
  virtual void SignalInflatePercent(uint32_t progress);
  // The part request of a split archive's stream; no split archives here.
  virtual void RequestSplitPart(TObject* sender, int32_t imageNumber, std::string& imageName, bool& abort);

  // ---- operations ----
  int32_t Count() const;
  void ExtractMatching(const std::string& mask);
  void ExtractMatchingExcept(const std::string& maskList, const std::string& exclusionList);
  void ExtractOne(int32_t index, const std::string& newName);

  // Whether the item matches any ";"-separated mask of the list.
  bool MatchesMaskList(TAbArchiveItem* item, const std::string& list) const;
  bool MatchesMask(TAbArchiveItem* item, const std::string& mask) const;
  // Works out the host path that the item is written to; false skips the
  // item (overwrite not confirmed). A stored name that would leave the base
  // directory raises EAbUnsafeName, one that names a device of the host
  // EAbDeviceName, one that the host's names cannot hold
  // EAbNameNotRepresentable, one that leads through a symbolic link
  // EAbLinkInPath. Creates missing folders when eoCreateDirs is set.
  bool PrepareTarget(TAbArchiveItem* item, const std::string& newName, std::string& target);
  // The folder of the target that PrepareTarget worked out last from a
  // stored name, held open (reached without following links); what is
  // written there goes through it. Not open for a target given by name.
  const Host::HeldFolder& TargetFolder() const { return TargetFolder_; }
  // The base directory, held open since it was set (when it could be
  // opened then): every folder and file below it is reached from here, so
  // that a base directory renamed, or replaced by a link, while the items
  // are written takes none of them elsewhere.
  const Host::HeldFolder& BaseFolder() const { return BaseFolder_; }
  // Takes other's base directory and the folder it holds as its own, so
  // that both write into the one folder that other opened.
  void ShareBaseDirectory(const TAbArchive& other);
  // Removes the folders given (host paths below the base directory, the
  // deepest last) that are empty, the deepest first, each reached from the
  // base directory without following a link.
  void RemoveEmptyFolders(const std::vector<std::string>& folders) const;
  // Keeps a folder item's date for the end of the extraction loop: the files
  // written into the folder would change it again. folder is a host path
  // below the base directory.
  void DateFolderLater(const std::string& folder, const TEntryTime& time);
  // A folder item's date, kept until the items are all written.
  struct TFolderDate {
    std::string Folder;
    TEntryTime Time;
  };
  // The dates that ExtractOne kept since the last take, for a caller that
  // extracts the items one by one and dates the folders itself.
  std::vector<TFolderDate> TakeFolderDates();
  // Dates the folders, the deepest first, each reached from the base
  // directory without following a link; a folder that cannot be reached or
  // dated keeps the date it has; nothing is raised.
  void DateFolders(std::vector<TFolderDate> dates) noexcept;

  // ---- properties ----
  const std::string& GetBaseDirectory() const { return BaseDirectory_; }
  // Drops one trailing separator (not the root's); raises EAbNoSuchDirectory
  // for a folder that does not exist and keeps the old value.
  void SetBaseDirectory(const std::string& value);
  const std::string& GetLogFile() const { return LogFile_; }
  void SetLogFile(const std::string& value) { LogFile_ = value; }
  bool GetLogging() const { return Logging_; }
  // Opens (replacing any existing file) or closes the log.
  void SetLogging(bool value);

  // ---- fields, in order ----
  TStream* Stream = nullptr;  // freed by the archive when OwnsStream
  TAbArchiveStatus Status = asReady;
  std::string ArchiveName;
  bool SaveAfterChange = false;
  TAbArchiveItem* CurrentItem = nullptr;
  bool StoreShortNames = false;
  TAbExtractOptions ExtractOptions;
  bool HasChanges = false;
  std::unique_ptr<TAbArchiveList> Contents;
  std::unique_ptr<TFileStream> LogStream;
  uint16_t OpenMode = 0;
  bool OwnsStream = false;
  std::unique_ptr<TAbPadLock> Lock;
  bool IsSplitSet = false;
  uint8_t StoreOptions = 0;
  std::string TempDirectory;
  TAbOverwriteCheck OverwriteCheck = ocWhenTargetExists;
  // The message of the latest item failure, set just before
  // OnProcessItemFailure fires, for a handler that shows it.
  std::string ItemFailureMessage;
  // A fault of the archive as a whole that loading found without stopping
  // (entries that the directory lacks): reported after the entries that
  // could be read are extracted. Empty when there is none.
  std::string ArchiveFault;

  TAbArchiveItemFailureEvent OnProcessItemFailure;
  TAbArchiveProgressEvent OnArchiveProgress;
  TAbArchiveProgressEvent OnSaveProgress;
  TAbArchiveItemProgressEvent OnArchiveItemProgress;
  TAbArchiveItemConfirmEvent OnConfirmProcessItem;
  TAbConfirmOverwriteEvent OnConfirmOverwrite;
  TAbArchiveConfirmEvent OnConfirmSaving;
  TAbArchiveEvent OnLoad;
  TAbProgressEvent OnItemPercent;  // bound to SignalPercent at construction
  TAbRequestImageEvent OnRequestImage;
  TAbArchiveEvent OnSaved;

protected:
  TAbArchive() = default;
  // The constructions: OpenFile opens the file itself (the archive then owns
  // the stream) and continues as OpenStream, which sets every field to its
  // start value and takes the (borrowed) stream.
  void OpenFile(const std::string& fileName, uint16_t mode);
  void OpenStream(TStream* stream, const std::string& archiveName);

  void RequireOpen();
  void BeginOperation();
  void EndOperation();

  std::string BaseDirectory_;
  int64_t SplitThreshold_ = 0;
  std::string LogFile_;
  bool Logging_ = false;
  // The folders that PrepareTarget made for the current item.
  std::vector<std::string> CreatedFolders_;
  // Kept open between items, so that the items of one folder open it once.
  Host::HeldFolder TargetFolder_;
  // The base directory, held from when it is set.
  Host::HeldFolder BaseFolder_;
  // The dates of the folder items extracted by the running loop.
  std::vector<TFolderDate> FolderDates_;
};
