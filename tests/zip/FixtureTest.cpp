// Loads the shared fixture archives and checks what the archive model makes
// of them against the manifest: entries, names, folders, parts, and the
// targets that the extraction loop hands to the item hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/util/Exceptions.h"
#include "engine/zip/ZipArchive.h"
#include "tests/support/FixtureManifest.h"
#include "platform/Host.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

// The archives of the folders this test covers, as the manifest gives them.
std::vector<bwtest::TManifestArchive> ArchivesToLoad() {
  std::vector<bwtest::TManifestArchive> archives;
  for (bwtest::TManifestArchive& a : bwtest::ReadFixtureManifest()) {
    const std::string folder = a.Path.substr(0, a.Path.find('/'));
    if (folder == "structure" || folder == "bad" || folder == "names") archives.push_back(std::move(a));
  }
  return archives;
}

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A path without "." segments and without a trailing separator.
std::string Normal(const std::string& path) {
  std::string s = fs::path(path).lexically_normal().string();
  while (s.size() > 1 && Host::IsPathSeparator(s.back())) s.pop_back();
  return s;
}

TEST(Fixtures, LoadAsTheManifestSays) {
  const std::vector<bwtest::TManifestArchive> archives = ArchivesToLoad();
  ASSERT_GE(archives.size(), 15u) << "fewer archives than the corpus holds";
  for (const bwtest::TManifestArchive& expected : archives) {
    SCOPED_TRACE(expected.Path);
    const std::string path = (bwtest::TestDataDir() / "fixtures" / expected.Path).string();
    TAbZipArchive archive(path, fmOpenRead | fmShareDenyNone);
    if (!expected.Opens) {
      // The component refuses empty files before the archive model sees
      // them; every other failure is an invalid archive at this level.
      if (expected.OpenError == "Invalid Stream") {
        archive.Load();
        EXPECT_EQ(archive.Count(), 0);
      } else {
        EXPECT_THROW(archive.Load(), EAbZipInvalid);
      }
      continue;
    }
    archive.Load();
    EXPECT_EQ(archive.ArchiveFault, expected.Report);
    ASSERT_EQ(archive.Count(), static_cast<int32_t>(expected.Entries.size()));
    std::map<std::string, const bwtest::TManifestEntry*> byName;
    // Names that the host cannot hold: only a Windows host has such, and only
    // among names outside ASCII (the ANSI code page's own test is elsewhere).
    size_t unrepresentable = 0;
    for (int32_t i = 0; i < archive.Count(); ++i) {
      auto* item = static_cast<TAbZipItem*>(archive.Contents->Items(i));
      const bwtest::TManifestEntry& e = expected.Entries[static_cast<size_t>(i)];
      EXPECT_EQ(item->RawFileName(), e.RawName);
      EXPECT_EQ(item->GetIsFolder(), e.IsDir) << item->GetStoredName();
      EXPECT_EQ(item->DiskNumberStart(), e.DiskStart) << item->GetStoredName();
      byName[item->GetStoredName()] = &e;
      if (!item->NameFitsHost) {
        EXPECT_TRUE(Host::WindowsStylePaths) << item->GetStoredName();
        EXPECT_FALSE(IsAscii(item->RawFileName())) << item->GetStoredName();
        ++unrepresentable;
      }
    }
    EXPECT_EQ(archive.IsSplitSet, expected.Path.find("split/") != std::string::npos);

    bwtest::ScratchDir out;
    archive.SetBaseDirectory(out.Path().string());
    archive.ExtractOptions = {eoCreateDirs, eoRestorePath};
    std::set<std::string> handed;
    archive.ExtractFileHook = [&](TAbZipArchive*, TAbZipItem* item, const std::string& target) {
      const bwtest::TManifestEntry* e = byName[item->GetStoredName()];
      ASSERT_NE(e, nullptr);
      EXPECT_NE(e->SkipReason, "unsafe-name") << item->GetStoredName();
      // The manifest's targets are UTF-8; on Windows names outside ASCII are
      // in the ANSI code page, so only the others compare there.
      if (e->Target && (!Host::WindowsStylePaths || IsAscii(*e->Target))) {
        EXPECT_EQ(Normal(target), Normal(out / *e->Target));
      }
      EXPECT_EQ(Normal(target).rfind(Host::JoinPath(out.Path().string(), ""), 0), 0u) << target;
      handed.insert(item->GetStoredName());
    };
    archive.ExtractMatching("*.*");
    size_t safe = 0;
    // A colon makes a name unsafe on Windows wherever it stands.
    for (const bwtest::TManifestEntry& e : expected.Entries)
      safe += e.SkipReason == "unsafe-name" ||
                      (Host::WindowsStylePaths && e.Target && e.Target->find(':') != std::string::npos)
                  ? 0
                  : 1;
    EXPECT_EQ(handed.size(), safe - unrepresentable);
  }
}

}  // namespace
