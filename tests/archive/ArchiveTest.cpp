/*
 * Tests the archive item list, the extraction loop with its events and path rules, the check on
 * symbolic link targets, and the log file. No real archive is read: TTestArchive fills its
 * directory from a list of specs and notes each target path it is handed instead of writing data.
 * Most archive tests get theirs from the fixture's Make, then bind event handlers, run
 * ExtractMatching and compare the recorded paths with Target. What they look for on disk is
 * therefore mostly folders, made or removed by the code around the item extraction. Expectations
 * that differ between Windows and POSIX branch on the Host constants.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/archive/Archive.h"
#include "engine/archive/TargetPath.h"
#include "engine/util/Percent.h"
#include "engine/util/Exceptions.h"
#include "platform/Errors.h"
#include "platform/Host.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

// Returns a heap item that the caller must place: a list built with true takes it over, while for
// a list built with false the test has to keep and free it.
TAbArchiveItem* NewItem(const std::string& name, bool folder = false) {
  auto* item = new TAbArchiveItem();
  item->SetStoredName(name);
  item->SetIsFolder(folder);
  return item;
}

// ---- The item list ------------------------------------------------------------------

TEST(ArchiveList, NameHashIsTheElfHashOfTheUpperCaseNameModulo1021) {
  // The bucket can be checked by hand for short names. "AB" gives 65 * 16 + 66 = 1106, and 1106 -
  // 1021 = 85; "ab" is raised to upper case first and so lands in the same bucket.
  struct Case { const char* name; int32_t bucket; };
  const Case cases[] = {{"", 0}, {"A", 65}, {"a", 65}, {"AB", 85}, {"ab", 85}};
  for (const Case& c : cases) EXPECT_EQ(TAbArchiveList::NameHash(c.name), c.bucket) << c.name;
  // Long names fold their high bits back in and stay within the table.
  const std::string longName(300, 'z');
  // With 300 characters the shifts run far past 32 bits, so this catches a negative remainder,
  // which would index before the start of the chain table.
  const int32_t bucket = TAbArchiveList::NameHash(longName);
  EXPECT_GE(bucket, 0);
  EXPECT_LT(bucket, 1021);
}

TEST(ArchiveList, FindIgnoresAsciiCaseOnlyAndEmptyListFindsNothing) {
  TAbArchiveList empty(true);
  EXPECT_EQ(empty.Find(""), -1);
  EXPECT_EQ(empty.Find("a.txt"), -1);

  // Both kinds of list must agree on matching, since an owning list looks names up through hash
  // chains and a borrowing one by a linear scan.
  for (bool owns : {true, false}) {
    TAbArchiveList list(owns);
    std::vector<std::unique_ptr<TAbArchiveItem>> keep;
    auto add = [&](const std::string& name) {
      TAbArchiveItem* item = NewItem(name);
      // A borrowing list does not free its items, so the test holds them here; doing this for the
      // owning list as well would free them twice.
      if (!owns) keep.emplace_back(item);
      return list.Add(item);
    };
    EXPECT_EQ(add("docs/a.txt"), 0);
    EXPECT_EQ(add("x/\xC4\x8D.txt"), 1);  // a Czech small c with caron
    EXPECT_EQ(list.Find("Docs/A.TXT"), 0) << owns;
    EXPECT_EQ(list.Find("docs/a.txt"), 0);
    EXPECT_EQ(list.Find("x/\xC4\x8D.txt"), 1);
    // The two names differ only in the last byte of a UTF-8 pair, 8D against 8C. Folding is for
    // ASCII letters only, so they stay two names.
    EXPECT_EQ(list.Find("x/\xC4\x8C.txt"), -1) << "capital letter with caron is another name";
    // Find compares separators as they are stored; a backslash does not stand for a slash here.
    EXPECT_EQ(list.Find("docs\\a.txt"), -1);
    EXPECT_EQ(list.Find(""), -1);
  }
}

// The order in which duplicates are found is part of the contract. In the owning list "A.TXT"
// shares the bucket of "a.txt" and, being added later, is met first, so index 2 is returned; the
// linear scan stops at index 0. Neither list refuses the duplicate.
TEST(ArchiveList, DuplicatesHashedFindsLastLinearFindsFirst) {
  TAbArchiveList owning(true);
  owning.Add(NewItem("a.txt"));
  owning.Add(NewItem("b.txt"));
  owning.Add(NewItem("A.TXT"));
  EXPECT_EQ(owning.Find("a.txt"), 2);
  EXPECT_EQ(owning.Count(), 3);

  TAbArchiveList borrowing(false);
  // These items live on the stack, which is only possible because the list was built with false
  // and will not delete them.
  TAbArchiveItem first, second;
  first.SetStoredName("a.txt");
  second.SetStoredName("a.txt");
  borrowing.Add(&first);
  borrowing.Add(&second);
  EXPECT_EQ(borrowing.Find("a.txt"), 0);
}

TEST(ArchiveList, HasLiveNameSkipsItemsPendingDeletion) {
  TAbArchiveList list(true);
  list.Add(NewItem("gone.txt"));
  // A name may be used again once its item is marked for deletion, although the item is still in
  // the list. After the second Add both items carry the name, and the live one alone decides the
  // answer.
  list.Items(0)->PendingAction = paDelete;
  EXPECT_FALSE(list.HasLiveName("GONE.TXT"));
  list.Add(NewItem("gone.txt"));
  EXPECT_TRUE(list.HasLiveName("gone.txt"));
}

TEST(ArchiveList, ClearEmptiesListAndChainsAndIndexesAreChecked) {
  TAbArchiveList list(true);
  list.Add(NewItem("a"));
  list.Add(NewItem("b"));
  EXPECT_THROW(list.Items(-1), EListError);
  // Valid indexes run from 0 to Count() - 1, so with two items 2 is the first one refused.
  EXPECT_THROW(list.Items(2), EListError);
  EXPECT_EQ(list.Items(1)->GetStoredName(), "b");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Find("a"), -1);
  // Each chain head has to be reset along with the list, or a later Find would follow a pointer to
  // an item that the list no longer holds.
  for (TAbArchiveItem* head : list.ChainHeads) EXPECT_EQ(head, nullptr);
}

TEST(ArchiveItem, NewItemDefaultsAndUnpackedSizeLimit) {
  TAbArchiveItem item;
  EXPECT_EQ(item.PendingAction, 1);
  EXPECT_EQ(item.GetPackedSize(), 0);
  EXPECT_EQ(item.GetUnpackedSize(), 0);
  EXPECT_EQ(item.GetStoredName(), "");
  // 4294967295 is 2^32 - 1, the largest value an unsigned 32-bit size can hold. One more must
  // throw before anything is stored, not wrap round to 0.
  item.SetUnpackedSize(4294967295ll);
  EXPECT_EQ(item.GetUnpackedSize(), 4294967295ll);
  EXPECT_THROW(item.SetUnpackedSize(4294967296ll), EAbFileTooLarge);
  EXPECT_EQ(item.GetUnpackedSize(), 4294967295ll) << "a refused size leaves the field unchanged";
}

// ---- The archive ------------------------------------------------------------------------

struct TItemSpec {
  // Folder is set apart from the name: a trailing slash in Name does not set it, so {"dir/", true}
  // is a folder item and {"link/"} is not.
  std::string Name;
  bool Folder = false;
};

// An archive whose directory is a list of names and whose item extraction
// records the target (or raises what the test asks for).
class TTestArchive : public TAbArchive {
public:
  // The stream is borrowed and must outlive the archive. Opening does not read the directory; Load
  // has to be called for that. The file name is made up, and comes back in the first line of the
  // log.
  TTestArchive(std::vector<TItemSpec> items, TStream* stream)
      : Specs(std::move(items)) {
    OpenStream(stream, "/nowhere/test.zip");
  }

  TAbArchiveItem* MakeItem(const std::string& name) override { return NewItem(name); }
  void ExtractItemToFile(int32_t index, const std::string& newName) override {
    // The path is noted before OnExtract runs, so an item whose extraction throws still counts in
    // Extracted. Tests on failures rely on this to tell "tried and failed" from "never tried".
    Extracted.push_back(newName);
    if (OnExtract) OnExtract(index, newName);
  }
  void ExtractItemToStream(int32_t, TStream*) override {}
  void ReadDirectory() override {
    bool abort = false;
    // With no specs the loop body is not entered, so PercentOf is never called with a total of 0.
    for (const TItemSpec& s : Specs) {
      Contents->Add(NewItem(s.Name, s.Folder));
      StatusSeenWhileReading = Status;
      SignalArchiveProgress(PercentOf(Contents->Count(), static_cast<int32_t>(Specs.size())), abort);
    }
    // Thrown only after the items were added and Status was sampled, so a failed load can still be
    // checked for the status seen during reading.
    if (FailReading) throw EAbZipInvalid();
  }
  void WriteArchive() override {}
  void TestItem(int32_t) override {}

  std::vector<TItemSpec> Specs;
  std::vector<std::string> Extracted;
  // May throw to make an item fail. Left empty, each extraction succeeds.
  std::function<void(int32_t, const std::string&)> OnExtract;
  bool FailReading = false;
  uint8_t StatusSeenWhileReading = 0;
};

class ArchiveTest : public ::testing::Test {
protected:
  // Load runs before the caller can bind a handler, so the progress signalled by ReadDirectory
  // never mixes with the extraction events that tests count. The base folder is the scratch
  // folder, and both path options are on; tests that need others replace ExtractOptions
  // afterwards.
  std::unique_ptr<TTestArchive> Make(std::vector<TItemSpec> items) {
    auto archive = std::make_unique<TTestArchive>(std::move(items), &Stream);
    archive->Load();
    archive->SetBaseDirectory(Scratch.Path().string());
    archive->ExtractOptions = {eoCreateDirs, eoRestorePath};
    return archive;
  }
  std::string Base() const { return Scratch.Path().string(); }
  // Where a stored name lands below the base folder, in host form.
  std::string Target(const std::string& stored) const {
    // Only builds the string; nothing is created on disk. Stored names use "/", so the separators
    // are converted before joining to match what the archive hands to ExtractItemToFile.
    return Host::JoinPath(Base(), Host::ToHostSeparators(stored));
  }

  TMemoryStream Stream;
  bwtest::ScratchDir Scratch;
};

TEST_F(ArchiveTest, LoadBracketsReadDirectoryAndSignalsLoadedEvenOnFailure) {
  // Built directly, not with Make, because Make would call Load before OnLoad could be bound.
  TTestArchive archive({{"a"}, {"b"}}, &Stream);
  EXPECT_EQ(archive.Status, 1);
  int loaded = 0;
  archive.OnLoad = [&](TObject* sender) {
    EXPECT_EQ(sender, &archive);
    ++loaded;
  };
  archive.FailReading = true;
  EXPECT_THROW(archive.Load(), EAbZipInvalid);
  EXPECT_EQ(loaded, 1);
  // Status goes 1, 2, 1 over the load. It must return to 1 and the lock must be released even
  // though ReadDirectory threw, or the archive would stay busy for good.
  EXPECT_EQ(archive.StatusSeenWhileReading, 2);
  EXPECT_EQ(archive.Status, 1);
  EXPECT_FALSE(archive.Lock->GetLocked());
}

TEST_F(ArchiveTest, EmptyArchiveExtractsNothingAndFiresNoEvent) {
  auto archive = Make({});
  int events = 0;
  archive->OnArchiveProgress = [&](TObject*, uint8_t, bool&) { ++events; };
  archive->OnConfirmProcessItem = [&](TObject*, TAbArchiveItem*, TAbProcessType, bool&) { ++events; };
  archive->ExtractMatching("*.*");
  // Not even the closing progress call is made when there are no items.
  EXPECT_EQ(events, 0);
}

TEST_F(ArchiveTest, ProgressFiresAfterEveryItemAndOnceMoreAtTheEnd) {
  auto archive = Make({{"a.txt"}, {"skipped.doc"}, {"c"}});
  std::vector<int> progress;
  archive->OnArchiveProgress = [&](TObject* sender, uint8_t p, bool& abort) {
    EXPECT_EQ(sender, archive.get());
    EXPECT_FALSE(abort);
    progress.push_back(p);
  };
  archive->ExtractMatchingExcept("*.*", "*.doc");
  // The excluded item still counts as a step: 1 of 3 gives 33, 2 of 3 gives 66 (fractions are
  // dropped), 3 of 3 gives 100, and the last 100 is the closing call.
  EXPECT_EQ(progress, (std::vector<int>{33, 66, 100, 100}));
  EXPECT_EQ(archive->Extracted, (std::vector<std::string>{Target("a.txt"), Target("c")}));
}

TEST_F(ArchiveTest, ProgressAbortEndsTheLoopAfterTheCurrentItem) {
  auto archive = Make({{"a"}, {"b"}, {"c"}});
  std::vector<int> progress;
  archive->OnArchiveProgress = [&](TObject*, uint8_t p, bool& abort) {
    progress.push_back(p);
    abort = p == 66;
  };
  EXPECT_THROW(archive->ExtractMatching("*.*"), EAbUserAbort);
  // The abort is raised in the progress call that follows "b", so "b" has already been extracted,
  // "c" is not reached and the closing 100 is not sent.
  EXPECT_EQ(archive->Extracted.size(), 2u);
  EXPECT_EQ(progress, (std::vector<int>{33, 66}));
}

TEST_F(ArchiveTest, MaskListsSelectAndExclude) {
  struct Case { const char* masks; const char* except; std::vector<std::string> names; };
  const Case cases[] = {
      {"*.txt; *.doc", "", {"a.txt", "b.doc", "Docs/README.TXT"}},
      {"*.txt; *.doc", "readme.txt", {"a.txt", "b.doc"}},
      {"*.txt;;*.doc", "", {"a.txt", "b.doc", "Docs/README.TXT"}},
      {"*.*", "", {"a.txt", "b.doc", "Docs/README.TXT", "noext", "dir/"}},
      {"docs/*.txt", "", {"Docs/README.TXT"}},
      {"", "", {}},
      {" *.doc ;", "", {"b.doc"}},
  };
  for (const Case& c : cases) {
    // A new archive for each case, because Extracted keeps growing over repeated runs.
    auto archive = Make({{"a.txt"}, {"b.doc"}, {"Docs/README.TXT"}, {"noext"}, {"dir/", true}});
    archive->ExtractMatchingExcept(c.masks, c.except);
    std::vector<std::string> expected;
    for (const std::string& n : c.names) expected.push_back(Target(n));
    EXPECT_EQ(archive->Extracted, expected) << c.masks << " except " << c.except;
  }
}

TEST_F(ArchiveTest, FoldersAndPathOptions) {
  {
    auto archive = Make({{"docs/", true}, {"docs/a.txt"}});
    archive->ExtractMatching("*.*");
    EXPECT_EQ(archive->Extracted, (std::vector<std::string>{Target("docs/"), Target("docs/a.txt")}));
    // The overridden extraction makes nothing on disk, so this folder can only come from the
    // extraction loop itself.
    EXPECT_TRUE(fs::is_directory(Scratch.Path() / "docs"));
  }
  {
    auto archive = Make({{"docs/", true}, {"sub/b.txt"}});
    archive->ExtractOptions = {eoCreateDirs};
    archive->ExtractMatching("*.*");
    // Without eoRestorePath only the last component is kept. "docs/" has nothing after its slash
    // and so comes down to the base folder, and "sub/b.txt" to "b.txt", for which no "sub" is
    // needed.
    EXPECT_EQ(archive->Extracted, (std::vector<std::string>{Target(""), Target("b.txt")}));
    EXPECT_FALSE(fs::exists(Scratch.Path() / "sub"));
  }
  {
    auto archive = Make({{"new/", true}, {"new/a.txt"}});
    archive->ExtractOptions = {eoRestorePath};
    // A missing folder without eoCreateDirs ends the whole run with an exception; it is not
    // reported as the failure of one item. Once the folder exists, the same archive can be run
    // again.
    EXPECT_THROW(archive->ExtractMatching("*.*"), EAbNoSuchDirectory);
    EXPECT_TRUE(archive->Extracted.empty()) << "the folder item is not visited without eoCreateDirs";
    fs::create_directory(Scratch.Path() / "new");
    archive->ExtractMatching("*.*");
    EXPECT_EQ(archive->Extracted, (std::vector<std::string>{Target("new/a.txt")}));
  }
}

TEST_F(ArchiveTest, UnsafeStoredNamesAreSkippedAndReported) {
  // The names climb out with either separator, even mixed, or start at a drive or a network share.
  // Others, such as "sub/..", come down to the base folder itself, which is no place for a file.
  // The two built with an explicit length hold a NUL, at which a plain literal would be cut,
  // hiding the ".." or the rest of the name.
  const std::vector<std::string> unsafe = {
      "../evil.txt", "sub/../../evil.txt", "C:/evil.txt", "c:\\evil.txt", "//server/share/evil.txt",
      "\\\\server\\share\\evil.txt", "..\\evil.txt", "sub\\..\\..\\evil.txt", ".", "./.",
      "..", "sub/..", std::string("a\0/../../evil.txt", 17), std::string("a/..\0b/c.txt", 12), "x/..\\..\\evil.txt"};
  std::vector<TItemSpec> items;
  for (const std::string& n : unsafe) items.push_back({n});
  // A colon is an ordinary character of names on POSIX, but in a drive
  // prefix; on Windows it names a drive or a data stream wherever it stands.
  const std::vector<std::string> colons = {"a:b.txt", "12:00 notes.txt", "C:x.txt", "dir/c:/x.txt"};
  for (const std::string& n : colons) items.push_back({n});
  // Comes last so that its extraction proves the loop went on after every refusal.
  items.push_back({"safe.txt"});
  auto archive = Make(items);
  std::vector<std::string> failed;
  archive->OnProcessItemFailure = [&](TObject*, TAbArchiveItem* item, TAbProcessType, TAbErrorClass c,
                                      int32_t) {
    EXPECT_EQ(c, ecKestrova);
    EXPECT_EQ(archive->ItemFailureMessage, "Unsafe name - would be written outside the target folder");
    failed.push_back(item->GetStoredName());
  };
  std::vector<int> progress;
  archive->OnArchiveProgress = [&](TObject*, uint8_t p, bool&) { progress.push_back(p); };
  archive->ExtractMatching("*");
  // Failures arrive in item order, so the colon names must be appended after the unsafe ones, just
  // as they were added to the archive.
  std::vector<std::string> refused = unsafe;
  std::vector<std::string> written;
  for (const std::string& n : colons) {
    if (Host::WindowsStylePaths)
      refused.push_back(n);
    else
      written.push_back(Target(n));
  }
  written.push_back(Target("safe.txt"));
  EXPECT_EQ(archive->Extracted, written);
  EXPECT_EQ(failed, refused);
  // Refused items count as progress too. The 2 stands for "safe.txt" and the closing call, which
  // makes 15 + 4 + 2 = 21 calls.
  EXPECT_EQ(progress.size(), unsafe.size() + colons.size() + 2);
  // Without path restoring only the last component is kept, which lands in the base folder.
  auto flat = Make({{"C:evil.txt"}, {"../../x/ok.txt"}, {"x/.."}});
  flat->ExtractOptions = {eoCreateDirs};
  flat->ExtractMatching("*.*");
  // "x/.." is missing here because its last component is "..", which stays refused even when the
  // path is dropped.
  EXPECT_EQ(flat->Extracted, (std::vector<std::string>{Target("evil.txt"), Target("ok.txt")}));
}

TEST_F(ArchiveTest, DeviceNamesAreRefusedWhereTheHostHasDevices) {
  // Any letter case, with or without an extension, in any component; spaces
  // before the extension's dot do not make another name.
  const std::vector<std::string> devices = {"CON", "con.txt", "sub/Aux.tar.gz", "nul/x.txt", "PRN",
                                            "a/b/LPT9",   "com1 .log", "Com5.",          "lpt1",
                                            "CONIN$",     "conout$.txt", "sub/CONERR$"};
  // Names that only look like one.
  const std::vector<std::string> files = {"CONSOLE.txt", "COM10", "LPT0.txt", "xnul", "com.txt", "sub/auxiliary/a",
                                          "CONIN", "CONOUT$x"};
  std::vector<TItemSpec> items;
  for (const std::string& n : devices) items.push_back({n});
  for (const std::string& n : files) items.push_back({n});
  auto archive = Make(items);
  std::vector<std::string> failed;
  archive->OnProcessItemFailure = [&](TObject*, TAbArchiveItem* item, TAbProcessType, TAbErrorClass, int32_t) {
    EXPECT_EQ(archive->ItemFailureMessage, "Unsafe name - it names a device, not a file");
    failed.push_back(item->GetStoredName());
  };
  archive->ExtractMatching("*");
  std::vector<std::string> written;
  // On a host without such devices these are ordinary names, and they come first in the archive,
  // so they come first in the expected list.
  if (!Host::WindowsStylePaths)
    for (const std::string& n : devices) written.push_back(Target(n));
  for (const std::string& n : files) written.push_back(Target(n));
  EXPECT_EQ(archive->Extracted, written);
  EXPECT_EQ(failed, Host::WindowsStylePaths ? devices : std::vector<std::string>{});
  // No folder was made for a refused path either.
  if (Host::WindowsStylePaths) {
    // "a" is looked for because only the refused "a/b/LPT9" would need it; "sub" exists anyway,
    // for "sub/auxiliary/a".
    EXPECT_FALSE(fs::exists(Scratch.Path() / "a"));
  }
}

TEST_F(ArchiveTest, LeadingSlashesStayInsideTheBaseFolder) {
  // Empty and "." segments name nothing, wherever they stand.
  auto archive = Make({{"/top.txt"}, {"\\back.txt"}, {"/abs/dir/x.txt"}, {"./dot.txt"}, {".../three.txt"},
                       {"c//d.txt"}, {"c/.//./e.txt"}, {"c\\\\.\\f.txt"}, {".//g/./", true}});
  // A single leading slash or backslash is dropped and the rest taken below the base folder,
  // unlike a double one, which is refused as a network share. "..." is a plain folder name, and
  // the folder item ".//g/./" keeps its closing separator as "g/".
  archive->ExtractMatching("*.*");
  EXPECT_EQ(archive->Extracted,
            (std::vector<std::string>{Target("top.txt"), Target("back.txt"), Target("abs/dir/x.txt"),
                                      Target("dot.txt"), Target(".../three.txt"), Target("c/d.txt"),
                                      Target("c/e.txt"), Target("c/f.txt"), Target("g/")}));
  EXPECT_TRUE(fs::is_directory(Scratch.Path() / "abs" / "dir"));
  EXPECT_TRUE(fs::is_directory(Scratch.Path() / "..."));
}

TEST_F(ArchiveTest, SymbolicLinksInTheTargetFolderAreNotFollowed) {
  if (Host::WindowsStylePaths) GTEST_SKIP() << "the links are POSIX symbolic links, which a Windows build cannot make";
  bwtest::ScratchDir outside;
  fs::create_directory_symlink(outside.Path(), Scratch.Path() / "link");
  // "victim.txt" is never created, so the link dangles. It still has to be seen as a link and
  // handed on, not taken for a missing file.
  fs::create_symlink(outside.Path() / "victim.txt", Scratch.Path() / "file.txt");
  auto archive = Make({{"link/evil.txt"}, {"link/sub/evil.txt"}, {"file.txt"}, {"real/ok.txt"}, {"link/"}});
  archive->ExtractMatching("*.*");
  // A file named like a link is handed on (it replaces the link itself);
  // nothing is written through a link, not even a folder named like it.
  EXPECT_EQ(archive->Extracted, (std::vector<std::string>{Target("file.txt"), Target("real/ok.txt")}));
  // Making folders for "link/sub/evil.txt" would show up here even though the item itself was
  // refused, so the check for links has to come before any folder is made.
  EXPECT_FALSE(fs::exists(outside.Path() / "sub"));
}

TEST(LinkStaysInside, TheLinksPlaceIsTakenAsTheFileSystemResolvesIt) {
  if (!Host::RestoresSymbolicLinks) GTEST_SKIP() << "this host restores no links";
  bwtest::ScratchDir scratch;
  const std::string base = scratch.Path().string();
  fs::create_directories(scratch.Path() / "real");
  bwtest::ScratchDir outside;
  // Stands below base by name but leads out of it, unlike "real", so the cases with "linked" can
  // only be answered by looking at the disk.
  fs::create_directory_symlink(outside.Path(), scratch.Path() / "linked");
  std::string deepName, deepText;
  // Sixteen "./" add no depth. A count that took each for a folder would allow sixteen "../" and
  // call the link inside, though the first one already leaves base.
  for (int i = 0; i < 16; ++i) deepName += "./", deepText += "../";
  struct Case { std::string place; std::string text; bool inside; };
  // The text is followed from the folder that holds the link. "a/./b/l" lies two folders deep, so
  // "../../x" ends at base/x and is inside, while a third ".." leaves. "b/../../x" from "a/l"
  // would also count back to base/x, yet it is refused: where ".." leads after b depends on what b
  // is on disk. Empty and absolute texts are refused outright.
  const Case cases[] = {
      {"up", "x", true},
      {"up", "", false},
      {"up", "/etc/passwd", false},
      {"up", ".", true},
      {"up", "./..", false},
      {"up", "..", false},
      {"././up2", "../../outside/victim.txt", false},
      {"././up2", "victim.txt", true},
      {deepName + "up4", deepText + "etc/passwd", false},
      {"a/./b/l", "../x", true},
      {"a/./b/l", "../../x", true},
      {"a/./b/l", "./../.././../x", false},
      {"a//b/l", "../../x", true},
      {"a//b/l", "../../../x", false},
      {"a/l", "b/../../x", false},
      {"l", "real/x", true},
      {"l", "linked/x", false},
      {"l", "./linked", false},
      {"a/l", "../linked/x", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LinkStaysInside(base, Host::JoinPath(base, c.place), c.text), c.inside) << c.place << " -> " << c.text;
  // A place that is not below base at all.
  EXPECT_FALSE(LinkStaysInside(base, base + "x/l", "y"));
  // A link in the place of base itself would be followed from the parent of base, so even a plain
  // name lies outside.
  EXPECT_FALSE(LinkStaysInside(base, base, "y"));
}

TEST_F(ArchiveTest, LinksOnTheWayAreReported) {
  if (Host::WindowsStylePaths) GTEST_SKIP() << "the links are POSIX symbolic links, which a Windows build cannot make";
  bwtest::ScratchDir outside;
  fs::create_directory_symlink(outside.Path(), Scratch.Path() / "link");
  auto archive = Make({{"link/evil.txt"}, {"ok.txt"}});
  std::vector<std::string> messages;
  archive->OnProcessItemFailure = [&](TObject*, TAbArchiveItem*, TAbProcessType, TAbErrorClass, int32_t) {
    messages.push_back(archive->ItemFailureMessage);
  };
  archive->ExtractMatching("*.*");
  // The message differs from the one for a name that climbs out, so a handler can tell the user
  // which of the two happened. One entry also shows that "ok.txt" raised no failure.
  EXPECT_EQ(messages, std::vector<std::string>{"Unsafe name - the path leads through a symbolic link"});
  EXPECT_EQ(archive->Extracted, (std::vector<std::string>{Target("ok.txt")}));
}

TEST_F(ArchiveTest, AFolderThatCannotBeMadeFailsOnlyItsItem) {
  // A component longer than any file system takes, below two folders that
  // can be made, and a file standing where a folder is wanted.
  bwtest::WriteFile(Scratch.Path() / "plain", "x");
  const std::string tooLong(300, 'n');
  auto archive =
      Make({{"a/b/" + tooLong + "/x.txt"}, {"plain/inside.txt"}, {"made/for/failing.txt"}, {"next.txt"}});
  // Throws after the folders "made/for" were created for the item, which is the case where the
  // loop has to remove them again.
  archive->OnExtract = [](int32_t, const std::string& target) {
    if (target.find("failing") != std::string::npos) throw EWriteError("Stream write error");
  };
  std::vector<std::pair<TAbErrorClass, std::string>> failures;
  archive->OnProcessItemFailure = [&](TObject*, TAbArchiveItem*, TAbProcessType, TAbErrorClass c, int32_t) {
    failures.emplace_back(c, archive->ItemFailureMessage);
  };
  archive->ExtractMatching("*.*");
  // Stops the test here if the count is wrong, because the lines below index into the vector.
  ASSERT_EQ(failures.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(failures[i].first, ecInOutError);
    // rfind with position 0 can only match at the start, so this tests the prefix and leaves the
    // path after it open.
    EXPECT_EQ(failures[i].second.rfind("Cannot create folder ", 0), 0u) << failures[i].second;
  }
  EXPECT_EQ(failures[2].second, "Stream write error");
  EXPECT_EQ(archive->Extracted.back(), Target("next.txt"));
  // No chain of empty folders is left, neither by a path that could not be
  // made nor by an item that failed.
  EXPECT_FALSE(fs::exists(Scratch.Path() / "a"));
  // Cleaning up after a failure must take away only folders made for that item; the base folder
  // has to remain for "next.txt".
  EXPECT_FALSE(fs::exists(Scratch.Path() / "made"));
}

TEST_F(ArchiveTest, BaseDirectoryIsNormalisedAndChecked) {
  auto archive = Make({});
  archive->SetBaseDirectory(Target(""));
  EXPECT_EQ(archive->GetBaseDirectory(), Base());
  // The root is its own closing separator. Trimming it like any other would leave an empty name.
  archive->SetBaseDirectory("/");
  EXPECT_EQ(archive->GetBaseDirectory(), "/");
  archive->SetBaseDirectory(Base());
  EXPECT_THROW(archive->SetBaseDirectory(Target("missing")), EAbNoSuchDirectory);
  // A refused folder leaves the earlier one in force.
  EXPECT_EQ(archive->GetBaseDirectory(), Base());
  // Empty is accepted without the check that a folder exists.
  archive->SetBaseDirectory("");
  EXPECT_EQ(archive->GetBaseDirectory(), "");
}

TEST_F(ArchiveTest, OverwriteCheckDecidesWhenToAsk) {
  // Nothing is really written by the extractions, so "new.txt" stays absent and each case starts
  // from the same folder.
  bwtest::WriteFile(Scratch.Path() / "old.txt", "x");
  struct Case { TAbOverwriteCheck check; bool bound; bool answer; std::vector<std::string> asked; std::vector<std::string> written; };
  const std::string oldT = Target("old.txt");
  const std::string newT = Target("new.txt");
  const Case cases[] = {
      {ocWhenTargetExists, false, false, {}, {oldT, newT}},  // no handler: overwrite
      {ocWhenTargetExists, true, false, {oldT}, {newT}},     // asked for the existing file only
      {ocAlways, true, true, {oldT, newT}, {oldT, newT}},    // asked always
      {ocNever, true, false, {}, {oldT, newT}},              // never asked
  };
  for (const Case& c : cases) {
    auto archive = Make({{"old.txt"}, {"new.txt"}});
    archive->OverwriteCheck = c.check;
    std::vector<std::string> asked;
    if (c.bound)
      archive->OnConfirmOverwrite = [&](std::string& name, bool& confirm) {
        // The answer is preset to yes, so a handler that does not touch it lets the file be
        // overwritten, as the rename below relies on.
        EXPECT_TRUE(confirm);
        asked.push_back(name);
        // In the second case the answer is no for "old.txt" alone, so that item is skipped and
        // "new.txt", which was not asked about, is still written.
        confirm = c.answer;
      };
    archive->ExtractMatching("*.*");
    EXPECT_EQ(asked, c.asked) << int(c.check);
    EXPECT_EQ(archive->Extracted, c.written) << int(c.check);
  }
  // The event may rename the target.
  auto archive = Make({{"old.txt"}});
  // The name is passed by reference, and its value after the event is the path that gets
  // extracted.
  archive->OnConfirmOverwrite = [&](std::string& name, bool&) { name = Target("renamed.txt"); };
  archive->ExtractMatching("*.*");
  EXPECT_EQ(archive->Extracted, (std::vector<std::string>{Target("renamed.txt")}));
}

TEST_F(ArchiveTest, ItemFailuresAreClassifiedAndTheLoopGoesOn) {
  auto archive = Make({{"zip.txt"}, {"read.txt"}, {"io.txt"}, {"ok.txt"}});
  archive->OnExtract = [](int32_t index, const std::string&) {
    if (index == 0) throw EAbZipInvalid();
    if (index == 1) throw EReadError();
    if (index == 2) throw EInOutError("disk full", 28);
  };
  struct Failure { std::string name; TAbErrorClass cls; int32_t code; };
  std::vector<Failure> failures;
  archive->OnProcessItemFailure = [&](TObject* sender, TAbArchiveItem* item, TAbProcessType type,
                                      TAbErrorClass cls, int32_t code) {
    EXPECT_EQ(sender, archive.get());
    EXPECT_EQ(type, ptExtract);
    failures.push_back({item->GetStoredName(), cls, code});
  };
  archive->ExtractMatching("*.*");
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[0].cls, ecKestrova);
  // This 28 is not the one thrown for "io.txt", which has not been reached yet. A code has a
  // meaning only together with its class, so a handler must look at both.
  EXPECT_EQ(failures[0].code, 28);
  EXPECT_EQ(failures[1].cls, ecFilerError);
  EXPECT_EQ(failures[2].cls, ecInOutError);
  EXPECT_EQ(failures[2].code, 28);
  // All four were tried, the three failing ones included.
  EXPECT_EQ(archive->Extracted.size(), 4u);
  EXPECT_EQ(archive->CurrentItem->GetStoredName(), "ok.txt");
  // Failed items must not leave the archive busy; it is ready for the next operation.
  EXPECT_EQ(archive->Status, 1);
}

TEST_F(ArchiveTest, AnAbortedItemMakesTheArchiveUnusable) {
  auto archive = Make({{"a"}, {"b"}});
  archive->OnExtract = [&](int32_t, const std::string&) {
    archive->Status = asUnusable;  // what an aborted extraction to a file does
    throw EAbUserAbort();
  };
  int failures = 0;
  archive->OnProcessItemFailure = [&](TObject*, TAbArchiveItem*, TAbProcessType, TAbErrorClass, int32_t code) {
    EXPECT_EQ(code, 9);
    ++failures;
  };
  // The abort is first reported as the failure of item "a". The loop then finds the archive
  // unusable and gives up with another exception, without trying "b".
  EXPECT_THROW(archive->ExtractMatching("*.*"), EAbNoArchive);
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(archive->Extracted.size(), 1u);
  // The state lasts: a second run is refused as well.
  EXPECT_THROW(archive->ExtractMatching("*.*"), EAbNoArchive);
}

TEST_F(ArchiveTest, ConfirmItemCanSkip) {
  auto archive = Make({{"a"}, {"b"}});
  archive->OnConfirmProcessItem = [&](TObject*, TAbArchiveItem* item, TAbProcessType type, bool& confirm) {
    EXPECT_EQ(type, ptExtract);
    EXPECT_TRUE(confirm);
    confirm = item->GetStoredName() == "b";
  };
  archive->ExtractMatching("*.*");
  EXPECT_EQ(archive->Extracted, (std::vector<std::string>{Target("b")}));
}

TEST_F(ArchiveTest, ItemPercentReachesTheItemProgressEvent) {
  auto archive = Make({{"a"}});
  std::vector<int> seen;
  archive->OnArchiveItemProgress = [&](TObject*, TAbArchiveItem* item, uint8_t p, bool& abort) {
    EXPECT_EQ(item->GetStoredName(), "a");
    seen.push_back(p);
    abort = p == 50;
  };
  archive->OnExtract = [&](int32_t, const std::string&) {
    // Starts as true so that the false checked below must have been written during the call.
    bool abort = true;
    archive->OnItemPercent(10, abort);
    EXPECT_FALSE(abort);
    archive->SignalInflatePercent(328);
    archive->SignalInflatePercent(150);
    // The exception is caught here, inside the extraction, so the item ends normally and no
    // failure is raised.
    EXPECT_THROW(archive->SignalInflatePercent(50), EAbAbortProgress);
  };
  archive->ExtractMatching("*.*");
  // The percentage is cut to a byte, not limited to 100: 328 - 256 = 72, and 150 passes unchanged.
  // Handlers must be ready for values above 100.
  EXPECT_EQ(seen, (std::vector<int>{10, 72, 150, 50}));
}

TEST_F(ArchiveTest, LogFileRecordsOpeningAndExtractedItems) {
  auto archive = Make({{"docs/a.txt"}, {"b.txt"}});
  const std::string log = Target("log.txt");
  archive->SetLogFile(log);
  archive->SetLogging(true);
  archive->OnConfirmProcessItem = [](TObject*, TAbArchiveItem* item, TAbProcessType, bool& confirm) {
    confirm = item->GetStoredName() != "b.txt";
  };
  archive->ExtractMatching("*.*");
  // Logging is ended before the file is read, so that the test looks at a finished log.
  archive->SetLogging(false);
  const std::string text = bwtest::ReadFile(log);
  const size_t first = text.find("\r\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.rfind("/nowhere/test.zip logging ", 0), 0u) << text;
  // Skips the two characters of the line end after the opening line; what is left should be the
  // line for "docs/a.txt" alone, as the declined "b.txt" must not be logged.
  const std::string rest = text.substr(first + 2);
  EXPECT_EQ(rest.rfind("docs/a.txt extracted ", 0), 0u) << text;
  EXPECT_EQ(rest.find("b.txt"), std::string::npos);
  // From the first line end in the rest only its own two characters may remain, so a second item
  // line would make the difference larger.
  EXPECT_EQ(rest.size() - rest.find("\r\n"), 2u) << "one item line";

  // Setting the name does not touch the disk; the missing folder is noticed when logging is
  // switched on.
  archive->SetLogFile(Target("missing/log.txt"));
  try {
    archive->SetLogging(true);
    FAIL() << "expected the log creation to fail";
  } catch (const EAbException& e) {
    EXPECT_EQ(e.Message(), "Error creating Log File");
  }
}

TEST_F(ArchiveTest, EndOperationKeepsAnUnusableStatus) {
  auto archive = Make({{"a"}});
  archive->Status = asUnusable;
  EXPECT_THROW(archive->ExtractMatching("*.*"), EAbNoArchive);
  EXPECT_THROW(archive->ExtractOne(0, ""), EAbNoArchive);
  // 0 is the value of asUnusable. Ending an operation normally puts Status back to 1, and doing so
  // here would make a broken archive look ready again.
  EXPECT_EQ(archive->Status, 0);
}

}  // namespace
