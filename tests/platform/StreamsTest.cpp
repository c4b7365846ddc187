// The file stream's buffer: whatever mix of reads, writes and seeks, the
// stream must behave as an unbuffered stream over the same bytes would, and a
// write that the file refuses must show.
#include "platform/Streams.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/Errors.h"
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

TEST(FileStream, ARefusedWriteShows) {
  // Every write to /dev/full fails with "no space left".
  TFileStream full("/dev/full", fmOpenWrite);
  const std::string block(1000, 'x');
  EXPECT_EQ(full.Write(block.data(), 1000), 1000);  // still in the buffer
  EXPECT_FALSE(full.FlushWrites());
  EXPECT_THROW(full.WriteBuffer(block.data(), 1000), EWriteError);
  TFileStream large("/dev/full", fmOpenWrite);
  const std::string big(TFileStream::BufferSize, 'y');
  EXPECT_THROW(large.WriteBuffer(big.data(), TFileStream::BufferSize), EWriteError);
}

}  // namespace
