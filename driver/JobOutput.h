// Where an archive job writes its console text. One worker writes straight to
// the console; with several, the text of a job that is not at the head of the
// queue is kept until its turn (see OrderedConsole.h).
#pragma once

#include <cstdint>
#include <string>

#include "driver/FailurePauses.h"

class TJobOutput {
public:
  virtual ~TJobOutput() = default;
  virtual void Write(const std::string& text) = 0;
  // A progress line drawn before the job's first archive percentage: its
  // brackets show the percentage the archives before it ended on.
  virtual void WriteCarriedLine(uint8_t itemPercent, const std::string& name) = 0;
  // Shows at once what was written (for a job at the head of the queue).
  virtual void Flush() = 0;
  // The wait after an archive that failed, made where the output stands
  // (taken or not as the run's TFailurePauses decides).
  virtual void Pause(int milliseconds) = 0;
};

// The console of a run with one worker: everything goes out at once. It
// keeps the archive percentage from one job to the next, and pauses through
// the run's pauses, which it borrows.
class TDirectOutput : public TJobOutput {
public:
  explicit TDirectOutput(TFailurePauses& pauses) : Pauses_(pauses) {}
  void Write(const std::string& text) override;
  void WriteCarriedLine(uint8_t itemPercent, const std::string& name) override;
  void Flush() override;
  void Pause(int milliseconds) override;

  // The last archive percentage of the jobs so far (0 before the first).
  uint8_t CarriedPercent = 0;

private:
  TFailurePauses& Pauses_;
};
