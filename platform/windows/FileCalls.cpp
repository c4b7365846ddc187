// Windows implementation of the file calls that the file stream is built on.
// Files are opened with CreateFileA and handed out as C runtime handles
// (_open_osfhandle), so that the rest of the system keeps one handle type.
#include "platform/FileCalls.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/Host.h"

namespace FileCalls {

namespace {

HANDLE SystemHandle(int handle) { return reinterpret_cast<HANDLE>(::_get_osfhandle(handle)); }

// Wraps a system handle; closes it and gives -1 when that fails.
int Wrap(HANDLE file, std::string& reason) {
  const int handle = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
  if (handle < 0) {
    ::CloseHandle(file);
    reason = Host::ErrorText(ERROR_TOO_MANY_OPEN_FILES);
  }
  return handle;
}

// Files are shared for reading, writing and deleting: a temporary file may
// be deleted while it is open, as on POSIX; the last close removes it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

int Create(const std::string& name, std::string& reason) {
  const HANDLE file = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    reason = Host::ErrorText(static_cast<int>(::GetLastError()));
    return -1;
  }
  return Wrap(file, reason);
}

int Open(const std::string& name, uint16_t mode, std::string& reason, bool& regular, int64_t& size) {
  DWORD access = GENERIC_READ;
  switch (mode & 0x3) {
    case fmOpenWrite: access = GENERIC_WRITE; break;
    case fmOpenReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    default: break;
  }
  const HANDLE file =
      ::CreateFileA(name.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    reason = Host::ErrorText(static_cast<int>(::GetLastError()));
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(file, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(file);
    reason = Host::ErrorText(ERROR_ACCESS_DENIED);
    return -1;
  }
  regular = ::GetFileType(file) == FILE_TYPE_DISK;
  size = (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return Wrap(file, reason);
}

void Close(int handle) { ::_close(handle); }

int32_t Read(int handle, void* buffer, int32_t count) {
  DWORD got = 0;
  if (!::ReadFile(SystemHandle(handle), buffer, static_cast<DWORD>(count), &got, nullptr)) {
    // A pipe whose writer has gone reads as its end.
    return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<int32_t>(got);
}

int WriteAll(int handle, const void* buffer, int32_t count) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    DWORD put = 0;
    if (!::WriteFile(SystemHandle(handle), in + done, static_cast<DWORD>(count - done), &put, nullptr))
      return static_cast<int>(::GetLastError());
    if (put == 0) return -1;
    done += static_cast<int32_t>(put);
  }
  return 0;
}

int64_t Seek(int handle, int64_t offset, TSeekOrigin origin) {
  const DWORD method = origin == TSeekOrigin::soBeginning ? FILE_BEGIN
                       : origin == TSeekOrigin::soCurrent ? FILE_CURRENT
                                                           : FILE_END;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER result;
  if (!::SetFilePointerEx(SystemHandle(handle), distance, &result, method)) return -1;
  return static_cast<int64_t>(result.QuadPart);
}

int64_t Size(int handle) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(SystemHandle(handle), &size)) return -1;
  return static_cast<int64_t>(size.QuadPart);
}

int Truncate(int handle, int64_t size) {
  const HANDLE file = SystemHandle(handle);
  LARGE_INTEGER here;
  LARGE_INTEGER zero{};
  if (!::SetFilePointerEx(file, zero, &here, FILE_CURRENT)) return static_cast<int>(::GetLastError());
  LARGE_INTEGER end;
  end.QuadPart = size;
  const bool done = ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
  const int error = done ? 0 : static_cast<int>(::GetLastError());
  ::SetFilePointerEx(file, here, nullptr, FILE_BEGIN);
  return error;
}

}  // namespace FileCalls
