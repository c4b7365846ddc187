// The folder scan, the queue, and the main loop with a recording job.
#include "driver/BatchRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/Errors.h"
#include "tests/support/ProgramText.h"
#include "platform/Host.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;
using bwtest::kBanner;
using bwtest::kUsage;
using bwtest::ScratchDir;

namespace {

// Writes a file, making its folders first.
void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  bwtest::WriteFile(path, bytes);
}

// Takes the text after the last dot and compares it in capitals, so ".zip" and "f.tar.zip" match,
// while "d.zip.bak" yields "BAK" and "zip", having no dot, fails.
bool IsZipName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  // toupper is undefined for negative values other than EOF, so a byte above 0x7F has to pass
  // through unsigned char where char is signed.
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == "ZIP";
}

// What the scan should queue, worked out with the standard library's own
// listing (the same file-system order), depth first, links to folders skipped.
void ExpectedScan(const std::string& folder, bool walk, std::vector<std::string>& out) {
  // The iterator's order is unspecified, so the tests compare the queue with this same listing
  // rather than with a fixed order.
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // A separator is added only when the folder does not end in one, so "root" and "root/" give
    // the same paths. The folder must not be empty, because back() needs a last character.
    const std::string path =
        folder + (Host::IsPathSeparator(folder.back()) ? "" : std::string(1, Host::PathSeparator)) + name;
    if (entry.is_directory()) {
      // is_directory follows links, so a linked folder lands in this branch too and needs the
      // is_symlink check to be skipped. A folder named like an archive, such as g.zip, is walked
      // here and never queued itself.
      if (walk && !entry.is_symlink()) ExpectedScan(path, walk, out);
    } else if (IsZipName(name)) {
      // A link to a file reaches this branch as well and is listed under the link's own path, not
      // its target's.
      out.push_back(path);
    }
  }
}

std::vector<std::string> QueueOf(const TRunState& state) {
  std::vector<std::string> items;
  for (int i = 0; i < state.ArchiveQueue.Count(); ++i) items.push_back(state.ArchiveQueue.Item(i));
  return items;
}

// Removes the first match only, so a duplicate further back stays queued. A path that is not there
// is ignored, since Delete(-1) would throw.
void RemoveFromQueue(TRunState& state, const std::string& path) {
  const int index = state.ArchiveQueue.IndexOf(path);
  if (index >= 0) state.ArchiveQueue.Delete(index);
}

// A tree with every kind of name the scan must tell apart.
void BuildTree(const ScratchDir& dir) {
  // Five of these names count as archives: a.ZIP, b.Zip, c.zip, .zip and f.tar.zip. The other
  // three differ in the last extension or have no dot.
  for (const char* name : {"a.ZIP", "b.Zip", "c.zip", "d.zip.bak", "e.zi", "zip", ".zip", "f.tar.zip"})
    WriteFile(dir / ("root/" + std::string(name)), "");
  // A folder that bears an archive's name: it must be walked for h.zip and i.zip but never queued
  // itself.
  fs::create_directories(dir / "root/g.zip/deeper");
  WriteFile(dir / "root/g.zip/h.zip", "");
  WriteFile(dir / "root/g.zip/deeper/i.zip", "");
  fs::create_directories(dir / "root/.hidden");
  WriteFile(dir / "root/.hidden/j.zip", "");
  fs::create_directories(dir / "outside");
  WriteFile(dir / "outside/x.zip", "");
  // A Windows build cannot make these POSIX links: its tree has none.
  if (Host::RestoresSymbolicLinks) {
    // Following this link would queue x.zip, which no expected list contains.
    fs::create_directory_symlink(dir / "outside", dir / "root/linked");
    // This link leads back to root, so a scan that followed it would go round in a circle.
    fs::create_directory_symlink(dir / "root", dir / "root/g.zip/loop");
    fs::create_symlink(dir / "outside/x.zip", dir / "root/l.zip");
  }
}

}  // namespace

TEST(ArchiveQueue, AppendLookUpDelete) {
  TArchiveQueue queue;
  EXPECT_EQ(queue.IndexOf("x"), -1);
  queue.Append("/in/A.zip");
  queue.Append("/in/b.zip");
  queue.Append("/in/A.zip");  // duplicates are not refused
  EXPECT_EQ(queue.Count(), 3);
  // Host paths on a case-sensitive file system: letter case tells paths
  // apart; on Windows it does not.
  EXPECT_EQ(queue.IndexOf("/in/A.zip"), 0);
  EXPECT_EQ(queue.IndexOf("/in/a.zip"), Host::WindowsStylePaths ? 0 : -1);
  EXPECT_EQ(queue.IndexOf("/in/B.ZIP"), Host::WindowsStylePaths ? 1 : -1);
  EXPECT_EQ(queue.IndexOf("/in/b.zip"), 1);
  EXPECT_EQ(queue.IndexOf("/in/b.zi"), -1);
  // Deleting the head moves the rest up by one: b.zip goes from 1 to 0 and the second A.zip from 2
  // to 1.
  queue.Delete(0);
  EXPECT_EQ(queue.Item(0), "/in/b.zip");
  EXPECT_EQ(queue.IndexOf("/in/A.zip"), 1);
  // Two items are left, so 2 is the first index past the end.
  EXPECT_THROW(queue.Delete(2), EListError);
  EXPECT_THROW(queue.Delete(-1), EListError);
  EXPECT_THROW((void)queue.Item(5), EListError);
  queue.Delete(1);
  queue.Delete(0);
  EXPECT_EQ(queue.Count(), 0);
}

// Two comparisons: the first checks the order against the library's listing, the second checks the
// names against a list written by hand, so that a mistake in ExpectedScan cannot hide one in the
// scan. Neither switch is set in the state, which keeps the scan in the top folder.
TEST(Scan, QueuesZipFilesOfTheTopFolderOnly) {
  ScratchDir dir;
  BuildTree(dir);
  TRunState state;
  ScanFolder(state, dir / "root");
  std::vector<std::string> expected;
  ExpectedScan(dir / "root", false, expected);
  EXPECT_EQ(QueueOf(state), expected);
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> queued;
  // The names stand in byte order, as the sorted list does: the dot comes before the letters, and
  // l.zip may follow at the end.
  for (const char* name : {".zip", "a.ZIP", "b.Zip", "c.zip", "f.tar.zip"}) queued.push_back(dir / ("root/" + std::string(name)));
  if (Host::RestoresSymbolicLinks) queued.push_back(dir / "root/l.zip");  // a link to a file is followed
  EXPECT_EQ(sorted, queued);
}

TEST(Scan, WalksSubfoldersDepthFirstButNotLinkedFolders) {
  ScratchDir dir;
  BuildTree(dir);
  // Either switch alone must make the scan go into subfolders.
  for (bool nested : {false, true}) {
    TRunState state;
    (nested ? state.UnpackNested : state.WalkSubfolders) = true;
    ScanFolder(state, dir / "root/");  // a trailing separator serves as the separator
    std::vector<std::string> expected;
    // Built from "root" without the separator, so equality also shows that the scan of "root/" did
    // not double it.
    ExpectedScan(dir / "root", true, expected);
    EXPECT_EQ(QueueOf(state), expected);
    std::vector<std::string> sorted = QueueOf(state);
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> queued;
    for (const char* name : {".hidden/j.zip", ".zip", "a.ZIP", "b.Zip", "c.zip", "f.tar.zip", "g.zip/deeper/i.zip",
                             "g.zip/h.zip"})
      queued.push_back(dir / ("root/" + std::string(name)));
    if (Host::RestoresSymbolicLinks) queued.push_back(dir / "root/l.zip");
    EXPECT_EQ(sorted, queued);
  }
}

TEST(Scan, SubfolderArchivesComeWhereTheSubfolderIsListed) {
  ScratchDir dir;
  WriteFile(dir / "a.zip", "");
  WriteFile(dir / "z.zip", "");
  WriteFile(dir / "sub/b.zip", "");
  TRunState state;
  state.WalkSubfolders = true;
  ScanFolder(state, dir.Path().string());
  // The listing order decides; b.zip stands exactly where sub is listed.
  std::vector<std::string> order;
  // Replaces the listed name "sub" by the archive inside it and keeps every other name, which
  // gives the depth-first order wherever the file system happens to list sub.
  for (const auto& e : fs::directory_iterator(dir.Path()))
    order.push_back(dir / (e.path().filename() == "sub" ? "sub/b.zip" : e.path().filename().string()));
  EXPECT_EQ(QueueOf(state), order);
}

TEST(Scan, AFirstSplitPartIsQueuedOnlyWhenItsSetLostTheZipPart) {
  ScratchDir dir;
  const std::string marker("PK\x07\x08PK\x03\x04", 8);
  WriteFile(dir / "lost.z01", marker);       // its set.zip is missing: queued
  WriteFile(dir / "Upper.Z01", marker);      // the same, in capitals
  WriteFile(dir / "whole.z01", marker);      // read through whole.ZIP instead
  WriteFile(dir / "whole.ZIP", "");
  WriteFile(dir / "lost.z02", marker);       // a later part never is
  WriteFile(dir / "stray.z01", "no marker");  // not the first part of a set
  // The name fits a first part, but a folder must not be queued.
  fs::create_directory(dir / "folder.z01");
  TRunState state;
  ScanFolder(state, dir.Path().string());
  std::vector<std::string> queued = QueueOf(state);
  std::sort(queued.begin(), queued.end());
  // Capitals sort before small letters, hence Upper.Z01 in front.
  EXPECT_EQ(queued, (std::vector<std::string>{dir / "Upper.Z01", dir / "lost.z01", dir / "whole.ZIP"}));
}

TEST(Scan, EmptyMissingAndUnreadableFoldersAddNothing) {
  ScratchDir dir;
  TRunState state;
  state.WalkSubfolders = true;
  // This scan has to come before file.zip is written, or it would find that archive.
  ScanFolder(state, dir.Path().string());
  ScanFolder(state, dir / "missing");
  WriteFile(dir / "file.zip", "");
  // The path names a file, not a folder, so nothing is added although its name ends in .zip.
  ScanFolder(state, dir / "file.zip");
  EXPECT_EQ(state.ArchiveQueue.Count(), 0);
}

TEST(Run, MainLoopTakesTheHeadAndReachesNestedArchivesLast) {
  ScratchDir dir;
  WriteFile(dir / "a.zip", "");
  WriteFile(dir / "b.zip", "");
  WriteFile(dir / "sub/c.zip", "");
  std::vector<std::string> seen;
  // Stands in for unpacking: it checks that its archive is at the head, notes the path, may append
  // more, and takes its own path out of the queue at the end. The inner archives exist as paths
  // only; no such files are made.
  const auto job = [&](TRunState& state, const std::string& path) {
    EXPECT_EQ(state.ArchiveQueue.Item(0), path);
    seen.push_back(path);
    // An archive that holds another: its path is appended while it is unpacked.
    if (path == dir / "a.zip")
      state.ArchiveQueue.Append(dir / "a/inner.zip");
    if (path == dir / "a/inner.zip") state.ArchiveQueue.Append(dir / "a/inner/deep.zip");
    RemoveFromQueue(state, path);
  };
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunBrindleway({dir.Path().string(), "-R"}, job), 0);
  EXPECT_EQ(bwtest::TakeCapturedStdout(), kBanner);
  std::vector<std::string> scanned;
  ExpectedScan(dir.Path().string(), true, scanned);
  // An assertion that ends the test, because the lines below index up to seen[4]. Three archives
  // are scanned and two appended.
  ASSERT_EQ(seen.size(), 5u);
  // Wherever a.zip stands in the listing, inner.zip is appended behind all three scanned paths,
  // and deep.zip behind inner.zip.
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 3), scanned);
  EXPECT_EQ(seen[3], dir / "a/inner.zip");
  EXPECT_EQ(seen[4], dir / "a/inner/deep.zip");
}

TEST(Run, SwitchesAreExactAndCaseSensitive) {
  ScratchDir dir;
  WriteFile(dir / "top.zip", "");
  WriteFile(dir / "sub/low.zip", "");
  struct Case { std::vector<std::string> args; bool walk, nested; };
  const std::string root = dir.Path().string();
  // A switch counts only as the second argument, and only as a single r or R after "/", "-" or
  // "--". The small letter sets WalkSubfolders, the capital UnpackNested; "-Rr", "-r " with a
  // space, and "-r" in third place set neither.
  const Case cases[] = {
      {{root}, false, false},          {{root, "/r"}, true, false},      {{root, "-r"}, true, false},
      {{root, "--r"}, true, false},    {{root, "-R"}, false, true},      {{root, "--R"}, false, true},
      {{root, "/R"}, false, true},     {{root, "-Rr"}, false, false},    {{root, "R"}, false, false},
      {{root, "/-r"}, false, false},   {{root, "-recursive"}, false, false}, {{root, "-r "}, false, false},
      {{root, ""}, false, false},      {{root, "r"}, false, false},      {{root, "x", "-r"}, false, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> seen;
    bool walk = false, nested = false;
    testing::internal::CaptureStdout();
    // The switches are read inside the job, as the run's state is visible only there. The job
    // removes its path so that the queue drains.
    RunBrindleway(c.args, [&](TRunState& state, const std::string& path) {
      walk = state.WalkSubfolders;
      nested = state.UnpackNested;
      EXPECT_EQ(state.RootFolder, root);
      seen.push_back(path);
      RemoveFromQueue(state, path);
    });
    bwtest::TakeCapturedStdout();
    const std::string label = c.args.size() > 1 ? c.args[1] : "(none)";
    EXPECT_EQ(walk, c.walk) << label;
    EXPECT_EQ(nested, c.nested) << label;
    // Either switch brings in sub/low.zip beside top.zip; without one, top.zip is the only
    // archive.
    EXPECT_EQ(seen.size(), (c.walk || c.nested) ? 2u : 1u) << label;
  }
}

TEST(Run, UsageForNoArgumentsMissingFolderOrFile) {
  ScratchDir dir;
  WriteFile(dir / "file", "x");
  // The first element spells out its type so that the braced lists after it can be taken as the
  // same type.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {dir / "missing"}, {dir / "file", "-r"}}) {
    bool called = false;
    testing::internal::CaptureStdout();
    // The run returns 0 even when it prints the usage text and starts no job.
    EXPECT_EQ(RunBrindleway(args, [&](TRunState&, const std::string&) { called = true; }), 0);
    EXPECT_EQ(bwtest::TakeCapturedStdout(), kBanner + kUsage);
    EXPECT_FALSE(called);
  }
}
