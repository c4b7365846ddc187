// The stream through which a ZIP archive reads its file. For an ordinary
// archive it is a file stream on that one file; for a split set it presents
// the part that is open now and, while reading, moves on to the next part by
// itself when the open part is used up.
//
// The part contract. The stream asks for another part only through
// ImageRequestHandler, with itself as Sender and the image number of the
// wanted part: the next one when a read runs off the end of the open part,
// or the one that PartOfOffsets names when a seek from the beginning is made
// while another part is open. The handler (the ZIP archive that owns this
// stream) answers with that part's file name in ImageName, or sets Abort;
// a name equal to the open part's means that the set has no such part. The
// stream itself then closes the open part and opens the named file: it owns
// the file stream of the open part (PartStream), and nothing else. The
// archive owns the split stream, and replaces it as a whole when it opens a
// part on its own (TAbZipArchive::OpenPart).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Object.h"
#include "platform/Streams.h"

enum class TAbSplitAccess { saReading, saWriting };

class TAbSpanStream : public TStream, public TObject {
public:
  // Asks for another part: image number, in/out the part's file name, abort.
  using TImageRequestHandler =
      std::function<void(TObject* Sender, int32_t ImageNumber, std::string& ImageName, bool& Abort)>;
  // Progress of writing (not used on the reading side).
  using TProgressHandler = std::function<void(uint8_t Progress, bool& Abort)>;

  // fileName must be an absolute host path, otherwise EAbException "Full
  // Path Required". The part is opened with mode (EFOpenError when it cannot be).
  TAbSpanStream(const std::string& fileName, uint16_t mode, bool localMedia, int64_t threshold);
  ~TAbSpanStream() override;
  TAbSpanStream(const TAbSpanStream&) = delete;
  TAbSpanStream& operator=(const TAbSpanStream&) = delete;

  int32_t Read(void* buffer, int32_t count) override;
  // The writing side is not built: writes deliver nothing.
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // The size of the open part.
  int64_t Size() override;

  // Fields that reading uses, in order.
  std::unique_ptr<TFileStream> PartStream;
  std::string ImageName;
  uint16_t PartOpenMode = 0;
  TAbSplitAccess Access = TAbSplitAccess::saReading;
  bool LocalMedia = true;
  int32_t SpanNumber = 0;
  bool IgnoreSpanning = false;
  bool Cancelled = false;
  bool ManagesParts = false;
  TImageRequestHandler ImageRequestHandler;
  TProgressHandler ProgressHandler;
  int64_t Threshold = 0;
  // The disk number (0 for the first part) of the part this stream was
  // created on; the archive sets it once it knows. Part requests are made for
  // the disk that follows (or precedes) the open one.
  int32_t StartDisk = 0;

  // When set, gives the disk number (or -1 for none) that offsets counted
  // from the beginning refer to: a seek from the beginning first brings that
  // part in. So a reader that skipped the rest of an entry, or is told to go
  // back, never lands in another part at the same offset.
  std::function<int32_t()> PartOfOffsets;

  // The disk number of the part that is open now.
  int32_t PartNumber() const { return StartDisk + PartOffset_; }

private:
  // Closes the open part and opens its neighbour (step +1 or -1) under the
  // name the handler gives; false when there is no handler.
  bool MoveToPart(int32_t step);

  int32_t PartOffset_ = 0;
};
