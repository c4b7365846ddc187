/*
 * Opens an archive on a stream, has the concrete class read its directory, and then extracts the
 * items that match a mask list. ExtractMatchingExcept selects the items and hands each to
 * ExtractOne, which asks for confirmation, prepares the target and calls the concrete class to
 * write the data. A failing item is reported through an event and the loop goes on, while a
 * missing folder or a user abort ends it. Folder dates collect during the loop and are set when it
 * ends. OpenStream must run before the other operations, because it creates the lock and the item
 * list they use.
 */
#include "engine/archive/Archive.h"

#include <algorithm>

#include "engine/util/FileOps.h"
#include "engine/util/Percent.h"
#include "engine/util/Messages.h"
#include "engine/util/WindowsPaths.h"
#include "engine/util/Wildcards.h"
#include "platform/Errors.h"
#include "platform/Host.h"

// ---- TAbArchive ----------------------------------------------------------------------

namespace {

// Words of the log by process type.
std::string LogWord(TAbProcessType processType) {
  switch (processType) {
    case ptAdd: return LookupErrorMessage(AbCode::LogAdded);
    case ptDelete: return LookupErrorMessage(AbCode::LogDeleted);
    case ptExtract: return LookupErrorMessage(AbCode::LogExtracted);
    case ptFreshen: return LookupErrorMessage(AbCode::LogFreshened);
    case ptMove: return LookupErrorMessage(AbCode::LogMoved);
    case ptReplace: return LookupErrorMessage(AbCode::LogReplaced);
    case ptFoundUnhandled: break;
  }
  // Reached for ptFoundUnhandled and for a value outside the enumeration.
  return LookupErrorMessage(AbCode::UnhandledEntity);
}

// Releases the operation bracket however the operation ends.
class TOperationGuard {
public:
  explicit TOperationGuard(std::function<void()> end) : End_(std::move(end)) {}
  // Runs on return and on exception alike. A destructor is noexcept by default, so an exception
  // leaving End_ would end the program.
  ~TOperationGuard() { End_(); }
  TOperationGuard(const TOperationGuard&) = delete;
  TOperationGuard& operator=(const TOperationGuard&) = delete;

private:
  std::function<void()> End_;
};

// The cast keeps bytes from 0x80 up, such as those of accented letters, from counting as negative
// and being trimmed.
bool IsControlOrSpace(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string Trim(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsControlOrSpace(text[first])) ++first;
  while (last > first && IsControlOrSpace(text[last - 1])) --last;
  return text.substr(first, last - first);
}

}  // namespace

void TAbArchive::OpenFile(const std::string& fileName, uint16_t mode) {
  auto stream = std::make_unique<TFileStream>(fileName, mode);
  OpenStream(stream.get(), fileName);
  // OpenStream has already stored this pointer, so release only passes on the ownership that
  // OwnsStream then records. Until here the unique_ptr closes the file if OpenStream throws.
  Stream = stream.release();
  OwnsStream = true;
  OpenMode = mode;
}

void TAbArchive::OpenStream(TStream* stream, const std::string& archiveName) {
  Status = asReady;
  OverwriteCheck = ocWhenTargetExists;
  HasChanges = false;
  SaveAfterChange = false;
  Contents = std::make_unique<TAbArchiveList>(true);
  Lock = std::make_unique<TAbPadLock>();
  StoreOptions = 0;
  ExtractOptions = TAbExtractOptions();
  // The lambda holds this, which stays valid because an archive cannot be copied. SignalPercent is
  // virtual and is looked up at each call, so an override in a concrete class takes effect.
  OnItemPercent = [this](uint8_t progress, bool& abort) { SignalPercent(progress, abort); };
  // The program's folder until a base directory is set: held open only
  // once an item is written there.
  BaseDirectory_ = Host::ProgramFolder();
  ArchiveName = archiveName;
  Stream = stream;
}

TAbArchive::~TAbArchive() {
  // The item list goes while the stream still exists; a borrowed stream is left to its owner.
  Contents.reset();
  Lock.reset();
  if (OwnsStream) delete Stream;
  Stream = nullptr;
  LogStream.reset();
}

bool TAbArchive::KindFlag() { return false; }

void TAbArchive::SignalItemFailure(TAbArchiveItem* item, TAbProcessType processType, TAbErrorClass errorClass,
                                   int32_t errorCode) {
  if (OnProcessItemFailure) OnProcessItemFailure(this, item, processType, errorClass, errorCode);
}

void TAbArchive::SignalSaveProgress(uint8_t progress, bool& abort) {
  // Set before the handler is called, so that without a handler the work goes on. The other
  // progress signals do the same, and the questions below start from yes in the same way.
  abort = false;
  if (OnSaveProgress) OnSaveProgress(this, progress, abort);
}

void TAbArchive::SignalArchiveProgress(uint8_t progress, bool& abort) {
  abort = false;
  if (OnArchiveProgress) OnArchiveProgress(this, progress, abort);
}

void TAbArchive::SignalItemProgress(TAbArchiveItem* item, uint8_t progress, bool& abort) {
  abort = false;
  if (OnArchiveItemProgress) OnArchiveItemProgress(this, item, progress, abort);
}

void TAbArchive::AskOverwrite(std::string& name, bool& confirm) {
  confirm = true;
  if (OnConfirmOverwrite) OnConfirmOverwrite(name, confirm);
}

void TAbArchive::AskProcessItem(TAbArchiveItem* item, TAbProcessType processType, bool& confirm) {
  confirm = true;
  if (OnConfirmProcessItem) OnConfirmProcessItem(this, item, processType, confirm);
  // The line is written on confirmation, before any data is extracted, so an item that fails later
  // is in the log as well. Both tests are needed, since logging can be on without an open log
  // file.
  if (confirm && Logging_ && LogStream) {
    const std::string line = item->GetStoredName() + LogWord(processType) + Host::NowText() + "\r\n";
    LogStream->WriteBuffer(line.data(), static_cast<int32_t>(line.size()));
  }
}

void TAbArchive::AskSaving(bool& confirm) {
  confirm = true;
  if (OnConfirmSaving) OnConfirmSaving(this, confirm);
}

void TAbArchive::SignalLoaded() {
  if (OnLoad) OnLoad(this);
}

void TAbArchive::SignalPercent(uint8_t progress, bool& abort) {
  abort = false;
  // CurrentItem is set by ExtractOne just before the data is extracted, so the percentage is
  // credited to that item.
  SignalItemProgress(CurrentItem, progress, abort);
}

void TAbArchive::SignalSaved() {
  if (OnSaved) OnSaved(this);
}

std::string TAbArchive::NormaliseAddedName(const std::string& name) { return name; }

int64_t TAbArchive::GetSplitThreshold() const { return SplitThreshold_; }
void TAbArchive::SetSplitThreshold(int64_t value) { SplitThreshold_ = value; }

// Archive writing is not part of this program: the writing operations do nothing.
void TAbArchive::AddItem(TAbArchiveItem*) {}
void TAbArchive::MoveItem(TAbArchiveItem*, const std::string&) {}
void TAbArchive::SaveIfChanged() {}

void TAbArchive::SignalDeflatePercent(uint32_t progress) {
  bool abort = false;
  SignalPercent(static_cast<uint8_t>(progress & 0xFF), abort);
  // The progress routine has no abort result to return, so the exception is what stops the work in
  // progress.
  if (abort) throw EAbAbortProgress();
}

void TAbArchive::SignalInflatePercent(uint32_t progress) {
  bool abort = false;
  SignalPercent(static_cast<uint8_t>(progress & 0xFF), abort);
  if (abort) throw EAbAbortProgress();
}

void TAbArchive::RequestSplitPart(TObject*, int32_t, std::string&, bool&) { throw EAbSpanningNotSupported(); }

void TAbArchive::RequireOpen() {
  if (Status == asUnusable) throw EAbNoArchive();
}

void TAbArchive::BeginOperation() {
  Lock->SetLocked(true);
  Status = asBusy;
}

void TAbArchive::EndOperation() {
  // Only the busy state is turned back; asUnusable set during the operation survives and makes
  // RequireOpen refuse the next one.
  if (Status == asBusy) Status = asReady;
  Lock->SetLocked(false);
}

// There is no list before OpenStream has run, and that counts as empty.
int32_t TAbArchive::Count() const { return Contents ? Contents->Count() : 0; }

void TAbArchive::SetBaseDirectory(const std::string& value) {
  std::string dir = value;
  // The size test keeps a lone root: /out/ becomes /out, but / stays.
  if (dir.size() > 1 && Host::IsPathSeparator(dir.back())) dir.pop_back();
  // Checked before any field changes, so a refused folder leaves the old base directory in use. An
  // empty text passes without a check.
  if (!dir.empty() && !IsExistingDirectory(dir)) throw EAbNoSuchDirectory();
  BaseDirectory_ = dir;
  // The held target folder was reached from the old base directory, so the next item must not
  // write through it.
  TargetFolder_.Close();
  // A folder that cannot be opened now is tried again when an item needs it.
  BaseFolder_.OpenRoot(dir);
}

void TAbArchive::ShareBaseDirectory(const TAbArchive& other) {
  TargetFolder_.Close();
  BaseDirectory_ = other.BaseDirectory_;
  if (other.BaseFolder_.IsOpen())
    BaseFolder_.HoldSameAs(other.BaseFolder_);
  else
    BaseFolder_.Close();
}

void TAbArchive::RemoveEmptyFolders(const std::vector<std::string>& folders) const {
  // Backwards, because a parent stands before its children: with a and a/b listed, a/b goes first
  // and only then can a be empty.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) BaseFolder_.RemoveEmptyFolder(*it);
}

void TAbArchive::SetLogging(bool value) {
  Logging_ = value;
  // Closes a log that is still open before the new one is created, and is all that switching off
  // needs.
  LogStream.reset();
  if (value && !LogFile_.empty()) {
    try {
      LogStream = std::make_unique<TFileStream>(LogFile_, fmCreate);
      const std::string line = ArchiveName + LookupErrorMessage(AbCode::LogOpened) + Host::NowText() + "\r\n";
      LogStream->WriteBuffer(line.data(), static_cast<int32_t>(line.size()));
    } catch (const EBaseException&) {
      // Logging_ stays true after the failure, but without a stream AskProcessItem writes no
      // lines.
      LogStream.reset();
      throw EAbException(LookupErrorMessage(AbCode::LogCreateError), AbCode::LogCreateError);
    }
  }
}

void TAbArchive::Load() {
  BeginOperation();
  try {
    ReadDirectory();
    // Set before SignalLoaded, so an OnLoad handler finds the archive ready although the lock is
    // still held.
    Status = asReady;
  } catch (...) {
    // OnLoad fires for a failed load too, before the lock is released and the exception goes on to
    // the caller.
    SignalLoaded();
    EndOperation();
    throw;
  }
  SignalLoaded();
  EndOperation();
}

// An empty exclusion list matches nothing, so no item is held back.
void TAbArchive::ExtractMatching(const std::string& mask) { ExtractMatchingExcept(mask, std::string()); }

void TAbArchive::ExtractMatchingExcept(const std::string& maskList, const std::string& exclusionList) {
  RequireOpen();
  if (Count() <= 0) return;
  const int32_t n = Count();
  bool abort = false;
  // Dates left over from items extracted one by one must not be applied by this run.
  FolderDates_.clear();
  // The guard sets the dates however the loop ends, so folders already written get theirs even
  // after an abort. It must wait for the end because writing files into a folder changes its date.
  TOperationGuard dateFolders([this] { DateFolders(TakeFolderDates()); });
  for (int32_t i = 0; i < n; ++i) {
    TAbArchiveItem* item = Contents->Items(i);
    if (MatchesMaskList(item, maskList) && !MatchesMaskList(item, exclusionList) &&
        (ExtractOptions.Contains(eoCreateDirs) || !item->GetIsFolder()))
      ExtractOne(i, std::string());
    // Signalled for items that the masks pass over as well, so progress follows the position in
    // the list, not the number extracted.
    SignalArchiveProgress(PercentOf(i + 1, Count()), abort);
    if (abort) throw EAbUserAbort();
  }
  // The abort answer is not read here, as nothing is left to stop.
  SignalArchiveProgress(100, abort);
}

void TAbArchive::DateFolderLater(const std::string& folder, const TEntryTime& time) {
  FolderDates_.push_back({folder, time});
}

std::vector<TAbArchive::TFolderDate> TAbArchive::TakeFolderDates() {
  std::vector<TFolderDate> dates = std::move(FolderDates_);
  // A vector that was moved from is valid but its content is unspecified, so it is emptied
  // explicitly.
  FolderDates_.clear();
  return dates;
}

void TAbArchive::DateFolders(std::vector<TFolderDate> dates) noexcept {
  if (dates.empty()) return;
  try {
    TargetFolder_.Close();
    auto depth = [](const std::string& path) {
      return std::count_if(path.begin(), path.end(), [](char c) { return Host::IsPathSeparator(c); });
    };
    // Depth is the number of separators: a/b/c with 2 comes before a/b with 1 and a with 0. The
    // sort is stable, so when one folder is listed twice the later date is set last and stays.
    std::stable_sort(dates.begin(), dates.end(), [&depth](const TFolderDate& a, const TFolderDate& b) {
      return depth(a.Folder) > depth(b.Folder);
    });
    for (const TFolderDate& date : dates) {
      Host::HeldFolder folder;
      std::string failedAt;
      if (folder.Open(BaseFolder_, date.Folder, false, nullptr, failedAt) != 0) continue;
      // The UTC time is tried first; the DOS time serves when the entry has none or the host
      // refuses it.
      if (!date.Time.HasUtc || folder.SetUtcTime(date.Time.UtcSeconds, date.Time.Nanoseconds) != 0)
        folder.SetDosDateTime(date.Time.DosDateTime);
    }
  } catch (...) {
    // Dates are the last touch; failing to set them loses nothing.
  }
}

bool TAbArchive::MatchesMaskList(TAbArchiveItem* item, const std::string& list) const {
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    // Spaces around a mask do not count: the list *.txt; *.doc tests *.txt and then *.doc. An
    // empty list never gets here and matches nothing.
    if (MatchesMask(item, Trim(list.substr(start, end - start)))) return true;
    start = end + 1;
  }
  return false;
}

bool TAbArchive::MatchesMask(TAbArchiveItem* item, const std::string& mask) const {
  std::string m = mask;
  SlashesToBackslashes(m);
  std::string drive, directory, name;
  SplitPath(m, drive, directory, name);
  // The drive is left out, so only the folder and name of the mask are compared with the stored
  // name.
  m = directory + name;
  std::string n = item->GetStoredName();
  SlashesToBackslashes(n);
  if (item->GetIsFolder() && !n.empty() && n.back() == '\\') n.pop_back();
  return MatchFileSpec(n, m);
}

void TAbArchive::ExtractOne(int32_t index, const std::string& newName) {
  // Repeated for each item because this method can be called on its own, and because the status
  // may turn unusable between two items.
  RequireOpen();
  TAbArchiveItem* item = Contents->Items(index);
  if (item->PendingAction != paNone) SaveIfChanged();
  BeginOperation();
  // Stands right after BeginOperation, so the lock is released on a refusal, on a skipped target
  // and on an exception.
  TOperationGuard guard([this] { EndOperation(); });
  bool confirm = true;
  AskProcessItem(item, ptExtract, confirm);
  if (!confirm) return;
  std::string target;
  // Emptied for each item, so that the clean-up after a failure removes only folders made for this
  // one.
  CreatedFolders_.clear();
  try {
    // A target that cannot be prepared (an unsafe name, a folder that cannot
    // be made) fails this item only; a missing folder that may not be
    // created ends the loop.
    if (!PrepareTarget(item, newName, target)) return;
    CurrentItem = item;
    ExtractItemToFile(index, target);
  } catch (const EAbNoSuchDirectory&) {
    // Passes through the guards on its way out, so the lock is released and the folders done so
    // far are still dated.
    throw;
  } catch (const EBaseException& e) {
    // Folders made for this item alone go again when they stayed empty (and
    // the held folder may be one of them).
    if (!CreatedFolders_.empty()) TargetFolder_.Close();
    // Removes only folders that are empty, so one that already holds a file stays.
    RemoveEmptyFolders(CreatedFolders_);
    // Stored before the event fires, since the handler reads it there. The method then returns
    // normally and the loop takes the next item.
    ItemFailureMessage = e.Message();
    const TAbErrorInfo info = ClassifyException(e);
    SignalItemFailure(item, ptExtract, info.ErrorClass, info.ErrorCode);
  }
}
