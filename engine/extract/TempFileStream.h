// The temporary file an item is decoded into before it is copied to its
// target: a file stream on a new file named "VMS..." in the temporary folder,
// opened for reading and writing. It owns its file handle and, when asked to,
// deletes its file when freed.
#pragma once

#include <string>

#include "platform/Streams.h"

class TAbTempFileStream : public TFileStream {
public:
  explicit TAbTempFileStream(bool deleteWhenFreed);
  // Hands the buffers to the kernel first when the file is kept (failures
  // cannot leave a destructor: call FlushBuffers first to see them), then
  // closes the file, deleting it when DeleteWhenFreed is set.
  ~TAbTempFileStream() override;

  // Hands every written byte to the kernel; raises EOSError on failure.
  void FlushBuffers();

  std::string TempFileName;
  bool DeleteWhenFreed;

private:
  TAbTempFileStream(bool deleteWhenFreed, std::string name);
};
