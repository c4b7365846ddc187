/*
 * Checks that a temporary file stream creates an empty file in the temp folder, reads back what
 * was written, and on destruction keeps or deletes the file as its constructor argument says.
 */
#include "engine/extract/TempFileStream.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Host.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;

TEST(TempFileStream, NamedInTheTempFolderAndKeptOrDeleted) {
  std::string kept;
  {
    TAbTempFileStream temp(false);
    kept = temp.TempFileName;
    EXPECT_EQ(fs::path(kept).parent_path(), fs::path(Host::TempFolder()));
    EXPECT_EQ(fs::path(kept).filename().string().rfind("VMS", 0), 0u) << kept;
    EXPECT_EQ(temp.Size(), 0);  // created empty
    temp.WriteBuffer("written", 7);
    temp.SetPosition(0);
    char back[7];
    temp.ReadBuffer(back, 7);
    EXPECT_EQ(std::string(back, 7), "written");
    temp.FlushBuffers();
  }
  EXPECT_EQ(bwtest::ReadFile(kept), "written");
  // The stream was told to keep this file, so the test has to remove it.
  fs::remove(kept);

  std::string deleted;
  {
    TAbTempFileStream temp(true);
    deleted = temp.TempFileName;
    EXPECT_NE(deleted, kept);
    temp.WriteBuffer("gone", 4);
    EXPECT_TRUE(fs::exists(deleted));
  }
  EXPECT_FALSE(fs::exists(deleted));
}
