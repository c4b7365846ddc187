#include "engine/component/UnZipper.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/extract/ExtractItem.h"
#include "engine/util/Exceptions.h"
#include "engine/util/FileOps.h"
#include "engine/zip/ZipRecords.h"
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
    // An empty last part of a split set is one that did not arrive: the set
    // is read from its first part.
    if (TAbZipArchive::FirstPartBeside(fileName).empty()) throw EAbBadStream();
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

namespace {

const char* const AllItems = "*.*";

// The item's name as a relative path with forward slashes, without a folder
// item's closing slash; empty when it is not a plain name: a segment that is
// empty, "." or "..", a character that one of the hosts takes apart (a
// backslash is a separator too, and a name ending in a dot or a space, or
// with "~", may be another's on Windows), or one past ASCII, whose letter
// case only the host knows.
std::string PlainName(const TAbArchiveItem& item) {
  std::string name = item.GetStoredName();
  if (item.GetIsFolder() && !name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
  if (name.empty()) return std::string();
  size_t start = 0;
  for (size_t at = 0; at <= name.size(); ++at) {
    const char c = at < name.size() ? name[at] : '/';
    if (c == '\\') return std::string();
    if (c != '/') {
      if (c < 0x20 || c > 0x7E || std::strchr(":*?\"<>|~", c) != nullptr) return std::string();
      continue;
    }
    const std::string segment = name.substr(start, at - start);
    if (segment.empty() || segment == "." || segment == ".." || segment.back() == '.' || segment.back() == ' ' ||
        Host::IsDeviceName(segment))
      return std::string();
    start = at + 1;
  }
  return name;
}

std::string FoldedCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

bool TAbCustomUnZipper::ItemsAreIndependent() const {
  TAbZipArchive* zip = ZipArchive();
  if (zip == nullptr || zip->Count() <= 0 || zip->IsSplitSet || zip->IsImageSet || zip->RemovableMedia) return false;
  // Every path a file takes, and every folder on the way or made by an item.
  std::set<std::string> files;
  std::set<std::string> folders;
  std::set<std::string> folderItems;
  for (int32_t i = 0; i < zip->Count(); ++i) {
    auto* item = static_cast<TAbZipItem*>(zip->Contents->Items(i));
    if (!item->NameFitsHost || item->GetIsEncrypted() || IsSymbolicLinkEntry(item->DirectoryHeader) ||
        !zip->MatchesMaskList(item, AllItems))
      return false;
    const std::string name = FoldedCase(PlainName(*item));
    if (name.empty()) return false;
    if (item->GetIsFolder()) {
      if (!folderItems.insert(name).second) return false;
      folders.insert(name);
    } else if (!files.insert(name).second) {
      return false;
    }
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
      folders.insert(name.substr(0, slash));
  }
  return std::none_of(files.begin(), files.end(), [&folders](const std::string& f) { return folders.count(f) > 0; });
}

std::string TAbCustomUnZipper::ItemTarget(int32_t index) const {
  TAbArchive* archive = CurrentArchive.get();
  if (archive == nullptr || index < 0 || index >= archive->Count()) return std::string();
  std::string name = PlainName(*archive->Contents->Items(index));
  return Host::JoinPath(archive->GetBaseDirectory(), Host::ToHostSeparators(name));
}

bool TAbCustomUnZipper::MakeItemFolders(std::vector<std::string>& made) {
  TAbArchive* archive = CurrentArchive.get();
  if (archive == nullptr) return false;
  const std::string& base = archive->GetBaseDirectory();
  std::set<std::string> opened;
  Host::HeldFolder held;
  const Host::HeldFolder& root = archive->BaseFolder();
  for (int32_t i = 0; i < archive->Count(); ++i) {
    TAbArchiveItem* item = archive->Contents->Items(i);
    std::string folder = ItemTarget(i);
    if (!item->GetIsFolder()) {
      const size_t separator = Host::LastSeparator(folder);
      if (separator == std::string::npos || separator < base.size()) continue;
      folder.resize(separator);
    }
    if (folder.size() <= base.size() || !opened.insert(folder).second) continue;
    std::string failedAt;
    if (held.Open(root, folder, true, &made, failedAt) != 0) return false;
  }
  return true;
}

void TAbCustomUnZipper::ShareBaseDirectory(const TAbCustomUnZipper& other) {
  if (!CurrentArchive || !other.CurrentArchive) throw EAbNoArchive();
  // Not by its name, which may lead elsewhere by now (or nowhere).
  CurrentArchive->ShareBaseDirectory(*other.CurrentArchive);
  TakeBaseDirectory(CurrentArchive->GetBaseDirectory());
}

void TAbCustomUnZipper::RemoveEmptyFolders(const std::vector<std::string>& folders) const {
  if (CurrentArchive) CurrentArchive->RemoveEmptyFolders(folders);
}

void TAbCustomUnZipper::ExtractItem(int32_t index) {
  if (!CurrentArchive) throw EAbNoArchive();
  CurrentArchive->OverwriteCheck = OverwriteCheck;
  CurrentArchive->ExtractOne(index, std::string());
}

std::vector<TAbArchive::TFolderDate> TAbCustomUnZipper::TakeFolderDates() {
  if (!CurrentArchive) return {};
  return CurrentArchive->TakeFolderDates();
}

void TAbCustomUnZipper::DateFolders(std::vector<TAbArchive::TFolderDate> dates) {
  if (CurrentArchive) CurrentArchive->DateFolders(std::move(dates));
}
