#include "engine/component/UnZipper.h"

#include "engine/extract/ExtractItem.h"
#include "engine/util/Exceptions.h"
#include "engine/util/FileOps.h"
#include "platform/Host.h"
#include "platform/Streams.h"

TAbCustomUnZipper::TAbCustomUnZipper() {
  SetExtractOptions({eoCreateDirs});
  SetPasswordRetries(3);
}

TAbCustomUnZipper::~TAbCustomUnZipper() = default;

void TAbCustomUnZipper::AttachArchive() {
  TAbCustomZipBrowser::AttachArchive();
  if (!CurrentArchive) return;
  CurrentArchive->ExtractOptions = ExtractOptions_;
  CurrentArchive->OnConfirmOverwrite = [this](std::string& name, bool& confirm) {
    ForwardConfirmOverwrite(name, confirm);
  };
  if (TAbZipArchive* zip = ZipArchive()) {
    zip->PasswordRetries = PasswordRetries_;
    zip->OnNeedPassword = [this](TObject* sender, std::string& password) { ForwardPasswordRequest(sender, password); };
    zip->ExtractFileHook = UnpackItemToFile;
    zip->ExtractStreamHook = UnpackItemToStream;
    zip->TestItemHook = VerifyItem;
  }
}

void TAbCustomUnZipper::OpenByName(const std::string& fileName) {
  if (fileName.empty()) {
    TAbCustomZipBrowser::OpenByName(fileName);
    return;
  }
  const int64_t size = Host::FileSizeIfFile(fileName);
  if (size < 0) throw EAbFileNotFound();
  if (size == 0) {
    // A FIFO or a device shows no size either: opening it (which never waits)
    // refuses it with its own reason.
    { TFileStream probe(fileName, fmOpenRead | fmShareDenyNone); }
    throw EAbBadStream();
  }
  FileName_ = fileName;
  CurrentArchive.reset();
  OpenExistingFile(fileName);
  ForwardChange();
}

void TAbCustomUnZipper::ForwardConfirmOverwrite(std::string& name, bool& confirm) {
  confirm = true;
  if (OnConfirmOverwrite) OnConfirmOverwrite(name, confirm);
}

void TAbCustomUnZipper::ForwardPasswordRequest(TObject*, std::string& newPassword) {
  if (!OnNeedPassword) return;
  OnNeedPassword(this, newPassword);
  SetPassword(newPassword);
}

void TAbCustomUnZipper::ExtractMatching(const std::string& mask) {
  if (!CurrentArchive) throw EAbNoArchive();
  CurrentArchive->OverwriteCheck = OverwriteCheck;
  CurrentArchive->ExtractMatching(mask);
}

std::vector<int32_t> TAbCustomUnZipper::ItemsPassedOver(const std::string& mask) const {
  std::vector<int32_t> passedOver;
  TAbArchive* archive = CurrentArchive.get();
  if (archive == nullptr) return passedOver;
  for (int32_t i = 0; i < archive->Count(); ++i)
    if (!archive->MatchesMaskList(archive->Contents->Items(i), mask)) passedOver.push_back(i);
  return passedOver;
}

void TAbCustomUnZipper::SetExtractOptions(TAbExtractOptions value) {
  ExtractOptions_ = value;
  if (CurrentArchive) {
    CurrentArchive->ExtractOptions = value;
    CurrentArchive->OverwriteCheck = OverwriteCheck;
  }
}

void TAbCustomUnZipper::SetPasswordRetries(uint8_t value) {
  PasswordRetries_ = value;
  if (TAbZipArchive* zip = ZipArchive()) zip->PasswordRetries = value;
}
