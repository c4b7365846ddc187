/*
 * Sits between an open archive and the component's user: settings are kept here and copied into
 * the archive, and the archive's events come back through the forwarding methods. Each forwarder
 * passes the component as sender instead of the archive, and the progress ones move a linked meter
 * before calling the user's handler. Setters work with or without an archive, since AttachArchive
 * hands over the stored values once there is one.
 */
#include "engine/component/ArchiveBrowser.h"

#include "platform/Host.h"

TAbBaseBrowser::TAbBaseBrowser() = default;

TAbBaseBrowser::~TAbBaseBrowser() = default;

void TAbBaseBrowser::ResetMeters() {
  if (ArchiveProgressMeter_) ArchiveProgressMeter_->Reset();
  if (ItemProgressMeter_) ItemProgressMeter_->Reset();
}

void TAbBaseBrowser::ForwardItemProgress(TObject*, TAbArchiveItem* item, uint8_t progress, bool& abort) {
  // Set before the handler runs, so work goes on when none is assigned.
  abort = false;
  if (ItemProgressMeter_) ItemProgressMeter_->DoProgress(progress);
  if (OnArchiveItemProgress) OnArchiveItemProgress(this, item, progress, abort);
}

void TAbBaseBrowser::ForwardArchiveProgress(TObject*, uint8_t progress, bool& abort) {
  abort = false;
  if (ArchiveProgressMeter_) ArchiveProgressMeter_->DoProgress(progress);
  if (OnArchiveProgress) OnArchiveProgress(this, progress, abort);
}

void TAbBaseBrowser::ForwardChange() {
  if (OnChange) OnChange(this);
}

void TAbBaseBrowser::ForwardConfirmItem(TObject*, TAbArchiveItem* item, TAbProcessType processType, bool& confirm) {
  confirm = true;
  // The item meter starts again from its reset state before the user is asked about the next item.
  if (ItemProgressMeter_) ItemProgressMeter_->Reset();
  if (OnConfirmProcessItem) OnConfirmProcessItem(this, item, processType, confirm);
}

void TAbBaseBrowser::ForwardLoad(TObject*) {
  if (OnLoad) OnLoad(this);
}

void TAbBaseBrowser::ForwardItemFailure(TObject*, TAbArchiveItem* item, TAbProcessType processType,
                                        TAbErrorClass errorClass, int32_t errorCode) {
  if (OnProcessItemFailure) OnProcessItemFailure(this, item, processType, errorClass, errorCode);
}

void TAbBaseBrowser::SetOnRequestImage(const TAbRequestImageEvent& value) {
  OnRequestImage_ = value;
  // The archive holds its own copy of this handler, so a change must be passed on to it.
  if (CurrentArchive) CurrentArchive->OnRequestImage = value;
}

// Call this after CurrentArchive is replaced; without an archive it only resets the meters. The
// bound lambdas capture this component and look up its handlers at each event, so those can be
// changed later without attaching again.
void TAbBaseBrowser::AttachArchive() {
  ResetMeters();
  if (!CurrentArchive) return;
  TAbArchive& archive = *CurrentArchive;
  archive.SetSplitThreshold(SplitThreshold);
  archive.SetLogFile(LogFile_);
  archive.SetLogging(Logging_);
  archive.TempDirectory = TempDirectory_;
  // Going through the setter lets the archive normalise the folder. If it throws, the events below
  // stay unbound.
  SetBaseDirectory(BaseDirectory_);
  archive.OnArchiveProgress = [this](TObject* s, uint8_t p, bool& a) { ForwardArchiveProgress(s, p, a); };
  archive.OnArchiveItemProgress = [this](TObject* s, TAbArchiveItem* i, uint8_t p, bool& a) {
    ForwardItemProgress(s, i, p, a);
  };
  archive.OnConfirmProcessItem = [this](TObject* s, TAbArchiveItem* i, TAbProcessType t, bool& c) {
    ForwardConfirmItem(s, i, t, c);
  };
  archive.OnLoad = [this](TObject* s) { ForwardLoad(s); };
  archive.OnProcessItemFailure = [this](TObject* s, TAbArchiveItem* i, TAbProcessType t, TAbErrorClass c,
                                        int32_t e) { ForwardItemFailure(s, i, t, c, e); };
  archive.OnRequestImage = OnRequestImage_;
}

void TAbBaseBrowser::SetBaseDirectory(const std::string& value) {
  if (CurrentArchive) {
    CurrentArchive->SetBaseDirectory(value);
    // Read back only after the archive accepted the value, so an exception leaves the old folder
    // in place.
    BaseDirectory_ = CurrentArchive->GetBaseDirectory();
  } else {
    BaseDirectory_ = value;
  }
}

void TAbBaseBrowser::SetLogFile(const std::string& value) {
  LogFile_ = value;
  if (CurrentArchive) CurrentArchive->SetLogFile(value);
  // A name turns logging on and an empty one turns it off, overriding an earlier SetLogging.
  SetLogging(!value.empty());
}

void TAbBaseBrowser::SetLogging(bool value) {
  Logging_ = value;
  if (CurrentArchive) CurrentArchive->SetLogging(value);
}

void TAbBaseBrowser::SetTempDirectory(const std::string& value) {
  TempDirectory_ = value;
  if (CurrentArchive) CurrentArchive->TempDirectory = value;
}
