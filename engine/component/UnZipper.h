// The extraction component: the ZIP browser with the extraction options, the
// overwrite confirmation, the password requests and the extraction entry. It
// binds the archive's three item hooks to the item extraction routines.
// TAbUnZipper is the one object through which the batch driver reaches the
// engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/component/ZipBrowser.h"

class TAbCustomUnZipper : public TAbCustomZipBrowser {
public:
  TAbCustomUnZipper();
  ~TAbCustomUnZipper() override;

  void AttachArchive() override;
  // Checks that the file exists (EAbFileNotFound) and is not empty
  // (EAbBadStream) before anything changes, then opens it.
  void OpenByName(const std::string& fileName) override;
  // ---- virtual operations added here, in slot order ----
  virtual void ForwardConfirmOverwrite(std::string& name, bool& confirm);
  virtual void ForwardPasswordRequest(TObject* sender, std::string& newPassword);

  // Extracts every item that matches the mask; EAbNoArchive with no archive open.
  void ExtractMatching(const std::string& mask);
  // The indexes of the items that the mask does not match, which
  // ExtractMatching(mask) passes over (with "*.*", the items whose names have
  // no last component). None with no archive open.
  std::vector<int32_t> ItemsPassedOver(const std::string& mask) const;

  // ---- one archive's items shared among several components ----
  // Whether ExtractItem on every item, in any order and on several
  // components of the same archive at once, leaves what ExtractMatching
  // ("*.*") leaves once the folders of MakeItemFolders are there: every item
  // is a plain file or folder, neither encrypted nor a link, with a plain
  // relative name of its own (no two alike with letter case ignored, none
  // inside a file's path), and the archive is in one part.
  bool ItemsAreIndependent() const;
  // Makes every folder the items are written in, and the folders of folder
  // items, each reached from the base directory without following a link.
  // Returns the folders it made, parents first; false when one could not be
  // made (those made stay in made).
  bool MakeItemFolders(std::vector<std::string>& made);
  // Writes into the base directory that other holds open, rather than into
  // one opened again by its path; both must have an archive open.
  void ShareBaseDirectory(const TAbCustomUnZipper& other);
  // Removes the folders given (below the base directory, parents first)
  // that are empty, the deepest first, each reached from the base directory
  // without following a link.
  void RemoveEmptyFolders(const std::vector<std::string>& folders) const;
  // The host path below the base directory where the item at index lands.
  std::string ItemTarget(int32_t index) const;
  // Extracts the item at index as one step of ExtractMatching("*.*") does,
  // without OnArchiveProgress; the dates of folder items are kept for
  // TakeFolderDates.
  void ExtractItem(int32_t index);
  std::vector<TAbArchive::TFolderDate> TakeFolderDates();
  // Dates folders kept by this or another component of the same archive.
  void DateFolders(std::vector<TAbArchive::TFolderDate> dates);

  TAbExtractOptions GetExtractOptions() const { return ExtractOptions_; }
  void SetExtractOptions(TAbExtractOptions value);
  uint8_t GetPasswordRetries() const { return PasswordRetries_; }
  void SetPasswordRetries(uint8_t value);

  TAbConfirmOverwriteEvent OnConfirmOverwrite;
  TAbNeedPasswordEvent OnNeedPassword;

private:
  TAbExtractOptions ExtractOptions_;
  uint8_t PasswordRetries_ = 0;
};

// Publishes the properties of TAbCustomUnZipper; adds nothing.
class TAbUnZipper : public TAbCustomUnZipper {
public:
  TAbUnZipper() = default;
};
