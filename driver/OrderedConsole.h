// The console of a run with several workers. Every job has a place in the
// order a one-worker run would unpack them; the job at the head writes live,
// the text of the jobs behind it is kept in memory and written, pauses
// included, when their turn comes. A thread of its own does the writing and
// the pausing, so that the head never waits for the console. A job behind
// the head that keeps its share of text waits until its turn comes, so
// that what is kept stays bounded however much the jobs write.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver/JobOutput.h"

class TOrderedConsole {
public:
  // afterJob is called on the console's thread once a job's text is all
  // written, in order; it gets the job's number. The jobs' pauses are taken
  // through pauses, which the console borrows. A job behind the head that
  // keeps jobShare bytes or more waits in its next write until it is the
  // head (0: no job waits).
  TOrderedConsole(std::function<void(uint64_t job)> afterJob, TFailurePauses& pauses, size_t jobShare = 0);
  // Whether the console's thread runs: false when the system did not start
  // it, and then nothing may be written through this console.
  bool Running() const { return Thread_.joinable(); }
  ~TOrderedConsole();
  TOrderedConsole(const TOrderedConsole&) = delete;
  TOrderedConsole& operator=(const TOrderedConsole&) = delete;

  // The output of a job that is not yet written; jobs are numbered 0, 1, ...
  // in the order their text goes out. Valid until Finish.
  TJobOutput& OutputOf(uint64_t job);
  // The job wrote everything; lastPercent is its last archive percentage,
  // when it drew one.
  void Finish(uint64_t job, std::optional<uint8_t> lastPercent);
  // Bytes kept for jobs whose turn has not come.
  size_t KeptBytes() const;
  // The archive percentage the jobs written so far ended on.
  uint8_t CarriedPercent() const;
  // Waits until the text of every job asked for is written, then ends the
  // console's thread. A run that stops on an error drops what is not written.
  void Close(bool drain = true);
  // The run stops on an error: nothing more is written, and no job waits
  // for its turn any longer.
  void Drop();

private:
  struct TPiece {
    enum TKind : uint8_t { Text, CarriedLine, Pause } Kind;
    uint8_t ItemPercent = 0;
    int Milliseconds = 0;
    std::string Data;  // the text, or the name of a carried line
  };
  class TSlotOutput;
  struct TSlot;

  void Append(TSlot& slot, TPiece piece);
  // The job's slot, made when first asked for; the lock is held.
  TSlot& SlotOf(uint64_t job);
  void Run();

  std::function<void(uint64_t)> AfterJob_;
  TFailurePauses& Pauses_;
  mutable std::mutex Mutex_;
  std::condition_variable Changed_;
  // The head moved on: jobs waiting for their turn look again.
  std::condition_variable HeadMoved_;
  const size_t JobShare_;
  std::deque<std::unique_ptr<TSlot>> Slots_;  // from the head on
  uint64_t HeadJob_ = 0;
  size_t KeptBytes_ = 0;
  uint8_t CarriedPercent_ = 0;
  bool Closing_ = false;
  bool Dropping_ = false;
  std::thread Thread_;
};
