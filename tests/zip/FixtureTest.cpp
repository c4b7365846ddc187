// Loads the shared fixture archives and checks what the archive model makes
// of them against the manifest: entries, names, folders, parts, and the
// targets that the extraction loop hands to the item hook.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/util/Exceptions.h"
#include "engine/zip/ZipArchive.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

struct TExpectedEntry {
  std::string NameHex;
  bool IsDir = false;
  bool Unsafe = false;
  std::string TargetHex;
  int DiskStart = 0;
};

struct TExpectedArchive {
  std::string Path;
  bool Opens = false;
  std::string OpenError;
  std::vector<TExpectedEntry> Entries;
};

std::vector<TExpectedArchive> ReadManifest() {
  const std::string command = "python3 '" + (bwtest::SourceDir() / "tests/zip/manifest_table.py").string() + "' '" +
                              (bwtest::TestDataDir() / "fixtures/manifest.json").string() +
                              "' structure bad names";
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, got);
    ::pclose(pipe);
  }
  std::vector<TExpectedArchive> archives;
  std::istringstream lines(text);
  std::string kind;
  while (lines >> kind) {
    if (kind == "A") {
      TExpectedArchive a;
      int opens = 0;
      size_t count = 0;
      lines >> a.Path >> opens >> a.OpenError >> count;
      a.Opens = opens != 0;
      archives.push_back(a);
    } else {
      TExpectedEntry e;
      int dir = 0, unsafe = 0;
      std::string size;
      lines >> e.NameHex >> dir >> unsafe >> e.TargetHex >> e.DiskStart >> size;
      e.IsDir = dir != 0;
      e.Unsafe = unsafe != 0;
      archives.back().Entries.push_back(e);
    }
  }
  return archives;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// A path without "." segments and without a trailing separator.
std::string Normal(const std::string& path) {
  std::string s = fs::path(path).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

TEST(Fixtures, LoadAsTheManifestSays) {
  const std::vector<TExpectedArchive> archives = ReadManifest();
  ASSERT_GE(archives.size(), 15u) << "the manifest could not be read";
  for (const TExpectedArchive& expected : archives) {
    SCOPED_TRACE(expected.Path);
    const std::string path = (bwtest::TestDataDir() / "fixtures" / expected.Path).string();
    TAbZipArchive archive(path, fmOpenRead | fmShareDenyNone);
    if (!expected.Opens) {
      // The component refuses empty files before the archive model sees
      // them; every other failure is an invalid archive at this level.
      if (expected.OpenError == "Invalid_Stream") {
        archive.Load();
        EXPECT_EQ(archive.Count(), 0);
      } else {
        EXPECT_THROW(archive.Load(), EAbZipInvalid);
      }
      continue;
    }
    archive.Load();
    ASSERT_EQ(archive.Count(), static_cast<int32_t>(expected.Entries.size()));
    std::map<std::string, const TExpectedEntry*> byName;
    for (int32_t i = 0; i < archive.Count(); ++i) {
      auto* item = static_cast<TAbZipItem*>(archive.Contents->Items(i));
      const TExpectedEntry& e = expected.Entries[static_cast<size_t>(i)];
      EXPECT_EQ(Hex(item->RawFileName()), e.NameHex);
      EXPECT_EQ(item->GetIsFolder(), e.IsDir) << item->GetStoredName();
      EXPECT_EQ(item->DiskNumberStart(), e.DiskStart) << item->GetStoredName();
      byName[item->GetStoredName()] = &e;
    }
    EXPECT_EQ(archive.IsSplitSet, expected.Path.find("split/") != std::string::npos);

    bwtest::ScratchDir out;
    archive.SetBaseDirectory(out.Path().string());
    archive.ExtractOptions = {eoCreateDirs, eoRestorePath};
    std::set<std::string> handed;
    archive.ExtractFileHook = [&](TAbZipArchive*, TAbZipItem* item, const std::string& target) {
      const TExpectedEntry* e = byName[item->GetStoredName()];
      ASSERT_NE(e, nullptr);
      EXPECT_FALSE(e->Unsafe) << item->GetStoredName();
      if (e->TargetHex != "-") {
        EXPECT_EQ(Normal(target), Normal(out / Unhex(e->TargetHex)));
      }
      EXPECT_EQ(Normal(target).rfind(out.Path().string() + "/", 0), 0u) << target;
      handed.insert(item->GetStoredName());
    };
    archive.ExtractMatching("*.*");
    size_t safe = 0;
    for (const TExpectedEntry& e : expected.Entries) safe += e.Unsafe ? 0 : 1;
    EXPECT_EQ(handed.size(), safe);
  }
}

}  // namespace
