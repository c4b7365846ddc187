// The ZIP browser: adds what ZIP archives need to the archive browser (the
// password and the requests for the parts of a split set) and opens an
// archive by file name, detecting its kind.
#pragma once

#include <string>

#include "engine/component/ArchiveBrowser.h"
#include "engine/zip/ZipArchive.h"

class TAbCustomZipBrowser : public TAbBaseBrowser {
public:
  TAbCustomZipBrowser();
  ~TAbCustomZipBrowser() override;

  void AttachArchive() override;
  // Closes the open archive, then opens and loads the named one. An empty
  // name only closes. An exception while loading leaves the half-loaded
  // archive attached until the next change of FileName.
  void OpenByName(const std::string& fileName) override;
  // ---- virtual operations added here, in slot order ----
  virtual TAbZipItem* ItemAt(int32_t index);
  virtual void DoNothing() {}

  // The open archive when it is a ZIP archive, else none.
  TAbZipArchive* ZipArchive() const;

  const std::string& GetPassword() const { return Password_; }
  void SetPassword(const std::string& value);
  const TAbRequestDiskEvent& GetOnRequestLastDisk() const { return OnRequestLastDisk_; }
  void SetOnRequestLastDisk(const TAbRequestDiskEvent& value);
  const TAbRequestNthDiskEvent& GetOnRequestNthDisk() const { return OnRequestNthDisk_; }
  void SetOnRequestNthDisk(const TAbRequestNthDiskEvent& value);

protected:
  // OpenByName for a file known to exist: the archive is opened once, and
  // its kind is checked on the archive's own stream (so the end record is
  // searched once, too).
  void OpenExistingFile(const std::string& fileName);

private:
  std::string Password_;
  TAbRequestDiskEvent OnRequestLastDisk_;
  TAbRequestNthDiskEvent OnRequestNthDisk_;
};
