#include "engine/extract/SizeLimitedStream.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/util/Exceptions.h"

namespace {

// A destination that already holds a header of five bytes, standing after it:
// the limit counts from there.
TMemoryStream& AtItsEnd(TMemoryStream& stream) {
  stream.Seek(0, TSeekOrigin::soEnd);
  return stream;
}

struct Limited {
  explicit Limited(int64_t limit) : Destination(std::string("HEAD:")), Stream(AtItsEnd(Destination), limit) {}
  void Write(const std::string& bytes) { Stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size())); }
  TMemoryStream Destination;
  TAbSizeLimitedStream Stream;
};

}  // namespace

TEST(SizeLimitedStream, NothingPastTheLimitReachesTheDestination) {
  struct Case {
    const char* name;
    std::string first;     // written from the start
    int64_t seekTo;        // then a seek back to this position of the destination (-1: none)
    std::string second;    // then written from there
    bool refused;          // the second write is refused
    std::string expected;  // what the destination holds afterwards
  };
  const Case cases[] = {
      {"up to the limit", "0123456789", -1, "", false, "HEAD:0123456789"},
      {"one byte past", "012345678", -1, "9X", true, "HEAD:012345678"},
      {"one write past", "", -1, "0123456789X", true, "HEAD:"},
      {"rewritten after a seek back", "0123456789", 8, "abcdefg", false, "HEAD:012abcdefg"},
      {"past the limit after a seek back", "0123456789", 8, "abcdefgh", true, "HEAD:0123456789"},
      {"a seek back into the header", "01234", 2, "abcdefghijklmn", true, "HEAD:01234"},
      {"a seek forward past the limit", "01", 15, "x", true, "HEAD:01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Limited s(10);
    s.Write(c.first);
    if (c.seekTo >= 0) {
      ASSERT_EQ(s.Stream.Seek(c.seekTo, TSeekOrigin::soBeginning), c.seekTo);
    }
    if (c.refused) {
      EXPECT_THROW(s.Write(c.second), EAbSizeMismatch);
    } else {
      s.Write(c.second);
    }
    EXPECT_EQ(s.Destination.AsString(), c.expected);
    EXPECT_LE(s.Stream.Written(), 10);
  }
}

TEST(SizeLimitedStream, FollowsTheDestinationsPosition) {
  Limited s(10);
  s.Write("0123456789");
  EXPECT_EQ(s.Stream.Written(), 10);
  EXPECT_EQ(s.Stream.Position(), 15);
  // A read moves the position too: a write after it is held to the limit
  // from where the read left it.
  ASSERT_EQ(s.Stream.Seek(5, TSeekOrigin::soBeginning), 5);
  char got[4];
  ASSERT_EQ(s.Stream.Read(got, 4), 4);
  EXPECT_EQ(std::string(got, 4), "0123");
  s.Write("abcdef");
  EXPECT_THROW(s.Write("!"), EAbSizeMismatch);
  EXPECT_EQ(s.Destination.AsString(), "HEAD:0123abcdef");
}
