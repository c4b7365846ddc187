// The file stream's buffer: whatever mix of reads, writes and seeks, the
// stream must behave as an unbuffered stream over the same bytes would, and a
// write that the file refuses must show, with the system's reason.
// Positions and sizes past 4 GiB reach the file whole; a memory stream
// refuses what its memory cannot hold.
#include "platform/Streams.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <random>

#include "platform/Errors.h"
#include "platform/Host.h"
#include "tests/support/TestPaths.h"

namespace {

TEST(FileStream, BufferedOperationsMatchAPlainStream) {
  bwtest::ScratchDir dir;
  std::mt19937 random(7);
  std::string seed(200000, '\0');
  for (char& c : seed) c = static_cast<char>(random());
  bwtest::WriteFile(dir / "f", seed);
  TFileStream file(dir / "f", fmOpenReadWrite);
  TMemoryStream model(seed);
  std::vector<uint8_t> a, b;
  // Small and large reads and writes (around the buffer size), seeks from
  // every origin inside and outside what is buffered.
  const int32_t sizes[] = {1, 3, 1024, 4096, 65535, 65536, 70000};
  for (int step = 0; step < 3000; ++step) {
    const int op = static_cast<int>(random() % 4);
    const int32_t count = sizes[random() % 7];
    if (op == 0) {
      a.assign(static_cast<size_t>(count), 0);
      b.assign(static_cast<size_t>(count), 0);
      ASSERT_EQ(file.Read(a.data(), count), model.Read(b.data(), count)) << step;
      ASSERT_EQ(a, b) << step;
    } else if (op == 1) {
      a.assign(static_cast<size_t>(count), static_cast<uint8_t>(step));
      ASSERT_EQ(file.Write(a.data(), count), model.Write(a.data(), count)) << step;
    } else if (op == 2) {
      const int64_t offset = static_cast<int64_t>(random() % 300000) - 50000;
      const auto origin = static_cast<TSeekOrigin>(random() % 3);
      const int64_t expected = model.Seek(offset, origin);
      if (expected < 0) continue;  // the memory stream refuses what a file may allow
      ASSERT_EQ(file.Seek(offset, origin), expected) << step;
    } else {
      ASSERT_EQ(file.Position(), model.Position()) << step;
      ASSERT_EQ(file.Size(), model.Size()) << step;
    }
  }
  ASSERT_TRUE(file.FlushWrites());
  EXPECT_EQ(bwtest::ReadFile(dir / "f"), model.AsString());
}

// The message of the EWriteError that write raises, or "" when none.
template <typename TWrite>
std::string WriteErrorText(TWrite write) {
  try {
    write();
  } catch (const EWriteError& e) {
    return e.Message();
  }
  return "";
}

TEST(FileStream, ARefusedWriteShowsWithTheSystemsReason) {
  // Every write to /dev/full fails with "no space left".
  TFileStream full("/dev/full", fmOpenWrite);
  const std::string block(1000, 'x');
  EXPECT_EQ(full.Write(block.data(), 1000), 1000);  // still in the buffer
  EXPECT_FALSE(full.FlushWrites());
  ASSERT_GT(full.WriteErrorCode(), 0);
  const std::string reported = "Stream write error. " + Host::ErrorText(full.WriteErrorCode());
  if constexpr (!Host::WindowsStylePaths) {
    EXPECT_EQ(full.WriteErrorCode(), ENOSPC);
  }
  // Each way a refusal shows: the next write, a write that goes straight
  // to the file, a size change after a refused flush.
  EXPECT_EQ(WriteErrorText([&] { full.WriteBuffer(block.data(), 1000); }), reported);
  TFileStream large("/dev/full", fmOpenWrite);
  const std::string big(TFileStream::BufferSize, 'y');
  EXPECT_EQ(WriteErrorText([&] { large.WriteBuffer(big.data(), TFileStream::BufferSize); }), reported);
  TFileStream resized("/dev/full", fmOpenWrite);
  resized.WriteBuffer(block.data(), 1000);
  EXPECT_EQ(WriteErrorText([&] { resized.SetSize(0); }), reported);
}

TEST(FileStream, PositionsPastFourGiB) {
  // A position cut to 32 bits would land on the zeros at `low`.
  bwtest::ScratchDir dir;
  const std::string path = dir / "large";
  const int64_t low = 12345;
  const int64_t far = (int64_t{1} << 32) + low;
  const int64_t size = far + 100;
  {
    TFileStream file(path, fmCreate);
    file.SetSize(size);  // sparse where the file system allows
    EXPECT_EQ(file.Size(), size);
    EXPECT_EQ(file.Seek(far, TSeekOrigin::soBeginning), far);
    file.WriteBuffer("past", 4);
    EXPECT_EQ(file.Position(), far + 4);
    ASSERT_TRUE(file.FlushWrites());
    EXPECT_EQ(file.Size(), size);
  }
  EXPECT_EQ(Host::GetFileSize(path), size);
  // Each seek starts from `low`, and each lands on the bytes written.
  const struct {
    const char* name;
    int64_t offset;
    TSeekOrigin origin;
  } cases[] = {
      {"from the start", far, TSeekOrigin::soBeginning},
      {"from the end", far - size, TSeekOrigin::soEnd},
      {"4 GiB on", far - low, TSeekOrigin::soCurrent},
  };
  TFileStream file(path, fmOpenRead | fmShareDenyNone);
  EXPECT_EQ(file.Size(), size);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char got[4] = {'x', 'x', 'x', 'x'};
    ASSERT_EQ(file.Seek(low, TSeekOrigin::soBeginning), low);
    file.ReadBuffer(got, 4);
    EXPECT_EQ(std::string(got, 4), std::string(4, '\0'));
    ASSERT_EQ(file.Seek(c.offset - (c.origin == TSeekOrigin::soCurrent ? 4 : 0), c.origin), far);
    file.ReadBuffer(got, 4);
    EXPECT_EQ(std::string(got, 4), "past");
  }
  // A seek that no position can name leaves the position where it was.
  EXPECT_EQ(file.Seek(std::numeric_limits<int64_t>::max(), TSeekOrigin::soCurrent), -1);
  EXPECT_EQ(file.Position(), far + 4);
}

TEST(MemoryStream, PositionsPastWhatMemoryHoldsAreRefused) {
  TMemoryStream stream(std::string("abc"));
  const int64_t top = std::numeric_limits<int64_t>::max();
  ASSERT_EQ(stream.Seek(top - 2, TSeekOrigin::soBeginning), top - 2);
  EXPECT_EQ(stream.Write("wxyz", 4), 0);
  // No system refused it: there is no reason to add.
  EXPECT_EQ(WriteErrorText([&] { stream.WriteBuffer("wxyz", 4); }), "Stream write error");
  EXPECT_EQ(stream.Seek(3, TSeekOrigin::soCurrent), -1);
  EXPECT_EQ(stream.Seek(top, TSeekOrigin::soEnd), -1);
  EXPECT_EQ(stream.AsString(), "abc");
}

}  // namespace
