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

// Stored and deflated entries, with and without data descriptors (one
// without its signature), a folder and a file in it; then the central directory and the end record.
constexpr const char* Entries = R"({"entries":[
    {"name":"a.txt","text":"stored, sizes in the header"},
    {"name":"b.bin","method":8,"random":3000,"seed":2},
    {"name":"c.txt","text":"stored, sizes after the data","descriptor":true},
    {"name":"d.bin","method":8,"random":2000,"seed":4,"descriptor":true},
    {"name":"g.txt","text":"stored, sizes after the data, no signature","descriptor":"unsigned"},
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

// The test archive built whole, and its entries as extracted from it.
struct TWholeArchive {
  std::string Bytes;
  std::vector<TEntry> Entries;
};

TWholeArchive BuildWholeArchive(const ScratchDir& dir) {
  const std::string whole = dir / "whole.zip";
  bwtest::BuildZip(whole, Entries);
  fs::create_directory(dir / "all");
  return {bwtest::ReadFile(whole), EntriesOf(whole, dir / "all")};
}

// What a walk must give: the entries whose records end by `reach`, byte for
// byte, nothing else below `out`, and the report that counts them. Returns
// how many that is.
int ExpectRecoveredUpTo(int64_t reach, const std::vector<TEntry>& entries, const TAbUnZipper& unzipper,
                        const fs::path& out) {
  std::set<std::string> expected;
  int recovered = 0;
  for (const TEntry& e : entries) {
    if (e.End > reach) break;
    ++recovered;
    expected.insert(e.Name);
    if (e.Name.back() != '/' && fs::exists(out / e.Name)) {
      EXPECT_EQ(bwtest::ReadFile(out / e.Name), e.Content) << e.Name;
    }
  }
  EXPECT_EQ(unzipper.Count(), recovered);
  EXPECT_EQ(FilesBelow(out), expected);
  EXPECT_NE(unzipper.CurrentArchive, nullptr);
  if (unzipper.CurrentArchive != nullptr) {
    EXPECT_EQ(unzipper.CurrentArchive->ArchiveFault,
              "Archive is truncated - " + std::to_string(recovered) + " of its entries were recovered");
  }
  return recovered;
}

TEST(TruncatedArchive, EveryEntryBeforeTheCutIsRecoveredAndNothingAfterIt) {
  ScratchDir dir;
  const auto [bytes, entries] = BuildWholeArchive(dir);
  ASSERT_EQ(entries.size(), 7u);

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
    ExpectRecoveredUpTo(cut, entries, unzipper, out);
  }
}

// A split set that lost its end: the parts that are there are walked as one,
// from the first part's marker on, whichever part the archive is opened by.
TEST(TruncatedArchive, ASplitSetThatLostItsEndGivesTheEntriesOfItsFirstParts) {
  ScratchDir dir;
  const auto [bytes, entries] = BuildWholeArchive(dir);
  // A writer's set: the marker, the entries, then the directory, which the
  // last part holds; here it is cut 10 bytes in.
  const std::string set = std::string("PK\x07\x08", 4) + bytes.substr(0, static_cast<size_t>(entries.back().End) + 10);
  constexpr int64_t MarkerSize = 4;

  // Parts so small that headers, data and descriptors run across them.
  for (const size_t partSize : {size_t{100}, size_t{700}, size_t{2500}}) {
    std::vector<std::string> parts;
    for (size_t at = 0; at < set.size(); at += partSize) parts.push_back(set.substr(at, partSize));
    ASSERT_GE(parts.size(), 3u);
    const auto partName = [](size_t i) {
      std::string name = i + 1 < 10 ? "set.z0" : "set.z";
      name += std::to_string(i + 1);
      return name;
    };
    struct TCase {
      std::string What;
      std::vector<size_t> Numbered;  // the parts there besides the last
      const char* LastPart;          // set.zip's content, or none
      std::string Opened;
    };
    std::vector<size_t> allNumbered;
    for (size_t i = 0; i + 1 < parts.size(); ++i) allNumbered.push_back(i);
    std::vector<size_t> withoutSecond = allNumbered;
    withoutSecond.erase(withoutSecond.begin() + 1);
    const std::vector<TCase> cases = {
        {"last part missing", allNumbered, nullptr, "set.z01"},
        {"last part cut in the directory", allNumbered, "whole", "set.zip"},
        {"last part empty", allNumbered, "", "set.zip"},
        {"second part missing", withoutSecond, nullptr, "set.z01"},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.What + ", parts of " + std::to_string(partSize));
      const fs::path in = dir.Path() / "in";
      const fs::path out = dir.Path() / "out";
      fs::remove_all(in);
      fs::remove_all(out);
      fs::create_directory(in);
      fs::create_directory(out);
      // The entries come out that end before the first part not there.
      int64_t reach = 0;
      for (size_t i = 0; i < parts.size(); ++i) {
        const bool numbered = std::find(c.Numbered.begin(), c.Numbered.end(), i) != c.Numbered.end();
        if (numbered) bwtest::WriteFile(in / partName(i), parts[i]);
        if (numbered && reach == static_cast<int64_t>(i * partSize)) reach += static_cast<int64_t>(parts[i].size());
      }
      if (c.LastPart != nullptr) {
        const std::string last = std::string(c.LastPart) == "whole" ? parts.back() : std::string(c.LastPart);
        bwtest::WriteFile(in / "set.zip", last);
        if (reach == static_cast<int64_t>((parts.size() - 1) * partSize)) reach += static_cast<int64_t>(last.size());
      }

      TAbUnZipper unzipper;
      if (c.Opened == "set.z01") {
        unzipper.UseForcedKind = true;
        unzipper.DetectedKind = akSpannedZip;
      }
      unzipper.SetFileName((in / c.Opened).string());
      unzipper.SetBaseDirectory(out.string());
      unzipper.SetExtractOptions({eoCreateDirs, eoRestorePath});
      unzipper.ExtractMatching("*.*");
      // The set's offsets are the archive's, moved on by the marker.
      EXPECT_GT(ExpectRecoveredUpTo(reach - MarkerSize, entries, unzipper, out), 0);
    }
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
  EXPECT_EQ(unzipper.Count(), 7);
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
