// POSIX implementation of the file calls that the file stream is built on.
#include "platform/FileCalls.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileCalls {

int Create(const std::string& name, std::string& reason) {
  const int handle = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (handle < 0) reason = std::strerror(errno);
  return handle;
}

int Open(const std::string& name, uint16_t mode, std::string& reason, bool& regular, int64_t& size) {
  int flags = O_RDONLY;
  switch (mode & 0x3) {
    case fmOpenWrite: flags = O_WRONLY; break;
    case fmOpenReadWrite: flags = O_RDWR; break;
    default: break;
  }
  // Opened without waiting: a FIFO would block the open until a writer comes
  // (for ever, when none does), and a device or a socket may never end. What
  // is opened only for reading is kept only when it is a regular file; it
  // then reads as usual.
  const int handle = ::open(name.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (handle < 0) {
    reason = std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(handle, &st) != 0) {
    reason = std::strerror(errno);
    ::close(handle);
    return -1;
  }
  if (S_ISDIR(st.st_mode) || (flags == O_RDONLY && !S_ISREG(st.st_mode))) {
    ::close(handle);
    reason = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : NotARegularFileText;
    return -1;
  }
  const int status = ::fcntl(handle, F_GETFL);
  if (status < 0 || ::fcntl(handle, F_SETFL, status & ~O_NONBLOCK) != 0) {
    reason = std::strerror(errno);
    ::close(handle);
    return -1;
  }
  regular = S_ISREG(st.st_mode);
  size = static_cast<int64_t>(st.st_size);
  return handle;
}

void Close(int handle) { ::close(handle); }

int32_t Read(int handle, void* buffer, int32_t count) {
  for (;;) {
    const ssize_t got = ::read(handle, buffer, static_cast<size_t>(count));
    if (got < 0 && errno == EINTR) continue;
    return static_cast<int32_t>(got);
  }
}

int WriteAll(int handle, const void* buffer, int32_t count) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(handle, in + done, static_cast<size_t>(count - done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return -1;
    done += static_cast<int32_t>(put);
  }
  return 0;
}

int64_t Seek(int handle, int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
  return static_cast<int64_t>(::lseek(handle, static_cast<off_t>(offset), whence));
}

int64_t Size(int handle) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int Truncate(int handle, int64_t size) { return ::ftruncate(handle, static_cast<off_t>(size)) == 0 ? 0 : errno; }

}  // namespace FileCalls
