// The stream an entry is decoded through on its way to its destination: it
// passes every byte on and keeps the entry to the size its directory entry
// declares. A write that would take the output past that size raises
// EAbSizeMismatch before anything of it is written, so a decoder fed with
// crafted data (a few bytes that inflate to gigabytes) stops at once instead
// of filling the disk. It borrows the destination.
#pragma once

#include <cstdint>

#include "platform/Streams.h"

class TAbSizeLimitedStream : public TStream {
public:
  TAbSizeLimitedStream(TStream& destination, int64_t limit);

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  int WriteErrorCode() const override { return Destination_.WriteErrorCode(); }

  // The stream the bytes go to.
  TStream& Destination() const { return Destination_; }
  // The furthest position written, counted from where the stream stood when
  // this one was made.
  int64_t Written() const { return HighWater_ - Start_; }

private:
  TStream& Destination_;
  int64_t Start_;
  int64_t Limit_;      // the furthest position that may be written
  int64_t Position_;   // the destination's position, followed here
  int64_t HighWater_;
};
