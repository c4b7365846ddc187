#include "driver/OrderedConsole.h"

#include "driver/BrokenInvariant.h"
#include "driver/ConsoleText.h"

#include <system_error>
#include "platform/Host.h"

struct TOrderedConsole::TSlot {
  uint64_t Job = 0;
  std::vector<TPiece> Pieces;
  size_t Bytes = 0;  // the text of Pieces
  bool Started = false;  // its job asked for its output: it runs, or ran
  bool Finished = false;
  std::optional<uint8_t> LastPercent;
  std::unique_ptr<TSlotOutput> Output;
};

class TOrderedConsole::TSlotOutput : public TJobOutput {
public:
  TSlotOutput(TOrderedConsole& console, TSlot& slot) : Console_(console), Slot_(slot) {}
  void Write(const std::string& text) override { Console_.Append(Slot_, {TPiece::Text, 0, 0, text}); }
  void WriteCarriedLine(uint8_t itemPercent, const std::string& name) override {
    Console_.Append(Slot_, {TPiece::CarriedLine, itemPercent, 0, name});
  }
  void Flush() override {
    std::lock_guard<std::mutex> lock(Console_.Mutex_);
    if (Slot_.Job == Console_.HeadJob_) Console_.Changed_.notify_all();
  }
  void Pause(int milliseconds) override { Console_.Append(Slot_, {TPiece::Pause, 0, milliseconds, std::string()}); }

private:
  TOrderedConsole& Console_;
  TSlot& Slot_;
};

TOrderedConsole::TOrderedConsole(std::function<void(uint64_t job)> afterJob, TFailurePauses& pauses, size_t jobShare)
    : AfterJob_(std::move(afterJob)), Pauses_(pauses), JobShare_(jobShare) {
  try {
    Thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // Running() says so; the run then goes on without this console.
  }
}

TOrderedConsole::~TOrderedConsole() { Close(); }

TOrderedConsole::TSlot& TOrderedConsole::SlotOf(uint64_t job) {
  // A job whose text is written has no slot any more; one far ahead of the
  // head was never handed out.
  if (job < HeadJob_)
    BrokenInvariant("console slot of job " + std::to_string(job) + " asked for after its text was written");
  if (job - HeadJob_ > (uint64_t{1} << 32))
    BrokenInvariant("console slot of job " + std::to_string(job) + " asked for far past the head");
  const size_t at = static_cast<size_t>(job - HeadJob_);
  while (Slots_.size() <= at) {
    auto slot = std::make_unique<TSlot>();
    slot->Job = HeadJob_ + Slots_.size();
    slot->Output = std::make_unique<TSlotOutput>(*this, *slot);
    Slots_.push_back(std::move(slot));
  }
  return *Slots_[at];
}

TJobOutput& TOrderedConsole::OutputOf(uint64_t job) {
  std::lock_guard<std::mutex> lock(Mutex_);
  TSlot& slot = SlotOf(job);
  slot.Started = true;
  return *slot.Output;
}

void TOrderedConsole::Finish(uint64_t job, std::optional<uint8_t> lastPercent) {
  std::lock_guard<std::mutex> lock(Mutex_);
  TSlot& slot = SlotOf(job);
  slot.Finished = true;
  slot.Started = true;
  slot.LastPercent = lastPercent;
  if (job == HeadJob_) Changed_.notify_all();
}

uint8_t TOrderedConsole::CarriedPercent() const {
  std::lock_guard<std::mutex> lock(Mutex_);
  return CarriedPercent_;
}

size_t TOrderedConsole::KeptBytes() const {
  std::lock_guard<std::mutex> lock(Mutex_);
  return KeptBytes_;
}

void TOrderedConsole::Close(bool drain) {
  {
    std::lock_guard<std::mutex> lock(Mutex_);
    Closing_ = true;
    if (!drain) Dropping_ = true;
    Changed_.notify_all();
    HeadMoved_.notify_all();
  }
  if (Thread_.joinable()) Thread_.join();
}

void TOrderedConsole::Drop() {
  std::lock_guard<std::mutex> lock(Mutex_);
  Closing_ = true;
  Dropping_ = true;
  Changed_.notify_all();
  HeadMoved_.notify_all();
}

void TOrderedConsole::Append(TSlot& slot, TPiece piece) {
  std::unique_lock<std::mutex> lock(Mutex_);
  // A job behind the head that keeps its share waits for its turn. The head
  // never waits, and its text goes out, so a head that runs always moves
  // on; while the head has not started (no worker was free for it), nobody
  // waits, so that the jobs that hold the workers end and free one.
  const auto mustWait = [this, &slot] {
    return JobShare_ > 0 && slot.Job != HeadJob_ && slot.Bytes >= JobShare_ && !Dropping_ && !Slots_.empty() &&
           Slots_.front()->Started;
  };
  while (mustWait()) HeadMoved_.wait(lock);
  KeptBytes_ += piece.Data.size();
  slot.Bytes += piece.Data.size();
  // Text after text joins it: a job writes a few bytes at a time.
  if (piece.Kind == TPiece::Text && !slot.Pieces.empty() && slot.Pieces.back().Kind == TPiece::Text)
    slot.Pieces.back().Data += piece.Data;
  else
    slot.Pieces.push_back(std::move(piece));
  // The head's pauses go out at once; its text with the next flush.
  if (slot.Job == HeadJob_ && slot.Pieces.back().Kind == TPiece::Pause) Changed_.notify_all();
}

void TOrderedConsole::Run() {
  std::unique_lock<std::mutex> lock(Mutex_);
  for (;;) {
    Changed_.wait(lock, [this] {
      if (Slots_.empty() || Dropping_) return Closing_;
      const TSlot& head = *Slots_.front();
      return head.Finished || !head.Pieces.empty();
    });
    if (Slots_.empty() || Dropping_) return;
    TSlot& head = *Slots_.front();
    std::vector<TPiece> pieces = std::move(head.Pieces);
    head.Pieces.clear();
    head.Bytes = 0;
    for (const TPiece& piece : pieces) KeptBytes_ -= piece.Data.size();
    // Nothing is added to a finished job's text.
    const bool finished = head.Finished;
    const uint8_t carried = CarriedPercent_;
    lock.unlock();
    for (const TPiece& piece : pieces) {
      switch (piece.Kind) {
        case TPiece::Text:
          Host::WriteOut(piece.Data);
          break;
        case TPiece::CarriedLine:
          Host::WriteOut(FormatProgressLine(piece.ItemPercent, carried, piece.Data));
          break;
        case TPiece::Pause:
          Pauses_.Take(piece.Milliseconds);
          break;
      }
    }
    Host::FlushOut();
    lock.lock();
    if (!finished) continue;
    const uint64_t job = head.Job;
    if (head.LastPercent) CarriedPercent_ = *head.LastPercent;
    Slots_.pop_front();
    ++HeadJob_;
    HeadMoved_.notify_all();
    lock.unlock();
    AfterJob_(job);
    lock.lock();
  }
}
