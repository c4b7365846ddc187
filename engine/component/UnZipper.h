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
