// The temporary file an item is decoded into before it replaces its target:
// a file stream on a new file, made exclusively, opened for reading and
// writing. It lies in the target's own folder under a hidden name when that
// folder can hold it (then it is renamed over the target), otherwise in the
// temporary folder under a name beginning "VMS" (then it is copied). It owns
// its file handle and, when asked to, deletes its file when freed.
#pragma once

#include <string>

#include "platform/Host.h"
#include "platform/Streams.h"

class TAbTempFileStream : public TFileStream {
public:
  explicit TAbTempFileStream(bool deleteWhenFreed);
  // A new hidden file in folder; raises EFCreateError when the folder cannot
  // hold one.
  TAbTempFileStream(bool deleteWhenFreed, const std::string& folder);
  // The same, made relative to a folder held open; where the file system
  // allows, the file has no name (TempFileName is empty) until the folder
  // places it.
  TAbTempFileStream(bool deleteWhenFreed, const Host::HeldFolder& folder);
  // Hands the buffers to the kernel first when the file is kept (failures
  // cannot leave a destructor: call FlushBuffers first to see them), then
  // closes the file, deleting it when DeleteWhenFreed is set.
  ~TAbTempFileStream() override;

  // Hands every written byte to the kernel; raises EOSError on failure.
  void FlushBuffers();

  // Notes that the file has bytes an explicit FlushBuffers has not handed on.
  int32_t Write(const void* buffer, int32_t count) override;

  std::string TempFileName;
  bool DeleteWhenFreed;

private:
  struct TNamed {};
  bool FlushedSinceWrite_ = false;
  TAbTempFileStream(bool deleteWhenFreed, std::string name, TNamed);
  struct TOpened {
    int Handle;
    std::string Name;
  };
  TAbTempFileStream(bool deleteWhenFreed, TOpened opened);
};
