// The extraction component: defaults, kind detection, settings that reach
// the archive before and after it is opened, forwarding, passwords.
#include "engine/component/UnZipper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/util/Exceptions.h"
#include "platform/Host.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ZipBuild.h"

namespace fs = std::filesystem;
using bwtest::BuildZip;
using bwtest::Hex;
using bwtest::ReadFile;
using bwtest::ScratchDir;

namespace {

constexpr const char* ThreeFiles = R"({"entries":[
    {"name":"a.txt","text":"alpha"},{"name":"docs/b.txt","text":"beta"},{"name":"c.txt","text":"gamma"}]})";

size_t CountFiles(const std::string& folder) {
  size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

}  // namespace

TEST(UnZipper, DefaultsAndVersion) {
  TAbUnZipper z;
  EXPECT_EQ(z.GetExtractOptions(), TAbExtractOptions({eoCreateDirs}));
  EXPECT_EQ(z.GetPasswordRetries(), 3);
  EXPECT_EQ(z.GetVersion(), "3.05");
  z.SetVersion("9.99");
  EXPECT_EQ(z.GetVersion(), "3.05");
  EXPECT_EQ(z.DetectedKind, akNone);
  EXPECT_EQ(z.CurrentArchive, nullptr);
  EXPECT_THROW(z.ExtractMatching("*.*"), EAbNoArchive);
}

TEST(UnZipper, KindDetectionByExtensionAndContent) {
  ScratchDir dir;
  bwtest::WriteFile(dir / "text.zip", "this is plain text, not an archive at all");
  BuildZip(dir / "real.dat", ThreeFiles);
  fs::copy_file(dir / "real.dat", dir / "real.jar");
  fs::copy_file(dir / "real.dat", dir / "REAL.ZIP");
  bwtest::WriteFile(dir / "empty.zip", "");

  struct Case {
    std::string Name;
    std::string Message;  // empty: opens
  } cases[] = {
      {"text.zip", "Unhandled Archive Type"}, {"real.dat", "Unhandled Archive Type"}, {"real.jar", ""},
      {"REAL.ZIP", ""},                       {"missing.zip", "File not found"},      {"empty.zip", "Invalid Stream"},
  };
  for (const auto& c : cases) {
    TAbUnZipper z;
    std::string message;
    try {
      z.SetFileName(dir / c.Name);
    } catch (const EBaseException& e) {
      message = e.Message();
    }
    EXPECT_EQ(message, c.Message) << c.Name;
    if (c.Message.empty()) {
      EXPECT_EQ(z.Count(), 3) << c.Name;
      EXPECT_EQ(z.DetectedKind, akZip);
    } else {
      EXPECT_THROW(z.ExtractMatching("*.*"), EAbNoArchive) << c.Name;
    }
  }
  EXPECT_EQ(DetectArchiveKind(dir / "x.tgz", akNone), akGzippedTar);
  EXPECT_EQ(DetectArchiveKind(dir / "x.cab", akNone), akCabinet);
  EXPECT_EQ(DetectArchiveKind(dir / "x.txt", akNone), akNone);
}

TEST(UnZipper, AFailedOpenKeepsTheOpenArchive) {
  ScratchDir dir;
  BuildZip(dir / "a.zip", ThreeFiles);
  TAbUnZipper z;
  z.SetFileName(dir / "a.zip");
  EXPECT_THROW(z.SetFileName(dir / "gone.zip"), EAbFileNotFound);
  ASSERT_NE(z.CurrentArchive, nullptr);
  EXPECT_EQ(z.Count(), 3);
  z.SetFileName("");
  EXPECT_EQ(z.CurrentArchive, nullptr);
}

TEST(UnZipper, BaseDirectoryBeforeAndAfterOpening) {
  ScratchDir dir;
  BuildZip(dir / "a.zip", ThreeFiles);
  fs::create_directory(dir / "out");
  {
    TAbUnZipper z;
    z.SetBaseDirectory(dir / "out/");
    EXPECT_EQ(z.GetBaseDirectory(), dir / "out/");  // held as given while nothing is open
    z.SetFileName(dir / "a.zip");
    EXPECT_EQ(z.CurrentArchive->GetBaseDirectory(), dir / "out");
    EXPECT_EQ(z.GetBaseDirectory(), dir / "out");
  }
  {
    TAbUnZipper z;
    z.SetFileName(dir / "a.zip");
    z.SetBaseDirectory(dir / "out/");
    EXPECT_EQ(z.GetBaseDirectory(), dir / "out");
    EXPECT_THROW(z.SetBaseDirectory(dir / "nowhere"), EAbNoSuchDirectory);
    EXPECT_EQ(z.GetBaseDirectory(), dir / "out");
  }
  {
    // Set before opening, a missing folder fails the attachment.
    TAbUnZipper z;
    z.SetBaseDirectory(dir / "nowhere");
    EXPECT_THROW(z.SetFileName(dir / "a.zip"), EAbNoSuchDirectory);
  }
}

TEST(UnZipper, ExtractsWithProgressEventsInOrder) {
  ScratchDir dir;
  BuildZip(dir / "a.zip", ThreeFiles);
  fs::create_directory(dir / "out");
  TAbUnZipper z;
  std::vector<std::string> events;
  // Bound before opening: also hears the directory being read.
  z.OnArchiveProgress = [&](TObject* sender, uint8_t p, bool&) {
    EXPECT_EQ(sender, &z);
    events.push_back("A" + std::to_string(p));
  };
  z.SetFileName(dir / "a.zip");
  EXPECT_EQ(events, (std::vector<std::string>{"A33", "A66", "A100", "A100"}));
  events.clear();
  z.OnArchiveItemProgress = [&](TObject* sender, TAbArchiveItem* item, uint8_t p, bool&) {
    EXPECT_EQ(sender, &z);
    events.push_back(item->GetStoredName() + ":" + std::to_string(p));
  };
  z.SetBaseDirectory(dir / "out");
  z.SetExtractOptions({eoCreateDirs, eoRestorePath});
  z.ExtractMatching("*.*");
  EXPECT_EQ(events, (std::vector<std::string>{"a.txt:100", "A33", "docs/b.txt:100", "A66", "c.txt:100", "A100",
                                              "A100"}));
  EXPECT_EQ(ReadFile(dir / "out/a.txt"), "alpha");
  EXPECT_EQ(ReadFile(dir / "out/docs/b.txt"), "beta");

  // Without eoRestorePath the stored folders are dropped.
  fs::create_directory(dir / "flat");
  z.SetBaseDirectory(dir / "flat");
  z.SetExtractOptions({eoCreateDirs});
  z.ExtractMatching("*.*");
  EXPECT_EQ(ReadFile(dir / "flat/b.txt"), "beta");
}

TEST(UnZipper, ComponentsSharingABaseDirectoryWriteIntoTheFolderFirstOpened) {
  // Another component of the same archive takes the folder the first one
  // holds, not the one its name leads to by then: here the folder was
  // renamed, and its name now leads nowhere, then to a folder of another.
  ScratchDir dir;
  BuildZip(dir / "a.zip", ThreeFiles);
  fs::create_directory(dir / "out");
  TAbUnZipper first;
  first.SetFileName(dir / "a.zip");
  first.SetBaseDirectory(dir / "out");
  std::error_code error;
  fs::rename(dir / "out", dir / "moved", error);
  if (Host::WindowsStylePaths) {
    // Windows refuses to rename a folder held without delete sharing.
    EXPECT_TRUE(error);
    return;
  }
  ASSERT_FALSE(error) << error.message();
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "name taken by another folder" : "name leads nowhere");
    if (replaced) fs::create_directory(dir / "out");
    TAbUnZipper second;
    second.SetFileName(dir / "a.zip");
    second.ShareBaseDirectory(first);
    EXPECT_EQ(second.GetBaseDirectory(), dir / "out");
    second.SetExtractOptions({eoCreateDirs, eoRestorePath});
    fs::remove_all(dir / "moved/docs");
    second.ExtractItem(1);
    EXPECT_EQ(ReadFile(dir / "moved/docs/b.txt"), "beta");
    EXPECT_FALSE(fs::exists(dir / "out/docs"));
    // Folders left empty go the same way.
    ASSERT_TRUE(fs::remove(dir / "moved/docs/b.txt"));
    if (replaced) fs::create_directory(dir / "out/docs");
    second.RemoveEmptyFolders({Host::ToHostSeparators(dir / "out/docs")});
    EXPECT_FALSE(fs::exists(dir / "moved/docs"));
    EXPECT_EQ(fs::exists(dir / "out/docs"), replaced);
  }
}

TEST(UnZipper, PasswordsAndItemFailures) {
  ScratchDir dir;
  BuildZip(dir / "e.zip", R"({"entries":[
      {"name":"locked.txt","text":"opened with the password","password":"s3cret"},
      {"name":"plain.txt","text":"plain"}]})");
  fs::create_directory(dir / "out");
  {
    // No password: the encrypted item fails silently unless someone listens.
    TAbUnZipper z;
    z.SetFileName(dir / "e.zip");
    z.SetBaseDirectory(dir / "out");
    std::vector<int32_t> codes;
    z.OnProcessItemFailure = [&](TObject* sender, TAbArchiveItem*, TAbProcessType type, TAbErrorClass c,
                                 int32_t code) {
      EXPECT_EQ(sender, &z);
      EXPECT_EQ(type, ptExtract);
      EXPECT_EQ(c, ecKestrova);
      codes.push_back(code);
    };
    z.ExtractMatching("*.*");
    EXPECT_EQ(codes, std::vector<int32_t>{4});
    EXPECT_FALSE(fs::exists(dir / "out/locked.txt"));
    EXPECT_EQ(ReadFile(dir / "out/plain.txt"), "plain");
  }
  {
    // The password set on the component, before or after opening.
    TAbUnZipper z;
    z.SetPassword("s3cret");
    z.SetFileName(dir / "e.zip");
    z.SetBaseDirectory(dir / "out");
    z.ExtractMatching("locked.txt");
    EXPECT_EQ(ReadFile(dir / "out/locked.txt"), "opened with the password");
    fs::remove(dir / "out/locked.txt");
    z.SetPassword("");
    z.SetPassword("s3cret");
    z.ExtractMatching("locked.txt");
    EXPECT_EQ(ReadFile(dir / "out/locked.txt"), "opened with the password");
  }
  {
    // Asked through OnNeedPassword: the answer becomes the component's password.
    fs::remove(dir / "out/locked.txt");
    TAbUnZipper z;
    int asks = 0;
    z.OnNeedPassword = [&](TObject* sender, std::string& pw) {
      EXPECT_EQ(sender, &z);
      ++asks;
      pw = "s3cret";
    };
    z.SetFileName(dir / "e.zip");
    z.SetBaseDirectory(dir / "out");
    z.ExtractMatching("*.*");
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(z.GetPassword(), "s3cret");
    EXPECT_EQ(ReadFile(dir / "out/locked.txt"), "opened with the password");
  }
}

TEST(UnZipper, Utf8NamesBecomeHostNamesOrAreRefused) {
  ScratchDir dir;
  const std::string cafe = "caf\xC3\xA9.txt";
  // An emoji: no ANSI code page of Windows has it (the test's Windows runs
  // are on one that is not UTF-8).
  const std::string smile = "smile-\xF0\x9F\x98\x80.txt";
  BuildZip(dir / "u.zip", R"({"entries":[
      {"name_hex":")" + Hex(cafe) + R"(","text":"1","utf8":true},
      {"name_hex":")" + Hex(smile) + R"(","text":"2","utf8":true},
      {"name":"plain.txt","text":"3"}]})");
  fs::create_directory(dir / "out");
  TAbUnZipper z;
  z.SetFileName(dir / "u.zip");
  z.SetBaseDirectory(dir / "out");
  std::vector<std::string> failures;
  z.OnProcessItemFailure = [&](TObject*, TAbArchiveItem* item, TAbProcessType, TAbErrorClass, int32_t) {
    failures.push_back(item->GetStoredName() + ": " + z.CurrentArchive->ItemFailureMessage);
  };
  z.ExtractMatching("*");
  // The names as the file system holds them, in UTF-8 (Windows holds them in
  // Unicode): the letter with its accent on every host, never a stand-in.
  std::set<std::string> written;
  for (const auto& e : fs::recursive_directory_iterator(dir / "out")) {
    if (!e.is_regular_file()) continue;
    const std::u8string name = fs::relative(e.path(), dir / "out").generic_u8string();
    written.insert(std::string(name.begin(), name.end()));
  }
  std::set<std::string> expected = {cafe, "plain.txt"};
  if (Host::WindowsStylePaths) {
    EXPECT_EQ(failures, std::vector<std::string>{smile + ": Name cannot be represented in the system's code page"});
  } else {
    EXPECT_TRUE(failures.empty());
    expected.insert(smile);
  }
  EXPECT_EQ(written, expected);
}

namespace {

// Extracts every entry of an archive into out; gives each failure as "stored
// name: message" and each file written by its name in UTF-8 (Windows holds
// names in Unicode: the letters themselves, never a stand-in).
void ExtractAll(const std::string& archive, const std::string& out, std::vector<std::string>& failures,
                std::set<std::string>& written) {
  fs::create_directory(out);
  TAbUnZipper z;
  z.SetFileName(archive);
  z.SetBaseDirectory(out);
  z.OnProcessItemFailure = [&](TObject*, TAbArchiveItem* item, TAbProcessType, TAbErrorClass, int32_t) {
    failures.push_back(item->GetStoredName() + ": " + z.CurrentArchive->ItemFailureMessage);
  };
  z.ExtractMatching("*");
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    if (!e.is_regular_file()) continue;
    const std::u8string name = fs::relative(e.path(), out).generic_u8string();
    written.insert(std::string(name.begin(), name.end()));
  }
}

}  // namespace

TEST(UnZipper, NamesFromMsDosTakeNoStandIns) {
  // Code page 437 letters that the Windows runs' ANSI code page (1252) lacks
  // (sigma, less or equal, greater or equal): a best-fit conversion would
  // write them over S.txt and =.txt.
  struct Case {
    std::string oem;
    std::string utf8;
    bool fitsWindows;
  };
  const Case cases[] = {
      {"S.txt", "S.txt", true},
      {"=.txt", "=.txt", true},
      {"\xE4.txt", "\xCE\xA3.txt", false},
      {"\xF3.txt", "\xE2\x89\xA4.txt", false},
      {"\xF2.txt", "\xE2\x89\xA5.txt", false},
      {"caf\x82.txt", "caf\xC3\xA9.txt", true},
  };
  ScratchDir dir;
  std::string entries;
  for (const Case& c : cases)
    entries += std::string(entries.empty() ? "" : ",") + R"({"name_hex":")" + Hex(c.oem) + R"(","text":")" +
               Hex(c.oem) + R"(","version_made_by":20})";
  BuildZip(dir / "dos.zip", R"({"entries":[)" + entries + "]}");
  std::vector<std::string> failures;
  std::set<std::string> written;
  ExtractAll(dir / "dos.zip", dir / "out", failures, written);
  std::vector<std::string> refused;
  std::set<std::string> expected;
  for (const Case& c : cases) {
    if (Host::WindowsStylePaths && !c.fitsWindows) {
      refused.push_back(c.utf8 + ": Name cannot be represented in the system's code page");
      continue;
    }
    expected.insert(c.utf8);
    // Each file holds its own entry's data: nothing was written over it.
    EXPECT_EQ(ReadFile(fs::path(dir / "out") / fs::path(std::u8string(c.utf8.begin(), c.utf8.end()))), Hex(c.oem));
  }
  EXPECT_EQ(failures, refused);
  EXPECT_EQ(written, expected);
}

TEST(UnZipper, DeviceNamesWithSuperscriptDigitsAreRefusedOnWindows) {
  // COM and LPT with a superscript one, two or three are devices to Windows,
  // as they are in the ANSI code page of the Windows runs (1252).
  struct Case {
    std::string utf8;
    bool device;
  };
  const Case cases[] = {
      {"COM\xC2\xB9.txt", true},       {"lpt\xC2\xB3", true},  {"Com\xC2\xB2 .log", true},
      {"COM\xC2\xB9\xC2\xB9.txt", false}, {"LPT\xC2\xB2x", false},
  };
  ScratchDir dir;
  std::string entries;
  for (const Case& c : cases)
    entries += std::string(entries.empty() ? "" : ",") + R"({"name_hex":")" + Hex(c.utf8) +
               R"(","text":"x","utf8":true})";
  BuildZip(dir / "dev.zip", R"({"entries":[)" + entries + "]}");
  std::vector<std::string> failures;
  std::set<std::string> written;
  ExtractAll(dir / "dev.zip", dir / "out", failures, written);
  // The failures name the entries in the host's names: only their messages
  // are compared, and which files were written.
  std::vector<std::string> messages;
  for (const std::string& f : failures) messages.push_back(f.substr(f.find(": ") + 2));
  std::vector<std::string> refused;
  std::set<std::string> expected;
  for (const Case& c : cases) {
    if (Host::WindowsStylePaths && c.device)
      refused.push_back("Unsafe name - it names a device, not a file");
    else
      expected.insert(c.utf8);
  }
  EXPECT_EQ(messages, refused);
  EXPECT_EQ(written, expected);
}

TEST(UnZipper, OverwriteConfirmationIsForwarded) {
  ScratchDir dir;
  BuildZip(dir / "a.zip", ThreeFiles);
  fs::create_directory(dir / "out");
  bwtest::WriteFile(dir / "out/a.txt", "mine");
  TAbUnZipper z;
  z.SetFileName(dir / "a.zip");
  z.SetBaseDirectory(dir / "out");
  std::vector<std::string> asked;
  z.OnConfirmOverwrite = [&](std::string& name, bool& confirm) {
    asked.push_back(name);
    confirm = false;
  };
  z.ExtractMatching("*.*");
  EXPECT_EQ(asked, std::vector<std::string>{dir / "out/a.txt"});
  EXPECT_EQ(ReadFile(dir / "out/a.txt"), "mine");
  // Unbound: existing files are overwritten without asking.
  z.OnConfirmOverwrite = nullptr;
  z.ExtractMatching("*.*");
  EXPECT_EQ(ReadFile(dir / "out/a.txt"), "alpha");
}

TEST(UnZipper, PasswordOpensEveryMethodOfTheEncryptedSamples) {
  ScratchDir dir;
  // Every item decodes with a matching CRC-32 (no failure is reported);
  // where Info-ZIP unzip reads the method too, the bytes are compared with its.
  struct Sample {
    std::string Archive;
    std::string Password;
    bool PeerReadsIt;
  } samples[] = {{"crypto/encrypted.zip", "corpus-Pa55", true},
                 {"crypto/encrypted_reduced.zip", "reduce&decrypt", false}};
  for (const auto& sample : samples) {
    const std::string path = (bwtest::TestDataDir() / "fixtures" / sample.Archive).string();
    const std::string out = dir / fs::path(sample.Archive).stem().string();
    fs::create_directory(out);
    TAbUnZipper z;
    z.SetPassword(sample.Password);
    z.SetFileName(path);
    z.SetBaseDirectory(out);
    z.SetExtractOptions({eoCreateDirs, eoRestorePath});
    int failures = 0;
    z.OnProcessItemFailure = [&](TObject*, TAbArchiveItem*, TAbProcessType, TAbErrorClass, int32_t) { ++failures; };
    z.ExtractMatching("*.*");
    EXPECT_EQ(failures, 0) << sample.Archive;
    EXPECT_EQ(CountFiles(out), static_cast<size_t>(z.Count()));
    if (!sample.PeerReadsIt) continue;
    for (int i = 0; i < z.Count(); ++i) {
      const std::string name = z.ItemAt(i)->GetStoredName();
      const auto peer = bwtest::RunCommand("unzip -p -P " + bwtest::ShellQuote(sample.Password) + " " +
                                           bwtest::ShellQuote(path) + " " + bwtest::ShellQuote(name));
      EXPECT_EQ(ReadFile(out + "/" + name), peer.Output) << sample.Archive << ": " << name;
    }
  }
}

TEST(UnZipper, DamagedArchivesFailCleanly) {
  // Sample archives with bytes changed at random: every failure is one of the
  // system's exceptions, nothing crashes or hangs, and nothing is written
  // outside the target folder.
  ScratchDir dir;
  const char* samples[] = {"methods/stored.zip",        "methods/shrunk.zip",  "methods/reduced_3.zip",
                           "methods/imploded_8k_3trees.zip", "structure/folders.zip", "crypto/encrypted.zip",
                           "bad/unsafe_names.zip"};
  uint32_t seed = 2024;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  int opened = 0;
  for (const char* sample : samples) {
    const std::string original = ReadFile(bwtest::TestDataDir() / "fixtures" / sample);
    for (int round = 0; round < 25; ++round) {
      std::string bytes = original;
      const int changes = 1 + static_cast<int>(next() % 8);
      for (int c = 0; c < changes; ++c) bytes[next() % bytes.size()] = static_cast<char>(next());
      const std::string work = dir / "work";
      fs::remove_all(work);
      fs::create_directories(work + "/out");
      bwtest::WriteFile(work + "/damaged.zip", bytes);
      TAbUnZipper z;
      z.SetPassword("corpus-Pa55");
      try {
        z.SetFileName(work + "/damaged.zip");
        z.SetBaseDirectory(work + "/out");
        z.SetExtractOptions({eoCreateDirs, eoRestorePath});
        z.ExtractMatching("*.*");
        ++opened;
      } catch (const EBaseException&) {
      }
      for (const auto& e : fs::directory_iterator(work))
        EXPECT_TRUE(e.path().filename() == "out" || e.path().filename() == "damaged.zip")
            << sample << " round " << round << ": " << e.path();
      for (const auto& e : fs::directory_iterator(dir.Path()))
        EXPECT_EQ(e.path().filename(), "work") << sample << " round " << round;
    }
  }
  EXPECT_GT(opened, 0);  // the damage did not merely stop every archive at the door
}

TEST(UnZipper, ItemsAreIndependentOnlyWhenNoTwoCanMeet) {
  struct Case {
    const char* entries;
    bool independent;
  };
  const Case cases[] = {
      {R"({"name":"a.txt","text":"a"},{"name":"d/b.txt","text":"b"},{"name":"d/e/","text":""})", true},
      {R"({"name":"x/","text":""},{"name":"x/y","text":"y"})", true},
      {R"({"name":"a.txt","text":"a"},{"name":"A.TXT","text":"b"})", false},  // one file where case does not count
      {R"({"name":"a","text":"a"},{"name":"a/b","text":"b"})", false},        // a file in another's path
      {R"({"name":"x/","text":""},{"name":"X/","text":""})", false},
      {R"({"name":"../a","text":"a"})", false},
      {R"({"name":"a\\b","text":"a"})", false},
      {R"({"name":"a//b","text":"a"})", false},
      {R"({"name":"./a","text":"a"})", false},
      {R"({"name":"/a","text":"a"})", false},
      {R"({"name":"LONGNA~1.TXT","text":"a"})", false},  // may be another's short name
      {R"({"name":"a.","text":"a"})", false},             // "a" on Windows
      {R"({"name":"l","text":"t","external_attr":2716663808})", false},  // a link (0120777)
      {R"({"name":"s","text":"t","flags":1})", false},                    // encrypted
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    const std::string path = dir / "i.zip";
    BuildZip(path, std::string(R"({"entries":[)") + c.entries + "]}");
    TAbUnZipper z;
    z.SetFileName(path);
    EXPECT_EQ(z.ItemsAreIndependent(), c.independent);
  }
}

TEST(UnZipper, ItemFoldersAreMadeAheadAndItemsExtractOneByOne) {
  ScratchDir dir;
  const std::string path = dir / "f.zip";
  BuildZip(path, R"({"entries":[{"name":"p/q/r.txt","text":"r"},{"name":"p/s.txt","text":"s"},)"
                 R"({"name":"e/","text":"","external_attr":16,"dos_date":20001},{"name":"t.txt","text":"t"}]})");
  const std::string base = dir / "out";
  fs::create_directory(base);
  TAbUnZipper z;
  z.SetFileName(path);
  z.SetBaseDirectory(base);
  z.SetExtractOptions({eoCreateDirs, eoRestorePath});
  std::vector<std::string> made;
  ASSERT_TRUE(z.MakeItemFolders(made));
  const auto at = [&base](const std::string& name) { return Host::JoinPath(base, Host::ToHostSeparators(name)); };
  const std::vector<std::string> expected = {at("p"), at("p/q"), at("e")};
  EXPECT_EQ(made, expected);
  EXPECT_EQ(CountFiles(base), 0u);
  // The last item first: nothing depends on the order.
  for (const int32_t index : {3, 2, 1, 0}) z.ExtractItem(index);
  EXPECT_EQ(ReadFile(at("p/q/r.txt")), "r");
  EXPECT_EQ(ReadFile(at("t.txt")), "t");
  // The folder entry's date waits for the caller.
  const auto dates = z.TakeFolderDates();
  ASSERT_EQ(dates.size(), 1u);
  EXPECT_EQ(dates[0].Folder, at("e"));
  EXPECT_EQ(z.ItemTarget(1), at("p/s.txt"));
}
