// The archive browser: settings and events common to every archive kind, the
// open archive (owned), and the forwarding methods that bind the archive's
// events to the component's own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/archive/Archive.h"
#include "engine/component/ComponentBase.h"
#include "engine/component/KindDetection.h"

class TAbBaseBrowser : public TAbBaseComponent {
public:
  TAbBaseBrowser();
  ~TAbBaseBrowser() override;

  // ---- virtual operations, in slot order ----
  virtual void ResetMeters();
  virtual void ForwardItemProgress(TObject* sender, TAbArchiveItem* item, uint8_t progress, bool& abort);
  virtual void ForwardArchiveProgress(TObject* sender, uint8_t progress, bool& abort);
  virtual void ForwardChange();
  virtual void ForwardConfirmItem(TObject* sender, TAbArchiveItem* item, TAbProcessType processType, bool& confirm);
  virtual void ForwardLoad(TObject* sender);
  virtual void ForwardItemFailure(TObject* sender, TAbArchiveItem* item, TAbProcessType processType,
                                  TAbErrorClass errorClass, int32_t errorCode);
  virtual void SetOnRequestImage(const TAbRequestImageEvent& value);
  // Passes the settings into a newly created archive and binds its events.
  virtual void AttachArchive();
  // The FileName setter: opens the named archive.
  virtual void OpenByName(const std::string& fileName) = 0;

  // ---- properties ----
  TAbBaseMeterLink* GetArchiveProgressMeter() const { return ArchiveProgressMeter_; }
  void SetArchiveProgressMeter(TAbBaseMeterLink* value) { ArchiveProgressMeter_ = value; }
  TAbBaseMeterLink* GetItemProgressMeter() const { return ItemProgressMeter_; }
  void SetItemProgressMeter(TAbBaseMeterLink* value) { ItemProgressMeter_ = value; }
  const std::string& GetBaseDirectory() const { return BaseDirectory_; }
  // With an archive open: the archive checks and normalises it (raising
  // EAbNoSuchDirectory for a missing folder) and its value is kept.
  void SetBaseDirectory(const std::string& value);
  const std::string& GetFileName() const { return FileName_; }
  void SetFileName(const std::string& value) { OpenByName(value); }
  const std::string& GetLogFile() const { return LogFile_; }
  void SetLogFile(const std::string& value);
  bool GetLogging() const { return Logging_; }
  void SetLogging(bool value);
  const std::string& GetTempDirectory() const { return TempDirectory_; }
  void SetTempDirectory(const std::string& value);
  const TAbRequestImageEvent& GetOnRequestImage() const { return OnRequestImage_; }
  int32_t Count() const { return CurrentArchive ? CurrentArchive->Count() : 0; }

  // Events that are only stored; read each time the component forwards one.
  TAbArchiveProgressEvent OnArchiveProgress;
  TAbArchiveItemProgressEvent OnArchiveItemProgress;
  TAbArchiveEvent OnChange;
  TAbArchiveItemConfirmEvent OnConfirmProcessItem;
  TAbArchiveEvent OnLoad;
  TAbArchiveItemFailureEvent OnProcessItemFailure;

  // ---- unpublished state ----
  std::unique_ptr<TAbArchive> CurrentArchive;
  int32_t SplitThreshold = 0;
  ArchiveKind DetectedKind = akNone;
  bool UseForcedKind = false;
  TAbOverwriteCheck OverwriteCheck = ocWhenTargetExists;
  bool UnwrapGzippedTar = false;

protected:
  std::string FileName_;
  // Takes value as the base directory as it stands, without the checks of
  // SetBaseDirectory: for an archive that already holds the folder.
  void TakeBaseDirectory(const std::string& value) { BaseDirectory_ = value; }

private:
  TAbBaseMeterLink* ArchiveProgressMeter_ = nullptr;
  TAbBaseMeterLink* ItemProgressMeter_ = nullptr;
  std::string BaseDirectory_;
  std::string LogFile_;
  bool Logging_ = false;
  std::string TempDirectory_;
  TAbRequestImageEvent OnRequestImage_;
};
