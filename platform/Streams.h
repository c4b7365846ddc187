// The host layer's stream interface and its two plain implementations: a
// stream over an operating-system file and a stream over memory. Every engine
// stream derives from TStream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// Open modes of TFileStream, as 16-bit values: an access part (read, write,
// read-write) combined with a sharing part, or fmCreate on its own. Sharing is
// advisory on POSIX hosts and is not enforced.
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyNone = 0x0040;
constexpr uint16_t fmCreate = 0xFFFF;

// A readable, writable, seekable sequence of bytes. Read and Write return the
// number of bytes moved, which may be fewer than asked for; ReadBuffer and
// WriteBuffer insist on the whole count. Seek returns the new position, or -1
// when the underlying object cannot seek there.
class TStream {
public:
  virtual ~TStream() = default;

  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  // The size of the stream; the default seeks to the end and back.
  virtual int64_t Size();

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

  // Reads exactly count bytes or raises EReadError ("Stream read error").
  void ReadBuffer(void* buffer, int32_t count);
  // Writes exactly count bytes or raises EWriteError ("Stream write error",
  // with the system's text of WriteErrorCode when there is one).
  void WriteBuffer(const void* buffer, int32_t count);

  // Why the file under this stream refused a write: the system's error
  // code, or 0 when no write was refused or the refusal had no system cause.
  // A stream that writes into another one asks that one.
  virtual int WriteErrorCode() const { return 0; }
};

// A stream over a file of the host. Raises EFOpenError or EFCreateError when
// the file cannot be opened or created.
//
// Reads and writes go through one buffer of BufferSize bytes, so that the
// small reads of record fields and the 1 KiB blocks of a stored copy cost a
// system call per buffer, not per call; a seek that stays inside the bytes
// buffered for reading costs none. Written bytes reach the file when the
// buffer fills, before any read, seek elsewhere or size change, on
// FlushWrites, and when the stream is freed. A write that the file refuses
// shows as a short Write (or a false FlushWrites), so WriteBuffer raises
// EWriteError; WriteErrorCode then tells the system's reason.
class TFileStream : public TStream {
public:
  static constexpr int32_t BufferSize = 1 << 16;

  TFileStream(const std::string& fileName, uint16_t mode);
  // Takes over a handle opened for reading and writing; fileName is what it
  // is known by.
  TFileStream(int handle, const std::string& fileName);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;

  // Cuts or extends the file to the given size.
  void SetSize(int64_t newSize);
  // Hands the buffered written bytes to the file; false when it refuses them.
  bool FlushWrites();
  int WriteErrorCode() const override { return WriteErrorCode_; }

  const std::string& FileName() const { return FileName_; }
  // The operating-system handle; valid for the life of the stream. Bytes
  // still in the buffer are not in the file yet: FlushWrites first.
  int Handle() const { return Handle_; }

private:
  // Forgets the bytes buffered for reading and puts the handle where the
  // stream stands.
  void DropReadBuffer();
  int32_t ReadDirect(uint8_t* out, int32_t count);
  // 0, or the system's error code (-1: none) when the file refuses bytes.
  int WriteDirect(const uint8_t* in, int32_t count);

  std::string FileName_;
  int Handle_ = -1;
  std::unique_ptr<uint8_t[]> Buffer_;
  int64_t BufferStart_ = 0;  // the file position of Buffer_[0]
  int32_t BufferFill_ = 0;   // bytes in the buffer (read or written)
  int32_t BufferIndex_ = 0;  // the stream's position, as an index into the buffer
  bool Writing_ = false;     // the buffer holds bytes to write, not bytes read
  bool WriteFailed_ = false; // the file refused written bytes; later writes fail too
  int WriteErrorCode_ = 0;   // the system's reason, when it gave one
  int64_t ReadOnlySize_ = -1;  // the size of a regular file opened only for reading
};

// A stream over a growable block of memory that it owns.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : Data_(std::move(bytes)) {}
  explicit TMemoryStream(const std::string& bytes) : Data_(bytes.begin(), bytes.end()) {}

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(Data_.size()); }

  void SetSize(int64_t newSize);
  void Clear() { Data_.clear(); Position_ = 0; }
  const std::vector<uint8_t>& Bytes() const { return Data_; }
  std::string AsString() const { return std::string(Data_.begin(), Data_.end()); }

private:
  std::vector<uint8_t> Data_;
  int64_t Position_ = 0;
};
