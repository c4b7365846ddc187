#include "driver/ArchiveJob.h"

#include <algorithm>

#include "driver/EntryLanes.h"
#include "driver/ShortPaths.h"
#include "engine/component/UnZipper.h"
#include "engine/util/Exceptions.h"
#include "engine/util/Messages.h"
#include "platform/Errors.h"
#include "platform/Host.h"

namespace {

const char* const LinkedTargetText = "Target folder is a symbolic link - not unpacked";
const char* const AliasTargetText = "Target folder name is the short name of another file or folder - not unpacked";
const char* const BlankTargetText = "Target folder name is blank - not unpacked";
const char* const NestedPathTooLongText = "Nested archive path is too long - not unpacked";
const char* const SameContentText = "Same content as an archive it came out of - not unpacked again";
const char* const LinkedNestedText = "Nested archive is reached through a symbolic link - not unpacked";
const char* const EmptyNameText = "Empty name - not extracted";
const char* const AllItems = "*.*";
const char* const FolderBlockedText = "Cannot create folder \"%s\" - a file of that name exists";
const char* const FolderNotMadeText = "Cannot create folder \"%s\". %s";

// Whether a path below root leads through a symbolic link on the way from
// root, its last component included.
bool LeadsThroughLink(const std::string& root, const std::string& path) {
  const size_t from = path.compare(0, root.size(), root) == 0 ? root.size() : 0;
  for (size_t at = from; at <= path.size(); ++at) {
    if (at < path.size() && !Host::IsPathSeparator(path[at])) continue;
    if (at > from && Host::IsSymbolicLink(path.substr(0, at))) return true;
  }
  return false;
}

// Why the archive's folder, which does not exist, could not be made: in place
// of the component's "Directory does not exist", what stands in its way.
std::string WhyFolderIsMissing(const std::string& folder) {
  if (Host::FileExists(folder)) return FormatMessage(FolderBlockedText, folder);
  const int error = Host::CreateFolder(folder);
  if (error == 0) return LookupErrorMessage(AbCode::NoSuchDirectory);
  return FormatMessage(FolderNotMadeText, folder, Host::ErrorText(error));
}

void WriteArchiveFailure(const TJobContext& context, const std::string& path, const std::string& message) {
  context.Output->Write(FormatFailureLines(path, message));
  context.Output->Pause(context.State->FailurePause);
}

}  // namespace

std::string TargetFolderOf(const std::string& archivePath) {
  const std::string path = ToShortText(archivePath);
  std::string base = ExtractBaseName(path);
  if (base.empty()) {
    // ".zip" or ".hidden.zip": the name without its leading dots.
    const size_t separator = Host::LastSeparator(path);
    std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    name.erase(0, name.find_first_not_of('.'));
    base = ExtractBaseName(name);
  }
  // Named as the system makes it: on Windows "a .zip" unpacks into "a".
  return Host::PathAsCreated(IncludeSlash(ExtractFolderPart(path)) + base);
}

void OpenQueuedArchive(TAbUnZipper& unzipper, const std::string& path) {
  if (UpperCase1250(ExtractExtension(path)) == "Z01") {
    unzipper.UseForcedKind = true;
    unzipper.DetectedKind = akSpannedZip;
  }
  unzipper.SetFileName(path);
}

TProgress::TProgress(TJobOutput& output, std::string targetFolder, TNestedArchives* nested)
    : TargetFolder(std::move(targetFolder)), Output_(output), Nested_(nested) {}

void TProgress::HandleArchiveProgress(TObject*, uint8_t progress, bool& abort) {
  abort = false;
  OverallPercent = std::min<uint8_t>(progress, 100);
  Output_.Write("\r\n");
  // One event follows every item, in order: an item that the mask passed
  // over (its name has no last component) is reported here.
  if (ItemsDone < PassedOver.size() && !PassedOver[ItemsDone].empty())
    PendingFailures_ += FormatFailureLines(PassedOver[ItemsDone], EmptyNameText);
  // A nested archive is what the item wrote; an item that failed wrote nothing.
  if (CurrentItem_ != nullptr && !CurrentFailed_ && Nested_ != nullptr) {
    const std::string target = NestedArchivePath(CurrentItem_);
    if (Nested_->EntryWritten(target)) PendingFailures_ += FormatFailureLines(target, NestedPathTooLongText);
  }
  CurrentItem_ = nullptr;
  CurrentFailed_ = false;
  ++ItemsDone;
  WritePendingFailures();
  NewItem = true;
}

void TProgress::HandleItemProgress(TObject*, TAbArchiveItem* item, uint8_t progress, bool&) {
  if (NewItem) {
    NewItem = false;
    CurrentItem_ = item;
    CurrentFailed_ = false;
  }
  const std::string name = Host::ToHostSeparators(item->GetStoredName());
  const uint8_t itemPercent = std::min<uint8_t>(progress, 100);
  if (OverallPercent)
    Output_.Write(FormatProgressLine(itemPercent, *OverallPercent, name));
  else
    Output_.WriteCarriedLine(itemPercent, name);
  if (FlushEachLine) Output_.Flush();
}

std::string TProgress::NestedArchivePath(TAbArchiveItem* item) const {
  // Where the item lands on disk: on Windows "x.zip." is written as "x.zip".
  return Host::PathAsCreated(ItemPath(item));
}

std::string TProgress::ItemPath(TAbArchiveItem* item) const {
  return IncludeSlash(ToShortText(TargetFolder)) + Host::ToHostSeparators(item->GetStoredName());
}

void TProgress::HandleItemFailure(TAbArchiveItem* item, const std::string& message) {
  // A name that the host's names cannot hold is kept in UTF-8: shown by the
  // UTF-8 rules, so that its control characters are escaped.
  const std::string shown = item->NameFitsHost ? ItemPath(item)
                                               : IncludeSlash(ToShortText(TargetFolder)) +
                                                     ConsoleText(Host::ToHostSeparators(item->GetStoredName()), true);
  PendingFailures_ += FormatFailureLines(shown, message);
  if (item == CurrentItem_) CurrentFailed_ = true;
}

void TProgress::WritePendingFailures() {
  if (PendingFailures_.empty()) return;
  Output_.Write(PendingFailures_);
  PendingFailures_.clear();
}

TJobOutcome UnpackArchive(const TJobContext& context, const std::string& path) {
  const TRunState& state = *context.State;
  TJobOutcome outcome;
  // A nested archive is what an archive wrote, never what a link that it
  // left points to (which may lie outside every target folder).
  if (context.IsNested && LeadsThroughLink(state.RootFolder, path)) {
    WriteArchiveFailure(context, path, LinkedNestedText);
    return outcome;
  }
  // A name the ANSI code page cannot hold was listed with stand-ins: it
  // names no file, or another one.
  if (state.NamesOutsideCodePage.count(path) > 0) {
    WriteArchiveFailure(context, path, EAbNameNotRepresentable().Message());
    return outcome;
  }
  TNestedArchives nested(context.IsQueued, path, context.Ancestry);
  // An archive that came out of an archive with the same content would
  // unpack itself again and again.
  if (!nested.Ancestry().empty()) {
    TContentFingerprint own;
    if (nested.OwnFingerprint(own) &&
        std::find(nested.Ancestry().begin(), nested.Ancestry().end(), own) != nested.Ancestry().end()) {
      WriteArchiveFailure(context, path, SameContentText);
      return outcome;
    }
  }
  TProgress progress(*context.Output, TargetFolderOf(path), state.UnpackNested ? &nested : nullptr);
  // A name of spaces only ("  .zip"), which the system drops, would be the
  // archive's own folder.
  const std::string& target = progress.TargetFolder;
  if (target.empty() || Host::IsPathSeparator(target.back())) {
    WriteArchiveFailure(context, path, BlankTargetText);
    return outcome;
  }
  // An existing folder reached by its short name is another folder, which
  // the archive did not name.
  if (Host::ReachesEntryByAlias(target)) {
    WriteArchiveFailure(context, path, AliasTargetText);
    return outcome;
  }
  // A link in place of the target folder would take every entry elsewhere.
  if (Host::IsSymbolicLink(target)) {
    WriteArchiveFailure(context, path, LinkedTargetText);
    return outcome;
  }

  const bool folderWasThere = Host::FolderExists(target);
  // A folder that cannot be made shows up when the component is pointed at it.
  Host::ForceFolders(target);

  bool failed = false;
  {
    TAbUnZipper unzipper;
    try {
      OpenQueuedArchive(unzipper, path);
      unzipper.SetBaseDirectory(target);
      progress.PassedOver.assign(static_cast<size_t>(std::max(unzipper.Count(), 0)), std::string());
      if (TAbArchive* archive = unzipper.CurrentArchive.get())
        for (const int32_t index : unzipper.ItemsPassedOver(AllItems))
          progress.PassedOver[static_cast<size_t>(index)] = progress.ItemPath(archive->Contents->Items(index));
      // An archive into a folder of its own making may be shared among workers.
      if (folderWasThere || !UnpackInLanes(context, unzipper, progress)) {
        unzipper.OnArchiveProgress = [&progress](TObject* s, uint8_t p, bool& a) {
          progress.HandleArchiveProgress(s, p, a);
        };
        unzipper.OnArchiveItemProgress = [&progress](TObject* s, TAbArchiveItem* i, uint8_t p, bool& a) {
          progress.HandleItemProgress(s, i, p, a);
        };
        unzipper.OnProcessItemFailure = [&progress, &unzipper](TObject*, TAbArchiveItem* i, TAbProcessType,
                                                               TAbErrorClass, int32_t) {
          progress.HandleItemFailure(i, unzipper.CurrentArchive ? unzipper.CurrentArchive->ItemFailureMessage
                                                                : std::string());
        };
        unzipper.SetExtractOptions({eoCreateDirs, eoRestorePath});
        unzipper.ExtractMatching(AllItems);
      }
      if (unzipper.CurrentArchive && !unzipper.CurrentArchive->ArchiveFault.empty()) {
        progress.WritePendingFailures();
        WriteArchiveFailure(context, path, unzipper.CurrentArchive->ArchiveFault);
      }
    } catch (const EBaseException& e) {
      failed = true;
      progress.WritePendingFailures();
      const auto* engineError = dynamic_cast<const EAbException*>(&e);
      const bool folderMissing =
          engineError != nullptr && engineError->ErrorCode == AbCode::NoSuchDirectory && !Host::FolderExists(target);
      WriteArchiveFailure(context, path, folderMissing ? WhyFolderIsMissing(target) : e.Message());
    } catch (const std::exception& e) {
      // Anything else (running out of memory, say) ends this archive only.
      failed = true;
      progress.WritePendingFailures();
      WriteArchiveFailure(context, path, e.what());
    }
  }
  progress.WritePendingFailures();
  // A job that failed leaves no empty folder of its own making behind.
  if (failed && !folderWasThere && Host::IsEmptyFolder(target)) Host::RemoveEmptyFolder(target);

  outcome.Nested = std::move(nested.Found);
  outcome.LastPercent = progress.OverallPercent;
  return outcome;
}

void UnpackArchive(TRunState& state, TDirectOutput& output, const std::string& queuedPath) {
  // A copy: the caller's text may live in the queue, which changes below.
  const std::string path = queuedPath;
  TJobContext context;
  context.State = &state;
  context.Output = &output;
  context.IsQueued = [&state](const std::string& other) { return state.ArchiveQueue.IndexOf(other) >= 0; };
  context.Ancestry = TakeAncestry(state, path, context.IsNested);
  TJobOutcome outcome = UnpackArchive(context, path);
  if (outcome.LastPercent) output.CarriedPercent = *outcome.LastPercent;
  QueueNestedArchives(state, std::move(outcome.Nested));
  const int index = state.ArchiveQueue.IndexOf(path);
  if (index >= 0) state.ArchiveQueue.Delete(index);
}
