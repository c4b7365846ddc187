#include "engine/extract/TempFileStream.h"

#include "engine/util/FileOps.h"
#include "platform/Errors.h"
#include "platform/Host.h"

namespace {

std::string NewTempName() {
  std::string name = CreateTempFileName(std::string(), true);
  if (name.empty()) throw EFCreateError("Cannot create a temporary file in " + Host::TempFolder());
  return name;
}

std::string NewHiddenName(const std::string& folder) {
  std::string name = Host::MakeTempFileName(folder, ".bwentry-", true);
  if (name.empty()) throw EFCreateError("Cannot create a temporary file in " + folder);
  return name;
}

}  // namespace

TAbTempFileStream::TAbTempFileStream(bool deleteWhenFreed)
    : TAbTempFileStream(deleteWhenFreed, NewTempName(), TNamed{}) {}

TAbTempFileStream::TAbTempFileStream(bool deleteWhenFreed, const std::string& folder)
    : TAbTempFileStream(deleteWhenFreed, NewHiddenName(folder), TNamed{}) {}

TAbTempFileStream::TAbTempFileStream(bool deleteWhenFreed, const Host::HeldFolder& folder)
    : TAbTempFileStream(deleteWhenFreed, [&folder] {
        TOpened opened;
        int error = 0;
        opened.Handle = folder.MakeTempFile(".bwentry-", opened.Name, error);
        if (opened.Handle < 0)
          throw EFCreateError("Cannot create a temporary file in " + folder.Path() + ". " + Host::ErrorText(error));
        return opened;
      }()) {}

TAbTempFileStream::TAbTempFileStream(bool deleteWhenFreed, TOpened opened)
    : TFileStream(opened.Handle, opened.Name), TempFileName(opened.Name), DeleteWhenFreed(deleteWhenFreed) {}

TAbTempFileStream::TAbTempFileStream(bool deleteWhenFreed, std::string name, TNamed) try
    : TFileStream(name, fmOpenReadWrite | fmShareExclusive), TempFileName(name), DeleteWhenFreed(deleteWhenFreed) {
} catch (...) {
  // The name was created as an empty file; do not leave it behind.
  Host::DeleteFile(name);
}

void TAbTempFileStream::FlushBuffers() {
  if (!FlushWrites()) throw EWriteError(WriteErrorCode());
  FlushFile(Handle());
  FlushedSinceWrite_ = true;
}

int32_t TAbTempFileStream::Write(const void* buffer, int32_t count) {
  FlushedSinceWrite_ = false;
  return TFileStream::Write(buffer, count);
}

TAbTempFileStream::~TAbTempFileStream() {
  if (!DeleteWhenFreed) {
    if (FlushedSinceWrite_) return;  // an explicit FlushBuffers handed everything on
    try {
      FlushBuffers();
    } catch (...) {
      // Reported by an explicit FlushBuffers before the stream is freed.
    }
  } else {
    // The handle is closed by the file stream right after this; the host
    // lets a file be removed while it is still open, with the same result.
    if (!TempFileName.empty()) Host::DeleteFile(TempFileName);
  }
}
