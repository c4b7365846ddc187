#include "driver/ArchiveJob.h"

#include <algorithm>
#include <cstdio>

#include "driver/StrFunc.h"
#include "engine/component/AbUnzper.h"
#include "platform/Errors.h"
#include "platform/Host.h"

namespace {

constexpr size_t ShownNameLength = 60;
constexpr char HostSeparator = '/';

// The first count bytes of a UTF-8 text, less the start of a sequence that
// the cut would split.
std::string FirstBytes(const std::string& text, size_t count) {
  if (text.size() <= count) return text;
  size_t cut = count;
  while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::string HostName(std::string name) {
  std::replace(name.begin(), name.end(), '\\', HostSeparator);
  return name;
}

void WriteFailure(const std::string& path, const std::string& message) {
  std::string lines = "  - EXCEPTION: ";
  lines += path;
  lines += "\r\n";
  lines.append(15, ' ');
  lines += message;
  lines += "\r\n";
  Host::WriteOut(lines);
  Host::Pause(500);
}

}  // namespace

std::string FormatProgressLine(uint8_t itemPercent, uint8_t overallPercent, const std::string& name) {
  char head[32];
  std::snprintf(head, sizeof head, "\r%3u%%   (%3u%%)  ", static_cast<unsigned>(itemPercent),
                static_cast<unsigned>(overallPercent));
  std::string line(head);
  line += FirstBytes(name, ShownNameLength);
  return line;
}

void TProgress::HandleArchiveProgress(TObject*, uint8_t progress, bool& abort) {
  abort = false;
  OverallPercent = std::min<uint8_t>(progress, 100);
  Host::WriteOut("\r\n");
  NewItem = true;
}

void TProgress::HandleItemProgress(TObject*, TAbArchiveItem* item, uint8_t progress, bool&) {
  const std::string name = HostName(item->GetStoredName());
  if (NewItem) {
    NewItem = false;
    if (RunState != nullptr && RunState->UnpackNested) {
      const std::string full = IncludeSlash(ToShortText(TargetFolder)) + name;
      if (UpperCase1250(ExtractExtension(ToShortText(full))) == "ZIP" && RunState->ArchiveQueue.IndexOf(full) < 0)
        RunState->ArchiveQueue.Append(full);
    }
  }
  Host::WriteOut(FormatProgressLine(std::min<uint8_t>(progress, 100), OverallPercent, name));
}

void UnpackArchive(TRunState& state, TProgress& progress, const std::string& queuedPath) {
  // A copy: the caller's text may live in the queue, which grows while the
  // archive is unpacked.
  const std::string path = queuedPath;
  const std::string base = ExtractBaseName(ToShortText(path));
  const std::string folder = IncludeSlash(ExtractFolderPart(ToShortText(path)));
  progress.TargetFolder = folder + base;
  progress.RunState = &state;
  // A folder that cannot be made shows up when the component is pointed at it.
  Host::ForceFolders(progress.TargetFolder);
  progress.NewItem = true;

  {
    TAbUnZipper unzipper;
    try {
      unzipper.SetFileName(path);
      unzipper.SetBaseDirectory(progress.TargetFolder);
      unzipper.OnArchiveProgress = [&progress](TObject* s, uint8_t p, bool& a) {
        progress.HandleArchiveProgress(s, p, a);
      };
      unzipper.OnArchiveItemProgress = [&progress](TObject* s, TAbArchiveItem* i, uint8_t p, bool& a) {
        progress.HandleItemProgress(s, i, p, a);
      };
      unzipper.SetExtractOptions({eoCreateDirs, eoRestorePath});
      unzipper.ExtractMatching("*.*");
    } catch (const EBaseException& e) {
      WriteFailure(path, e.Message());
    } catch (const std::exception& e) {
      // Anything else (running out of memory, say) ends this archive only.
      WriteFailure(path, e.what());
    }
  }

  const int index = state.ArchiveQueue.IndexOf(path);
  if (index >= 0) state.ArchiveQueue.Delete(index);
}
