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
  if (!fileName.empty() && Host::FileExists(fileName)) {
    const ArchiveKind kind = UseForcedKind ? DetectedKind : DetectArchiveKind(fileName, akNone);
    switch (kind) {
      case akZip:
      case akSpannedZip:
      case akSelfExtractingZip:
        CurrentArchive = std::make_unique<TAbZipArchive>(fileName, fmOpenRead | fmShareDenyNone);
        AttachArchive();
        break;
      // No TAR, GZIP or cabinet reader is built in.
      default: throw EAbUnhandledType();
    }
    CurrentArchive->Load();
    DetectedKind = kind;
    CurrentArchive->OverwriteCheck = OverwriteCheck;
  }
  ForwardChange();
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
