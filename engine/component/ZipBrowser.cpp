/*
 * Opens an archive by file name and keeps the stored password and part-request handlers in step
 * with it. The setters store a value and pass it to an open ZIP archive, while AttachArchive
 * copies the stored values into a new one, so a setting holds whether made before or after
 * opening.
 */
#include "engine/component/ZipBrowser.h"

#include "engine/util/Exceptions.h"
#include "platform/Host.h"

TAbCustomZipBrowser::TAbCustomZipBrowser() = default;

TAbCustomZipBrowser::~TAbCustomZipBrowser() = default;

TAbZipArchive* TAbCustomZipBrowser::ZipArchive() const { return dynamic_cast<TAbZipArchive*>(CurrentArchive.get()); }

void TAbCustomZipBrowser::AttachArchive() {
  TAbBaseBrowser::AttachArchive();
  if (TAbZipArchive* zip = ZipArchive()) {
    zip->Password = Password_;
    zip->OnRequestLastDisk = OnRequestLastDisk_;
    zip->OnRequestNthDisk = OnRequestNthDisk_;
  }
}

void TAbCustomZipBrowser::OpenByName(const std::string& fileName) {
  FileName_ = fileName;
  // A read archive has nothing to save: it is simply closed.
  CurrentArchive.reset();
  // A missing file raises nothing: the browser is left closed with the new name, and the change is
  // still forwarded.
  if (!fileName.empty() && Host::FileExists(fileName)) OpenExistingFile(fileName);
  ForwardChange();
}

void TAbCustomZipBrowser::OpenExistingFile(const std::string& fileName) {
  // A forced kind skips the content check below. Otherwise "a.tgz" or "setup.exe" is refused by
  // its name before the file is opened.
  ArchiveKind kind = UseForcedKind ? DetectedKind : ArchiveKindByName(fileName);
  switch (kind) {
    case akZip:
    case akSpannedZip:
    case akSelfExtractingZip: break;
    // No TAR, GZIP or cabinet reader is built in.
    default: throw EAbUnhandledType();
  }
  auto archive = std::make_unique<TAbZipArchive>(fileName, fmOpenRead | fmShareDenyNone);
  if (!UseForcedKind) {
    kind = static_cast<ArchiveKind>(archive->CheckOwnContent());
    if (kind == akNone) throw EAbUnhandledType();
  }
  // Until here a failure destroys only the local archive. Attaching comes before Load so that the
  // password and handlers are set while it runs.
  CurrentArchive = std::move(archive);
  AttachArchive();
  CurrentArchive->Load();
  // Reached only when Load succeeds, so a failed load keeps the previous kind.
  DetectedKind = kind;
  CurrentArchive->OverwriteCheck = OverwriteCheck;
}

TAbZipItem* TAbCustomZipBrowser::ItemAt(int32_t index) {
  if (!CurrentArchive) return nullptr;
  return dynamic_cast<TAbZipItem*>(CurrentArchive->Contents->Items(index));
}

void TAbCustomZipBrowser::SetPassword(const std::string& value) {
  Password_ = value;
  if (TAbZipArchive* zip = ZipArchive()) zip->Password = value;
}

void TAbCustomZipBrowser::SetOnRequestLastDisk(const TAbRequestDiskEvent& value) {
  OnRequestLastDisk_ = value;
  if (TAbZipArchive* zip = ZipArchive()) zip->OnRequestLastDisk = value;
}

void TAbCustomZipBrowser::SetOnRequestNthDisk(const TAbRequestNthDiskEvent& value) {
  OnRequestNthDisk_ = value;
  if (TAbZipArchive* zip = ZipArchive()) zip->OnRequestNthDisk = value;
}
