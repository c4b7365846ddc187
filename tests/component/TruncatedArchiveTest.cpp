// An archive cut short (a download that stopped early) is read by its local
// headers: every entry that arrived whole comes out byte for byte, nothing
// after the cut is written, and what was recovered is said.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/component/UnZipper.h"
#include "engine/util/Exceptions.h"
#include "engine/zip/ZipArchive.h"
#include "platform/Host.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ZipBuild.h"

namespace fs = std::filesystem;
using bwtest::ScratchDir;

namespace {

// Stored and deflated entries, with and without data descriptors, a folder
// and a file in it; then the central directory and the end record.
constexpr const char* Entries = R"({"entries":[
    {"name":"a.txt","text":"stored, sizes in the header"},
    {"name":"b.bin","method":8,"random":3000,"seed":2},
    {"name":"c.txt","text":"stored, sizes after the data","descriptor":true},
    {"name":"d.bin","method":8,"random":2000,"seed":4,"descriptor":true},
    {"name":"e/","text":""},
    {"name":"e/f.txt","method":8,"text":"deflated in a folder, the last entry"}]})";

struct TEntry {
  std::string Name;
  std::string Content;
  int64_t End = 0;  // where its header, data and descriptor end
};

// The entries of the whole archive, with where each one's records end.
std::vector<TEntry> EntriesOf(const std::string& path, const std::string& scratch) {
  TAbUnZipper unzipper;
  unzipper.SetFileName(path);
  std::vector<TEntry> entries;
  for (int32_t i = 0; i < unzipper.Count(); ++i) {
    TAbZipItem* item = unzipper.ItemAt(i);
    entries.push_back({item->GetStoredName(), std::string(), item->RegionEnd});
  }
  unzipper.SetBaseDirectory(scratch);
  unzipper.SetExtractOptions({eoCreateDirs, eoRestorePath});
  unzipper.ExtractMatching("*.*");
  for (TEntry& e : entries)
    if (e.Name.back() != '/') e.Content = bwtest::ReadFile(fs::path(scratch) / e.Name);
  return entries;
}

std::set<std::string> FilesBelow(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    files.insert(fs::relative(e.path(), root).generic_string() + (e.is_directory() ? "/" : ""));
  return files;
}

TEST(TruncatedArchive, EveryEntryBeforeTheCutIsRecoveredAndNothingAfterIt) {
  ScratchDir dir;
  const std::string whole = dir / "whole.zip";
  bwtest::BuildZip(whole, Entries);
  const std::string bytes = bwtest::ReadFile(whole);
  fs::create_directory(dir / "all");
  const std::vector<TEntry> entries = EntriesOf(whole, dir / "all");
  ASSERT_EQ(entries.size(), 6u);

  // 100 cuts over the whole file, and the places that matter most: the end
  // of each entry's records, one byte short of it, inside its header.
  std::set<int64_t> cuts;
  const auto size = static_cast<int64_t>(bytes.size());
  for (int64_t k = 0; k < 100; ++k) cuts.insert(4 + k * (size - 5) / 99);
  int64_t start = 0;
  for (const TEntry& e : entries) {
    for (const int64_t cut : {start + 10, e.End - 1, e.End, e.End + 1}) cuts.insert(cut);
    start = e.End;
  }
  for (const int64_t cut : cuts) {
    std::string trace = "cut at ";
    trace.append(std::to_string(cut)).append(" of ").append(std::to_string(size));
    SCOPED_TRACE(trace);
    const std::string path = dir / "cut.zip";
    bwtest::WriteFile(path, bytes.substr(0, static_cast<size_t>(cut)));
    const fs::path out = dir.Path() / "cut";
    fs::remove_all(out);
    fs::create_directory(out);

    TAbUnZipper unzipper;
    unzipper.SetFileName(path);
    unzipper.SetBaseDirectory(out.string());
    unzipper.SetExtractOptions({eoCreateDirs, eoRestorePath});
    unzipper.ExtractMatching("*.*");

    std::set<std::string> expected;
    int recovered = 0;
    for (const TEntry& e : entries) {
      if (e.End > cut) break;
      ++recovered;
      expected.insert(e.Name);
      if (e.Name.back() != '/' && fs::exists(out / e.Name)) {
        EXPECT_EQ(bwtest::ReadFile(out / e.Name), e.Content) << e.Name;
      }
    }
    EXPECT_EQ(unzipper.Count(), recovered);
    EXPECT_EQ(FilesBelow(out), expected);
    std::string report = "Archive is truncated - ";
    report.append(std::to_string(recovered)).append(" of its entries were recovered");
    EXPECT_EQ(unzipper.CurrentArchive->ArchiveFault, report);
  }
}

TEST(TruncatedArchive, OnlyAFileWithoutAnEndThatBeginsWithALocalHeaderIsWalked) {
  ScratchDir dir;
  const std::string whole = dir / "whole.zip";
  bwtest::BuildZip(whole, Entries);
  const std::string bytes = bwtest::ReadFile(whole);
  // No local header at its start: not an archive, cut or not.
  for (const std::string& content : {bytes.substr(0, 3), "junk" + bytes.substr(0, 200)}) {
    bwtest::WriteFile(dir / "x.zip", content);
    TAbUnZipper unzipper;
    EXPECT_THROW(unzipper.SetFileName(dir / "x.zip"), EAbUnhandledType);
  }
  // A sound archive is read by its directory, with nothing to report.
  TAbUnZipper unzipper;
  unzipper.SetFileName(whole);
  EXPECT_EQ(unzipper.Count(), 6);
  EXPECT_EQ(unzipper.CurrentArchive->ArchiveFault, "");
  // A local header whose sizes run past the end of the file: nothing.
  std::string lying = bytes.substr(0, 200);
  lying[22] = '\xFF';  // the uncompressed size of a.txt
  lying[18] = '\xFF';  // and its compressed size
  bwtest::WriteFile(dir / "lying.zip", lying);
  TAbUnZipper liar;
  liar.SetFileName(dir / "lying.zip");
  EXPECT_EQ(liar.Count(), 0);
  EXPECT_EQ(liar.CurrentArchive->ArchiveFault, "Archive is truncated - 0 of its entries were recovered");
}

}  // namespace
