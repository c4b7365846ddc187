// Opening files on POSIX never waits: what is opened only for reading must be
// a regular file.
#include "platform/FileCalls.h"

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/Errors.h"
#include "tests/support/TestPaths.h"

using bwtest::ScratchDir;

TEST(FileCalls, OnlyRegularFilesAreOpenedForReading) {
  ScratchDir dir;
  const std::string fifo = dir / "fifo.zip";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string socketPath = dir / "socket.zip";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  bwtest::WriteFile(dir / "plain.zip", "plain");

  // No writer ever opens the FIFO: an open that waited would never return.
  for (const std::string& name : {fifo, socketPath, std::string("/dev/zero"), std::string("/dev/null")}) {
    SCOPED_TRACE(name);
    std::string reason;
    bool regular = true;
    int64_t size = -1;
    EXPECT_EQ(FileCalls::Open(name, fmOpenRead | fmShareDenyNone, reason, regular, size), -1);
    // A socket cannot be opened at all; the others are refused for what they are.
    if (name != socketPath) {
      EXPECT_EQ(reason, FileCalls::NotARegularFileText);
    }
    EXPECT_THROW(TFileStream(name, fmOpenRead | fmShareDenyNone), EFOpenError);
  }
  ::close(listener);

  // A regular file is kept, its handle back to ordinary (blocking) reads.
  std::string reason;
  bool regular = false;
  int64_t size = -1;
  const int handle = FileCalls::Open(dir / "plain.zip", fmOpenRead | fmShareDenyNone, reason, regular, size);
  ASSERT_GE(handle, 0) << reason;
  EXPECT_TRUE(regular);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(::fcntl(handle, F_GETFL) & O_NONBLOCK, 0);
  char got[5];
  EXPECT_EQ(FileCalls::Read(handle, got, 5), 5);
  EXPECT_EQ(std::string(got, 5), "plain");
  FileCalls::Close(handle);
  // A device opened for writing is still taken: only reading asks for a file.
  EXPECT_NO_THROW(TFileStream("/dev/null", fmOpenWrite));
}
