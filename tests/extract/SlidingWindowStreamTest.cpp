/*
 * Checks a window that keeps recent output readable while it passes older bytes on to a target
 * stream. Apart from the failure test, which flushes by hand, each test writes a known pattern
 * through a window in an inner block, so that its destructor delivers what is left before the
 * target is compared. The recording target lists the size of each write and can simulate failing
 * seeks and writes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/extract/SlidingWindowStream.h"
#include "platform/Errors.h"
#include "platform/Streams.h"

namespace {

// A memory target that records the size of every write and can be made to fail.
class TRecordingStream : public TMemoryStream {
public:
  // The count is recorded before the outcome is decided, so failed writes are listed too. A short
  // write stores nothing and reports one byte less than asked.
  int32_t Write(const void* buffer, int32_t count) override {
    Writes.push_back(count);
    if (ShortWrites) return count > 0 ? count - 1 : 0;
    return TMemoryStream::Write(buffer, count);
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (SeekFails) return -1;
    return TMemoryStream::Seek(offset, origin);
  }
  std::vector<int32_t> Writes;
  bool ShortWrites = false;
  bool SeekFails = false;
};

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  // The i / 251 term keeps the pattern from repeating every 256 bytes, so a chunk put at the wrong
  // offset shows: byte 0 is 0, byte 8192 is 32.
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

// FAIL leaves only this helper, so the calling test goes on with its next check.
void ExpectMessage(const std::function<void()>& action, const std::string& text) {
  try {
    action();
    FAIL() << "no exception, expected " << text;
  } catch (const EBaseException& e) {
    EXPECT_EQ(e.Message(), text);
  }
}

TEST(SlidingWindow, FreeingWritesWholeChunksThenTheRest) {
  TRecordingStream target;
  const std::string data = Pattern(10000);
  {
    TabSlidingWindowStream window(&target);
    EXPECT_EQ(window.Write(data.data(), 10000), 10000);
    EXPECT_EQ(window.Size(), 10000);
    EXPECT_EQ(window.Position(), 10000);
  }
  EXPECT_EQ(target.AsString(), data);
  EXPECT_EQ(target.Writes, (std::vector<int32_t>{8192, 1808}));
}

TEST(SlidingWindow, ReadsBackInsideTheWindowLeaveTheOutputAlone) {
  TRecordingStream target;
  const std::string data = Pattern(10000);
  {
    TabSlidingWindowStream window(&target);
    window.WriteBuffer(data.data(), 10000);
    EXPECT_EQ(window.Seek(-4096, TSeekOrigin::soCurrent), 10000 - 4096);
    char b = 0;
    EXPECT_EQ(window.Read(&b, 1), 1);
    EXPECT_EQ(b, data[10000 - 4096]);
    EXPECT_EQ(window.Seek(0, TSeekOrigin::soEnd), 10000);
    EXPECT_EQ(window.Read(&b, 1), 0);  // nothing past the end
  }
  EXPECT_EQ(target.AsString(), data);
}

TEST(SlidingWindow, LongOutputSlidesAndStaysReadable) {
  TMemoryStream target(std::string("old content that is overwritten"));
  target.Seek(0, TSeekOrigin::soEnd);
  const std::string data = Pattern(200000);
  {
    TabSlidingWindowStream window(&target);
    EXPECT_EQ(target.Position(), 0);
    size_t at = 0;
    size_t step = 1;
    while (at < data.size()) {
      const size_t n = std::min(step, data.size() - at);
      window.WriteBuffer(data.data() + at, static_cast<int32_t>(n));
      at += n;
      // The steps run 1, 4, 13, 40 and on up to 47161. Some exceed the 32768 bytes that one Write
      // takes, so WriteBuffer has to go on until the rest is in.
      step = step * 3 % 50000 + 1;
      // Every byte from 32768 back is still there, across chunk borders.
      const int64_t back = std::min<int64_t>(static_cast<int64_t>(at), 32768);
      window.Seek(-back, TSeekOrigin::soEnd);
      std::string got(static_cast<size_t>(back), '\0');
      EXPECT_EQ(window.Read(got.data(), static_cast<int32_t>(back)), back);
      ASSERT_EQ(got, data.substr(at - static_cast<size_t>(back), static_cast<size_t>(back)));
    }
    // One write takes at most 32768 bytes.
    EXPECT_EQ(window.Write(data.data(), 40000), 32768);
  }
  EXPECT_EQ(target.AsString(), data + data.substr(0, 32768));
}

TEST(SlidingWindow, Failures) {
  TRecordingStream target;
  TabSlidingWindowStream window(&target);
  const std::string data = Pattern(50000);
  window.WriteBuffer(data.data(), 50000);
  // 50000 bytes: the window starts at 8192 * 2 = 16384 (chunks of 8 KiB slid out).
  EXPECT_EQ(window.Seek(16384, TSeekOrigin::soBeginning), 16384);
  ExpectMessage([&] { window.Seek(16383, TSeekOrigin::soBeginning); },
                "TabSlidingWindowStream.Seek: invalid new position");
  ExpectMessage([&] { window.Seek(1, TSeekOrigin::soEnd); },
                "TabSlidingWindowStream.Seek: invalid new position");
  ExpectMessage([&] { window.Seek(0, static_cast<TSeekOrigin>(7)); },
                "TabSlidingWindowStream.Seek: invalid origin");
  // The position is still short of the end after the refused seeks, and writing is accepted only
  // at the end.
  ExpectMessage([&] { window.Write("x", 1); },
                "TabSlidingWindowStream.Write: Not at end of stream");
  window.Seek(0, TSeekOrigin::soEnd);

  // A failed flush must not lose its bytes: after a failed seek and a short write, the flush with
  // both flags cleared still completes all 50000 bytes.
  target.SeekFails = true;
  ExpectMessage([&] { window.FlushWindow(); }, "TabSlidingWindowStream.bsWriteChunk: seek failed");
  target.SeekFails = false;
  target.ShortWrites = true;
  ExpectMessage([&] { window.FlushWindow(); }, "TabSlidingWindowStream.bsWriteChunk: write failed");
  target.ShortWrites = false;
  window.FlushWindow();
  EXPECT_EQ(target.AsString(), data);
}

}  // namespace
