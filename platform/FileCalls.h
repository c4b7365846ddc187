// The few calls on an open file that the file stream is built on, one
// implementation per host. Handles are small non-negative numbers; -1 is no
// handle. Used only inside the host layer.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Streams.h"

namespace FileCalls {

// Creates or truncates a file and opens it for reading and writing. Returns
// the handle, or -1 with reason set to the system's error text.
int Create(const std::string& name, std::string& reason);
// The reason given for a file that is not a regular file.
inline constexpr const char* NotARegularFileText = "Not a regular file (a FIFO, a device or a socket)";

// Opens an existing file with the access part of a TFileStream mode, never
// waiting for the file: a folder is refused, and on POSIX so is anything but
// a regular file that is opened only for reading (a FIFO, a device or a
// socket in place of an archive). regular tells whether it is a plain file,
// size is its size then. Returns the handle, or -1 with reason set.
int Open(const std::string& name, uint16_t mode, std::string& reason, bool& regular, int64_t& size);
void Close(int handle);
// Reads up to count bytes; the number read, 0 at the end, -1 on failure.
int32_t Read(int handle, void* buffer, int32_t count);
// Writes all count bytes. Returns 0, or when the file refuses some the
// system's error code (-1 when the system gave none).
int WriteAll(int handle, const void* buffer, int32_t count);
// Moves the file position; the new position or -1.
int64_t Seek(int handle, int64_t offset, TSeekOrigin origin);
// The file's size, or -1.
int64_t Size(int handle);
// Cuts or extends the file to size. Returns 0 or the system's error code.
int Truncate(int handle, int64_t size);

}  // namespace FileCalls
