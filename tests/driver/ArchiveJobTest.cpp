// The archive job on its own: what it does with an archive that came out of
// an archive with the same content, and where an archive unpacks.
#include "driver/ArchiveJob.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "driver/ShortPaths.h"
#include "engine/util/Messages.h"
#include "platform/Host.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ZipBuild.h"

namespace fs = std::filesystem;
using bwtest::ScratchDir;

namespace {

// Unpacks path as a nested archive whose ancestors have the given
// fingerprints; returns what the job wrote.
std::string UnpackNested(const std::string& path, std::vector<TContentFingerprint> ancestry) {
  InitMessages();
  TRunState state;
  state.UnpackNested = true;
  state.ArchiveQueue.Append(path);
  state.NestedAncestry[path] = std::move(ancestry);
  TDirectOutput output(state.Pauses);
  testing::internal::CaptureStdout();
  UnpackArchive(state, output, path);
  const std::string out = bwtest::TakeCapturedStdout();
  EXPECT_EQ(state.ArchiveQueue.Count(), 0);
  EXPECT_TRUE(state.NestedAncestry.empty());
  return out;
}

TEST(ArchiveJob, AnArchiveWithTheContentOfOneItCameOutOfIsNotUnpackedAgain) {
  ScratchDir dir;
  const std::string path = dir / "x.zip";
  bwtest::BuildZip(path, R"({"entries":[{"name":"x.txt","text":"x"}]})");
  TContentFingerprint own;
  ASSERT_TRUE(FingerprintOf(path, own));
  TContentFingerprint other = own;
  other.Hash ^= 1;

  EXPECT_EQ(UnpackNested(path, {other, own}),
            "  - EXCEPTION: " + path + "\r\n" + std::string(15, ' ') +
                "Same content as an archive it came out of - not unpacked again\r\n");
  EXPECT_FALSE(fs::exists(dir / "x"));

  // Ancestors with other content: unpacked as usual.
  UnpackNested(path, {other});
  EXPECT_EQ(bwtest::ReadFile(dir / "x/x.txt"), "x");
}

TEST(ArchiveJob, ANestedArchiveTooLongToQueueIsReported) {
  // The driver's paths hold at most ShortTextLimit() bytes (255 on Windows,
  // the path limit on Linux): a nested archive whose path is longer would
  // reach its job cut. Folders of 100-byte names bring the item's path to
  // the lengths wanted; the last folder keeps room for a temporary file.
  ScratchDir dir;
  const std::string target = dir / "o";
  const size_t limit = ShortTextLimit();
  struct Case {
    size_t length;  // of the nested archive's path
    bool queued;
  };
  const Case cases[] = {{limit - 1, true}, {limit, true}, {limit + 1, false}, {limit + 4, false}};
  std::string entries;
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    std::string name;
    const size_t leaf = 40;  // "n...n.zip"
    size_t length = target.size() + 1;
    while (c.length - length > leaf + 100) {
      name += std::string(99, 'd') + std::to_string(paths.size()) + "/";
      length += 101;
    }
    name += std::string(c.length - length - 4, 'n') + ".zip";
    paths.push_back(IncludeSlash(target) + Host::ToHostSeparators(name));
    ASSERT_EQ(paths.back().size(), c.length);
    entries += std::string(entries.empty() ? "" : ",") + R"({"name":")" + name + R"(","text":"not opened"})";
  }
  const std::string path = dir / "o.zip";
  bwtest::BuildZip(path, R"({"entries":[)" + entries + "]}");
  InitMessages();
  TRunState state;
  state.UnpackNested = true;
  state.ArchiveQueue.Append(path);
  state.FailurePause = 0;
  TDirectOutput output(state.Pauses);
  testing::internal::CaptureStdout();
  UnpackArchive(state, output, path);
  const std::string out = bwtest::TakeCapturedStdout();
  std::vector<std::string> queued;
  for (int i = 0; i < state.ArchiveQueue.Count(); ++i) queued.push_back(state.ArchiveQueue.Item(i));
  std::vector<std::string> expectedQueue;
  std::string expectedReports;
  for (size_t i = 0; i < paths.size(); ++i) {
    // Longer paths are past what Linux takes as one path: not looked at.
    if (cases[i].length < limit) {
      EXPECT_TRUE(fs::is_regular_file(paths[i])) << paths[i].size();
    }
    if (cases[i].queued)
      expectedQueue.push_back(paths[i]);
    else
      expectedReports += "  - EXCEPTION: " + paths[i] + "\r\n" + std::string(15, ' ') +
                         "Nested archive path is too long - not unpacked\r\n";
  }
  EXPECT_EQ(queued, expectedQueue);
  std::string reports;
  for (size_t at = out.find("  - EXCEPTION: "); at != std::string::npos; at = out.find("  - EXCEPTION: ", at + 1))
    reports += out.substr(at, out.find("\r\n", out.find("\r\n", at) + 2) + 2 - at);
  EXPECT_EQ(reports, expectedReports);
}

TEST(ArchiveJob, FingerprintsTellContentApart) {
  ScratchDir dir;
  bwtest::WriteFile(dir / "a", std::string(100000, 'a'));
  bwtest::WriteFile(dir / "b", std::string(99999, 'a') + 'b');
  bwtest::WriteFile(dir / "c", std::string(100000, 'a'));
  bwtest::WriteFile(dir / "short", std::string(99999, 'a'));
  TContentFingerprint a, b, c, shorter;
  ASSERT_TRUE(FingerprintOf(dir / "a", a) && FingerprintOf(dir / "b", b) && FingerprintOf(dir / "c", c) &&
              FingerprintOf(dir / "short", shorter));
  EXPECT_EQ(a, c);
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(a == shorter);
  EXPECT_EQ(a.Size, 100000);
  EXPECT_FALSE(FingerprintOf(dir / "missing", a));
}

TEST(TargetFolder, BesideTheArchiveNamedUpToTheFirstDot) {
  struct Case {
    const char* path;
    const char* folder;
  };
  const Case cases[] = {
      {"/in/report.2008.zip", "/in/report"}, {"/in/.zip", "/in/zip"},     {"/in/.hidden.zip", "/in/hidden"},
      {"/in/..x.y.zip", "/in/x"},            {"/in/a.zip", "/in/a"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TargetFolderOf(Host::ToHostSeparators(c.path)), Host::ToHostSeparators(c.folder)) << c.path;
  // The name is cut to 64 bytes; where names are UTF-8, never inside a
  // character (a two-byte letter that would end at byte 65 goes whole).
  const std::string a63(63, 'a');
  EXPECT_EQ(TargetFolderOf(Host::ToHostSeparators("/in/" + a63 + "bcd.zip")),
            Host::ToHostSeparators("/in/" + a63 + "b"));
  if (Host::NamesAreUtf8) {
    EXPECT_EQ(TargetFolderOf("/in/" + a63 + "\xC3\xA9.zip"), "/in/" + a63);
  }
}

}  // namespace
