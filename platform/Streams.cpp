#include "platform/Streams.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/Errors.h"
#include "platform/FileCalls.h"
#include "platform/Host.h"

namespace {

// The buffers of freed file streams, kept for the next ones: a run opens a
// file per entry, and would otherwise take the memory from the system and
// give it back each time.
class TBufferShelf {
public:
  std::unique_ptr<uint8_t[]> Take() {
    {
      std::lock_guard<std::mutex> lock(Mutex_);
      if (!Free_.empty()) {
        std::unique_ptr<uint8_t[]> buffer = std::move(Free_.back());
        Free_.pop_back();
        return buffer;
      }
    }
    return std::make_unique<uint8_t[]>(TFileStream::BufferSize);
  }
  void PutBack(std::unique_ptr<uint8_t[]> buffer) {
    std::lock_guard<std::mutex> lock(Mutex_);
    if (buffer && Free_.size() < kKept) Free_.push_back(std::move(buffer));
  }

private:
  static constexpr size_t kKept = 4;
  std::mutex Mutex_;
  std::vector<std::unique_ptr<uint8_t[]>> Free_;
};

TBufferShelf& Shelf() {
  static TBufferShelf* shelf = new TBufferShelf();  // outlives every stream, even static ones
  return *shelf;
}

}  // namespace

EWriteError::EWriteError(int errorCode) : EWriteError() {
  if (errorCode > 0) SetMessage(Message() + ". " + Host::ErrorText(errorCode));
}

int64_t TStream::Size() {
  const int64_t here = Seek(0, TSeekOrigin::soCurrent);
  const int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(here, TSeekOrigin::soBeginning);
  return end;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const int32_t got = Read(out + done, count - done);
    if (got <= 0) throw EReadError();
    done += got;
  }
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const int32_t put = Write(in + done, count - done);
    if (put <= 0) throw EWriteError(WriteErrorCode());
    done += put;
  }
}

// ---------------------------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : FileName_(fileName) {
  if (mode == fmCreate) {
    std::string reason;
    Handle_ = FileCalls::Create(fileName, reason);
    if (Handle_ < 0) throw EFCreateError("Cannot create file \"" + fileName + "\". " + reason);
    return;
  }
  std::string reason;
  bool regular = false;
  int64_t size = 0;
  Handle_ = FileCalls::Open(fileName, mode, reason, regular, size);
  if (Handle_ < 0) throw EFOpenError("Cannot open file \"" + fileName + "\". " + reason);
  if ((mode & 0x3) == fmOpenRead && regular) ReadOnlySize_ = size;
}

TFileStream::TFileStream(int handle, const std::string& fileName) : FileName_(fileName), Handle_(handle) {}

TFileStream::~TFileStream() {
  if (Handle_ >= 0) {
    FlushWrites();  // a failure here cannot be reported: callers that care flush first
    FileCalls::Close(Handle_);
  }
  Shelf().PutBack(std::move(Buffer_));
}

int32_t TFileStream::ReadDirect(uint8_t* out, int32_t count) {
  int32_t done = 0;
  // A regular file only reads short at its end.
  while (done < count) {
    const int32_t got = FileCalls::Read(Handle_, out + done, count - done);
    if (got <= 0) break;
    done += got;
  }
  return done;
}

int TFileStream::WriteDirect(const uint8_t* in, int32_t count) {
  const int error = FileCalls::WriteAll(Handle_, in, count);
  if (error != 0) WriteErrorCode_ = std::max(error, 0);
  return error;
}

bool TFileStream::FlushWrites() {
  if (!Writing_) return !WriteFailed_;
  if (WriteDirect(Buffer_.get(), BufferFill_) == 0) {
    BufferStart_ += BufferFill_;
  } else {
    // The handle stands after the bytes the file took; the stream goes on
    // from there.
    WriteFailed_ = true;
    BufferStart_ = FileCalls::Seek(Handle_, 0, TSeekOrigin::soCurrent);
  }
  BufferFill_ = 0;
  BufferIndex_ = 0;
  Writing_ = false;
  return !WriteFailed_;
}

void TFileStream::DropReadBuffer() {
  if (Writing_ || BufferFill_ == 0) return;
  const int64_t position = BufferStart_ + BufferIndex_;
  FileCalls::Seek(Handle_, position, TSeekOrigin::soBeginning);
  BufferStart_ = position;
  BufferFill_ = 0;
  BufferIndex_ = 0;
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (Writing_ && !FlushWrites()) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    if (BufferIndex_ < BufferFill_) {
      const int32_t n = std::min(count - done, BufferFill_ - BufferIndex_);
      std::memcpy(out + done, Buffer_.get() + BufferIndex_, static_cast<size_t>(n));
      BufferIndex_ += n;
      done += n;
      continue;
    }
    // The buffer is used up: the handle stands at its end.
    BufferStart_ += BufferFill_;
    BufferFill_ = 0;
    BufferIndex_ = 0;
    if (count - done >= BufferSize) {  // a large read goes straight to the caller
      const int32_t got = ReadDirect(out + done, count - done);
      BufferStart_ += got;
      done += got;
      break;
    }
    if (!Buffer_) Buffer_ = Shelf().Take();
    BufferFill_ = ReadDirect(Buffer_.get(), BufferSize);
    if (BufferFill_ == 0) break;
  }
  return done;
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
  if (count <= 0 || WriteFailed_) return 0;
  DropReadBuffer();
  const auto* in = static_cast<const uint8_t*>(buffer);
  if (!Writing_) {
    Writing_ = true;
    BufferFill_ = 0;
    BufferIndex_ = 0;
  }
  if (count >= BufferSize) {  // a large write goes straight to the file
    if (!FlushWrites()) return 0;
    if (WriteDirect(in, count) != 0) {
      WriteFailed_ = true;
      BufferStart_ = FileCalls::Seek(Handle_, 0, TSeekOrigin::soCurrent);
      return 0;
    }
    BufferStart_ += count;
    return count;
  }
  if (BufferFill_ + count > BufferSize) {
    if (!FlushWrites()) return 0;
    Writing_ = true;
  }
  if (!Buffer_) Buffer_ = Shelf().Take();
  std::memcpy(Buffer_.get() + BufferFill_, in, static_cast<size_t>(count));
  BufferFill_ += count;
  BufferIndex_ = BufferFill_;
  return count;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t here = BufferStart_ + BufferIndex_;
  if (origin == TSeekOrigin::soCurrent && offset == 0) return here;
  // A seek from here is made one from the start; one that no position can
  // name is refused.
  int64_t where = offset;
  if (origin == TSeekOrigin::soCurrent && __builtin_add_overflow(here, offset, &where)) return -1;
  if (!Writing_ && origin != TSeekOrigin::soEnd) {
    // Inside the bytes buffered for reading: no call at all.
    if (where >= BufferStart_ && where <= BufferStart_ + BufferFill_) {
      BufferIndex_ = static_cast<int32_t>(where - BufferStart_);
      return where;
    }
  }
  if (Writing_ && !FlushWrites()) return -1;
  const TSeekOrigin from = origin == TSeekOrigin::soEnd ? TSeekOrigin::soEnd : TSeekOrigin::soBeginning;
  const int64_t result = FileCalls::Seek(Handle_, where, from);
  if (result < 0) {
    // The position stays as it was.
    FileCalls::Seek(Handle_, here, TSeekOrigin::soBeginning);
    BufferStart_ = here;
    BufferFill_ = 0;
    BufferIndex_ = 0;
    return -1;
  }
  BufferStart_ = result;
  BufferFill_ = 0;
  BufferIndex_ = 0;
  return BufferStart_;
}

int64_t TFileStream::Size() {
  // A file opened only for reading does not change size through us; its
  // size is asked for before every read of a split stream.
  if (ReadOnlySize_ >= 0) return ReadOnlySize_;
  if (Writing_) FlushWrites();
  const int64_t size = FileCalls::Size(Handle_);
  return size >= 0 ? size : TStream::Size();
}

void TFileStream::SetSize(int64_t newSize) {
  if (Writing_ && !FlushWrites()) throw EWriteError(WriteErrorCode_);
  DropReadBuffer();
  if (const int error = FileCalls::Truncate(Handle_, newSize)) throw EWriteError(error);
}

// ---------------------------------------------------------------------------

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || Position_ >= Size()) return 0;
  const int64_t n = std::min<int64_t>(count, Size() - Position_);
  std::memcpy(buffer, Data_.data() + Position_, static_cast<size_t>(n));
  Position_ += n;
  return static_cast<int32_t>(n);
}

namespace {

// The largest size a memory stream can take: what its block can hold, which
// on a 32-bit host is far less than a position can name.
int64_t MemoryLimit(const std::vector<uint8_t>& data) {
  return static_cast<int64_t>(std::min<uint64_t>(data.max_size(), INT64_MAX));
}

}  // namespace

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // Nothing is written where the block cannot reach.
  if (Position_ > MemoryLimit(Data_) - count) return 0;
  const int64_t end = Position_ + count;
  if (end > Size()) Data_.resize(static_cast<size_t>(end));
  std::memcpy(Data_.data() + Position_, buffer, static_cast<size_t>(count));
  Position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target = offset;
  if (origin == TSeekOrigin::soCurrent && __builtin_add_overflow(Position_, offset, &target)) return -1;
  if (origin == TSeekOrigin::soEnd && __builtin_add_overflow(Size(), offset, &target)) return -1;
  if (target < 0) return -1;
  Position_ = target;
  return Position_;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize > MemoryLimit(Data_)) throw EWriteError();
  Data_.resize(static_cast<size_t>(std::max<int64_t>(newSize, 0)));
  if (Position_ > newSize) Position_ = newSize;
}
