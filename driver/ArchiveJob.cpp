#include "driver/ArchiveJob.h"

#include <algorithm>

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

void WriteArchiveFailure(const TProgress& progress, const std::string& path, const std::string& message) {
  Host::WriteOut(FormatFailureLines(path, message));
  Host::Pause(progress.FailurePause);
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

void TProgress::HandleArchiveProgress(TObject*, uint8_t progress, bool& abort) {
  abort = false;
  OverallPercent = std::min<uint8_t>(progress, 100);
  Host::WriteOut("\r\n");
  // One event follows every item, in order: an item that the mask passed
  // over (its name has no last component) is reported here.
  if (ItemsDone < PassedOver.size() && !PassedOver[ItemsDone].empty())
    PendingFailures += FormatFailureLines(PassedOver[ItemsDone], EmptyNameText);
  if (!NotQueued.empty()) PendingFailures += FormatFailureLines(NotQueued, NestedPathTooLongText);
  NotQueued.clear();
  ++ItemsDone;
  WritePendingFailures();
  NewItem = true;
}

void TProgress::HandleItemProgress(TObject*, TAbArchiveItem* item, uint8_t progress, bool&) {
  const std::string name = Host::ToHostSeparators(item->GetStoredName());
  if (NewItem) {
    NewItem = false;
    if (RunState != nullptr && RunState->UnpackNested) {
      const std::string full = NestedArchivePath(item);
      const bool nested = UpperCase1250(ExtractExtension(full)) == "ZIP" && RunState->ArchiveQueue.IndexOf(full) < 0;
      if (nested && full.size() > ShortTextLimit()) {
        // Its job would see the path cut to a short text's length.
        NotQueued = full;
      } else if (nested) {
        RunState->ArchiveQueue.Append(full);
        QueuedHere.push_back(full);
        // What the new archive comes out of: this archive and its ancestors.
        if (!OwnFingerprintTried) {
          OwnFingerprintTried = true;
          OwnFingerprintKnown = FingerprintOf(ArchivePath, OwnFingerprint);
        }
        std::vector<TContentFingerprint> ancestry = Ancestry;
        if (OwnFingerprintKnown) ancestry.push_back(OwnFingerprint);
        RunState->NestedAncestry[full] = std::move(ancestry);
      }
    }
  }
  Host::WriteOut(FormatProgressLine(std::min<uint8_t>(progress, 100), OverallPercent, name));
  Host::FlushOut();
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
  PendingFailures += FormatFailureLines(shown, message);
  // A nested archive whose entry failed is not what the archive holds: it
  // was removed or never replaced the file that was there before.
  const std::string target = NestedArchivePath(item);
  if (target == NotQueued) NotQueued.clear();
  const auto queued = std::find(QueuedHere.begin(), QueuedHere.end(), target);
  if (RunState != nullptr && queued != QueuedHere.end()) {
    const int index = RunState->ArchiveQueue.IndexOf(target);
    if (index >= 0) RunState->ArchiveQueue.Delete(index);
    RunState->NestedAncestry.erase(target);
    QueuedHere.erase(queued);
  }
}

void TProgress::WritePendingFailures() {
  if (PendingFailures.empty()) return;
  Host::WriteOut(PendingFailures);
  PendingFailures.clear();
}

void UnpackArchive(TRunState& state, TProgress& progress, const std::string& queuedPath) {
  // A copy: the caller's text may live in the queue, which grows while the
  // archive is unpacked.
  const std::string path = queuedPath;
  progress.TargetFolder = TargetFolderOf(path);
  progress.RunState = &state;
  progress.ArchivePath = path;
  progress.QueuedHere.clear();
  progress.NotQueued.clear();
  progress.PendingFailures.clear();
  progress.Ancestry.clear();
  progress.PassedOver.clear();
  progress.ItemsDone = 0;
  progress.OwnFingerprintTried = false;
  progress.OwnFingerprintKnown = false;
  const auto nested = state.NestedAncestry.find(path);
  const bool isNested = nested != state.NestedAncestry.end();
  if (isNested) {
    progress.Ancestry = std::move(nested->second);
    state.NestedAncestry.erase(nested);
  }

  auto dequeue = [&state, &path] {
    const int index = state.ArchiveQueue.IndexOf(path);
    if (index >= 0) state.ArchiveQueue.Delete(index);
  };

  // A nested archive is what an archive wrote, never what a link that it
  // left points to (which may lie outside every target folder).
  if (isNested && LeadsThroughLink(state.RootFolder, path)) {
    WriteArchiveFailure(progress, path, LinkedNestedText);
    dequeue();
    return;
  }

  // A name the ANSI code page cannot hold was listed with stand-ins: it
  // names no file, or another one.
  if (state.NamesOutsideCodePage.count(path) > 0) {
    WriteArchiveFailure(progress, path, EAbNameNotRepresentable().Message());
    dequeue();
    return;
  }
  // An archive that came out of an archive with the same content would
  // unpack itself again and again.
  if (!progress.Ancestry.empty()) {
    progress.OwnFingerprintTried = true;
    progress.OwnFingerprintKnown = FingerprintOf(path, progress.OwnFingerprint);
    if (progress.OwnFingerprintKnown && std::find(progress.Ancestry.begin(), progress.Ancestry.end(),
                                                  progress.OwnFingerprint) != progress.Ancestry.end()) {
      WriteArchiveFailure(progress, path, SameContentText);
      dequeue();
      return;
    }
  }
  // A name of spaces only ("  .zip"), which the system drops, would be the
  // archive's own folder.
  const std::string& target = progress.TargetFolder;
  if (target.empty() || Host::IsPathSeparator(target.back())) {
    WriteArchiveFailure(progress, path, BlankTargetText);
    dequeue();
    return;
  }
  // An existing folder reached by its short name is another folder, which
  // the archive did not name.
  if (Host::ReachesEntryByAlias(target)) {
    WriteArchiveFailure(progress, path, AliasTargetText);
    dequeue();
    return;
  }
  // A link in place of the target folder would take every entry elsewhere.
  if (Host::IsSymbolicLink(progress.TargetFolder)) {
    WriteArchiveFailure(progress, path, LinkedTargetText);
    dequeue();
    return;
  }

  const bool folderWasThere = Host::FolderExists(progress.TargetFolder);
  // A folder that cannot be made shows up when the component is pointed at it.
  Host::ForceFolders(progress.TargetFolder);
  progress.NewItem = true;

  bool failed = false;
  {
    TAbUnZipper unzipper;
    try {
      unzipper.SetFileName(path);
      unzipper.SetBaseDirectory(progress.TargetFolder);
      if (TAbArchive* archive = unzipper.CurrentArchive.get()) {
        const int32_t count = archive->Count();
        progress.PassedOver.assign(static_cast<size_t>(std::max(count, 0)), std::string());
        for (int32_t i = 0; i < count; ++i) {
          TAbArchiveItem* item = archive->Contents->Items(i);
          if (!archive->MatchesMaskList(item, AllItems))
            progress.PassedOver[static_cast<size_t>(i)] = progress.ItemPath(item);
        }
      }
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
      if (unzipper.CurrentArchive && !unzipper.CurrentArchive->ArchiveFault.empty()) {
        progress.WritePendingFailures();
        WriteArchiveFailure(progress, path, unzipper.CurrentArchive->ArchiveFault);
      }
    } catch (const EBaseException& e) {
      failed = true;
      progress.WritePendingFailures();
      const auto* engineError = dynamic_cast<const EAbException*>(&e);
      const bool folderMissing = engineError != nullptr && engineError->ErrorCode == AbCode::NoSuchDirectory &&
                                 !Host::FolderExists(progress.TargetFolder);
      WriteArchiveFailure(progress, path, folderMissing ? WhyFolderIsMissing(progress.TargetFolder) : e.Message());
    } catch (const std::exception& e) {
      // Anything else (running out of memory, say) ends this archive only.
      failed = true;
      progress.WritePendingFailures();
      WriteArchiveFailure(progress, path, e.what());
    }
  }
  progress.WritePendingFailures();
  // A job that failed leaves no empty folder of its own making behind.
  if (failed && !folderWasThere && Host::IsEmptyFolder(progress.TargetFolder))
    Host::RemoveEmptyFolder(progress.TargetFolder);

  dequeue();
}
