/*
 * Reads a file that may continue in further parts, showing the caller one part at a time. Read and
 * Seek both change parts through MoveToPart, the one place that replaces PartStream after
 * construction and keeps PartOffset_ in step with it. Positions and sizes count within the open
 * part, not across the set. When opening a part throws, PartStream stays empty; Read and Size then
 * give 0 and Seek gives -1.
 */
#include "engine/zip/SplitStream.h"

#include <algorithm>

#include "engine/util/Exceptions.h"
#include "platform/Host.h"

namespace {

// An absolute host path.
bool IsFullHostPath(const std::string& name) { return Host::IsAbsolutePath(name); }

}  // namespace

TAbSpanStream::TAbSpanStream(const std::string& fileName, uint16_t mode, bool localMedia, int64_t threshold)
    : ImageName(fileName), PartOpenMode(mode), LocalMedia(localMedia), Threshold(threshold) {
  if (!IsFullHostPath(fileName)) throw EAbException("Full Path Required");
  Access = (mode == fmCreate || (mode & 0x0001) != 0) ? TAbSplitAccess::saWriting : TAbSplitAccess::saReading;
  PartStream = std::make_unique<TFileStream>(fileName, mode);
}

TAbSpanStream::~TAbSpanStream() = default;

bool TAbSpanStream::MoveToPart(int32_t step) {
  if (!ImageRequestHandler) return false;
  // Fixed media count images from 0, removable disks from 1: a step of +1 from disk 0 asks for
  // image 1 or image 2.
  const int32_t imageNumber = StartDisk + PartOffset_ + step + (LocalMedia ? 0 : 1);
  const std::string previousName = ImageName;
  ImageRequestHandler(this, imageNumber, ImageName, Cancelled);
  if (Cancelled) throw EAbUserAbort();
  // On fixed media a request that names the open part again means that the
  // set has no further part: the data ends here.
  if (LocalMedia && ImageName == previousName) return false;
  PartStream.reset();
  ++SpanNumber;
  PartOffset_ += step;
  ManagesParts = true;
  // The medium check: the part's drive must be known, or the part must be new.
  if (Host::FreeSpace(ImageName) < 0 && Host::FileExists(ImageName)) throw EAbFileNotFound();
  PartStream = std::make_unique<TFileStream>(ImageName, PartOpenMode);
  return true;
}

int32_t TAbSpanStream::Read(void* buffer, int32_t count) {
  if (!PartStream) return 0;
  if (IgnoreSpanning) return PartStream->Read(buffer, count);
  // A read never joins two parts: with 10 bytes left, a request for 30 returns 10, and the next
  // call moves on. Callers that need everything must loop.
  if (count > 0 && PartStream->Position() == PartStream->Size()) {
    if (!MoveToPart(+1)) return 0;
  }
  return PartStream ? PartStream->Read(buffer, count) : 0;
}

int32_t TAbSpanStream::Write(const void*, int32_t) { return 0; }

int64_t TAbSpanStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (!PartStream) return -1;
  if (Access == TAbSplitAccess::saWriting) return PartStream->Position();
  if (origin == TSeekOrigin::soBeginning && !IgnoreSpanning && PartOfOffsets) {
    const int32_t wanted = PartOfOffsets();
    if (wanted >= 0 && wanted != PartNumber()) MoveToPart(wanted - PartNumber());
    if (!PartStream) return -1;
  }
  int64_t size = PartStream->Size();
  int64_t target = offset;
  if (origin == TSeekOrigin::soCurrent) target = PartStream->Position() + offset;
  if (origin == TSeekOrigin::soEnd) target = size + offset;
  if (IgnoreSpanning) target = std::clamp<int64_t>(target, 0, size);
  // Outside the open part: continue in its neighbours.
  while (target > size) {
    // With an open part of 100 bytes, target 130 becomes 30 in the next one. Target 100 stays
    // here, at the end, and the next Read changes parts.
    target -= size;
    if (!MoveToPart(+1) || !PartStream) return -1;
    size = PartStream->Size();
  }
  while (target < 0) {
    // Going back, -20 before a part of 100 bytes becomes 80. Disk 0 has nothing in front of it.
    if (PartNumber() <= 0 || !MoveToPart(-1) || !PartStream) return -1;
    size = PartStream->Size();
    target += size;
  }
  return PartStream->Seek(target, TSeekOrigin::soBeginning);
}

int64_t TAbSpanStream::Size() { return PartStream ? PartStream->Size() : 0; }
