// One extraction job of the batch driver: unpacks one queued ZIP file into a
// folder named after it, beside it, and draws the console progress (one line
// per entry). With nested unpacking on, ZIP files that come out of the archive
// are queued for later jobs. TProgress is the run's progress state; it lives
// for the whole run and is shared by every job.
#pragma once

#include <cstdint>
#include <string>

#include "driver/Brindleway.h"
#include "engine/archive/AbArcTyp.h"
#include "platform/Object.h"

class TProgress : public TObject {
public:
  // Bound to the component's OnArchiveProgress: ends the console line.
  void HandleArchiveProgress(TObject* sender, uint8_t progress, bool& abort);
  // Bound to OnArchiveItemProgress: draws the item's line; tests the first
  // item after each archive progress event for a nested archive.
  void HandleItemProgress(TObject* sender, TAbArchiveItem* item, uint8_t progress, bool& abort);

  // The last archive-level percentage; carried from one archive to the next.
  uint8_t OverallPercent = 0;
  std::string TargetFolder;
  bool NewItem = false;
  // The run whose queue and switches the handlers use; set by each job.
  TRunState* RunState = nullptr;
};

// Unpacks the archive at path (a full host path) into its target folder and
// removes path from the run's queue. Every failure is written as two lines.
void UnpackArchive(TRunState& state, TProgress& progress, const std::string& path);

// The progress line of an item: carriage return, the item's and the archive's
// percentages and the first 60 bytes of the name (never half a UTF-8 sequence).
std::string FormatProgressLine(uint8_t itemPercent, uint8_t overallPercent, const std::string& name);
