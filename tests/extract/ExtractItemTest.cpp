// The item extraction pipeline on small archives built for each case.
#include "engine/extract/ExtractItem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "engine/util/Exceptions.h"
#include "engine/zip/ZipArchive.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ZipBuild.h"

namespace fs = std::filesystem;
using bwtest::BuildZip;
using bwtest::ScratchDir;

namespace {

// An archive built from a description and loaded, with the item hooks bound
// and every item percentage recorded.
struct TestArchive {
  TestArchive(const ScratchDir& dir, const std::string& description) {
    Path = dir / "test.zip";
    BuildZip(Path, description);
    Archive = std::make_unique<TAbZipArchive>(Path, fmOpenRead | fmShareDenyNone);
    Archive->Load();
    Archive->ExtractFileHook = UnpackItemToFile;
    Archive->ExtractStreamHook = UnpackItemToStream;
    Archive->TestItemHook = VerifyItem;
    Archive->OnItemPercent = [this](uint8_t p, bool& abort) {
      Percents.push_back(p);
      abort = AbortAt >= 0 && p >= AbortAt;
    };
  }
  TAbZipItem* Item(int i) { return dynamic_cast<TAbZipItem*>(Archive->Contents->Items(i)); }
  // Extracts item i to memory.
  std::string Extract(int i) {
    TMemoryStream out;
    UnpackItemToStream(Archive.get(), Item(i), &out);
    return out.AsString();
  }

  std::string Path;
  std::unique_ptr<TAbZipArchive> Archive;
  std::vector<int> Percents;
  int AbortAt = -1;
};

template <typename E>
std::string RaisedMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return std::string("other exception: ") + e.what();
  }
  return "(nothing raised)";
}

// Points the temporary folder at a folder of this test's own for as long as
// it lives, so that temporary files of other test programs running at the
// same time do not show.
class PrivateTempFolder {
public:
  PrivateTempFolder() {
    const char* old = std::getenv("TMPDIR");
    Old_ = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TMPDIR", Dir_.Path().c_str(), 1);
  }
  ~PrivateTempFolder() {
    if (Old_)
      ::setenv("TMPDIR", Old_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

private:
  ScratchDir Dir_;
  std::optional<std::string> Old_;
};

std::vector<std::string> TempFilesNow() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Host::TempFolder()))
    if (e.path().filename().string().rfind("VMS", 0) == 0) names.push_back(e.path().string());
  return names;
}

}  // namespace

TEST(UnpackItemToStream, StoredEntriesAndTheirProgress) {
  ScratchDir dir;
  TestArchive t(dir, R"({"entries":[
      {"name":"empty.txt","text":""},
      {"name":"big.bin","random":5000},
      {"name":"half.bin","random":2048}]})");
  EXPECT_EQ(t.Extract(0), "");
  EXPECT_EQ(t.Percents, std::vector<int>{100});  // an empty entry reports 100 once

  t.Percents.clear();
  EXPECT_EQ(t.Extract(1).size(), 5000u);
  // 1024-byte blocks of 5000: 20.48, 40.96, 61.44, 81.92, 100.
  EXPECT_EQ(t.Percents, (std::vector<int>{20, 41, 61, 82, 100}));

  t.Percents.clear();
  EXPECT_EQ(t.Extract(2).size(), 2048u);
  EXPECT_EQ(t.Percents, (std::vector<int>{50, 100}));
}

TEST(UnpackItemToStream, HalfPercentsRoundToEven) {
  ScratchDir dir;
  // 1024 of 8192 is 12.5 (rounds to 12), 3072 is 37.5 (38), 5120 is 62.5 (62), 7168 is 87.5 (88).
  TestArchive t(dir, R"({"entries":[{"name":"r.bin","random":8192}]})");
  t.Extract(0);
  EXPECT_EQ(t.Percents, (std::vector<int>{12, 25, 38, 50, 62, 75, 88, 100}));
}

TEST(UnpackItemToStream, VersionAndMethodChecks) {
  ScratchDir dir;
  TestArchive t(dir, R"({"entries":[
      {"name":"v20_host3.txt","text":"ok","version_needed":788},
      {"name":"v22.txt","text":"no","version_needed":22},
      {"name":"m7.bin","text":"x","method":7},
      {"name":"m12.bin","text":"x","method":12},
      {"name":"local_says_stored.txt","text":"copied as stored","method":8,"lfh_method":0,
       "packed_hex":"636f70696564206173207374 6f726564"}]})");
  EXPECT_EQ(t.Extract(0), "ok");
  EXPECT_EQ(RaisedMessage<EAbZipVersion>([&] { t.Extract(1); }), "Cannot extract file - newer version required");
  EXPECT_EQ(RaisedMessage<EAbZipInvalidMethod>([&] { t.Extract(2); }),
            "Cannot extract file - unsupported compression method");
  EXPECT_THROW(t.Extract(3), EAbZipInvalidMethod);
  // The local header's method decides the decoder.
  EXPECT_EQ(t.Extract(4), "copied as stored");
}

TEST(UnpackItemToStream, CrcMismatchRaisesOrGoesToTheFailureHook) {
  ScratchDir dir;
  TestArchive t(dir, R"({"entries":[{"name":"bad.txt","text":"damaged but kept","crc":305419896}]})");
  EXPECT_EQ(RaisedMessage<EAbZipBadCRC>([&] { t.Extract(0); }), "Failed CRC Check");

  int calls = 0;
  t.Archive->OnProcessItemFailure = [&](TObject* sender, TAbArchiveItem* item, TAbProcessType type,
                                        TAbErrorClass errorClass, int32_t code) {
    ++calls;
    EXPECT_EQ(sender, t.Archive.get());
    EXPECT_EQ(item, t.Item(0));
    EXPECT_EQ(type, ptExtract);
    EXPECT_EQ(errorClass, ecKestrova);
    EXPECT_EQ(code, 23);
  };
  EXPECT_EQ(t.Extract(0), "damaged but kept");
  EXPECT_EQ(calls, 1);
}

TEST(UnpackItemToStream, NoDestinationIsAnInvalidStream) {
  ScratchDir dir;
  TestArchive t(dir, R"({"entries":[{"name":"a","text":"a"}]})");
  EXPECT_THROW(UnpackItemToStream(t.Archive.get(), t.Item(0), nullptr), EAbBadStream);
}

TEST(StoredPasswords, MissingWrongAndRetriedPasswords) {
  ScratchDir dir;
  TestArchive t(dir, R"({"entries":[
      {"name":"s.txt","text":"secret stored text","password":"good"},
      {"name":"d.txt","text":"descriptor stored","password":"good","descriptor":true,"dos_time":41000}]})");
  // No password and no handler: refused before any data is read.
  EXPECT_EQ(RaisedMessage<EAbZipInvalidPassword>([&] { t.Extract(0); }), "Cannot extract file - invalid password");
  EXPECT_TRUE(t.Percents.empty());

  t.Archive->Password = "good";
  EXPECT_EQ(t.Extract(0), "secret stored text");
  // Bit 3: the header is checked against the modification time.
  EXPECT_EQ(t.Extract(1), "descriptor stored");

  // A wrong password and three retries: the first password and three new
  // ones are checked; the third new one is right.
  std::vector<std::string> answers = {"bad2", "bad3", "good"};
  int asks = 0;
  t.Archive->Password = "bad1";
  t.Archive->OnNeedPassword = [&](TObject*, std::string& pw) { pw = answers[asks++]; };
  EXPECT_EQ(t.Extract(0), "secret stored text");
  EXPECT_EQ(asks, 3);
  EXPECT_EQ(t.Archive->Password, "good");  // kept for the following entries

  // All answers wrong: refused after three asks.
  answers = {"x", "y", "z"};
  asks = 0;
  t.Archive->Password = "w";
  EXPECT_THROW(t.Extract(0), EAbZipInvalidPassword);
  EXPECT_EQ(asks, 3);

  // An empty answer aborts, and the item still ends with 100.
  t.Archive->Password = "w";
  t.Percents.clear();
  t.Archive->OnNeedPassword = [&](TObject*, std::string& pw) { pw.clear(); };
  EXPECT_THROW(t.Extract(0), EAbUserAbort);
  EXPECT_EQ(t.Percents, std::vector<int>{100});

  // The empty answer to the first request (no password yet) is a missing password.
  t.Archive->Password.clear();
  EXPECT_THROW(t.Extract(0), EAbZipInvalidPassword);

  // With no retries the password asked for up front is never accepted.
  t.Archive->PasswordRetries = 0;
  t.Archive->OnNeedPassword = [&](TObject*, std::string& pw) { pw = "good"; };
  t.Archive->Password.clear();
  EXPECT_THROW(t.Extract(0), EAbZipInvalidPassword);
}

TEST(StoredCopy, AbortFromTheProgressHandler) {
  ScratchDir dir;
  TestArchive t(dir, R"({"entries":[{"name":"r.bin","random":10000}]})");
  t.AbortAt = 30;
  EXPECT_THROW(t.Extract(0), EAbUserAbort);
  EXPECT_EQ(t.Percents.back(), 100);

  // Through the archive's own progress path, whose handler clears the flag
  // before it asks: the abort still ends the item as an abort, and to a file
  // it makes the archive unusable and leaves no file.
  t.Archive->OnItemPercent = [a = t.Archive.get()](uint8_t p, bool& abort) { a->SignalPercent(p, abort); };
  t.Archive->OnArchiveItemProgress = [](TObject*, TAbArchiveItem*, uint8_t p, bool& abort) { abort = p >= 30; };
  t.Archive->OnProcessItemFailure = [](TObject*, TAbArchiveItem*, TAbProcessType, TAbErrorClass, int32_t) {
    ADD_FAILURE() << "an abort is no CRC failure";
  };
  const std::string target = dir / "out.bin";
  PrivateTempFolder privateTemp;
  const auto before = TempFilesNow();
  EXPECT_THROW(UnpackItemToFile(t.Archive.get(), t.Item(0), target), EAbUserAbort);
  EXPECT_EQ(t.Archive->Status, 0);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(TempFilesNow(), before);
}

TEST(UnpackItemToFile, WritesContentDateAndMode) {
  ScratchDir dir;
  // 2024-06-30 12:34:56 local time; mode 0640.
  TestArchive t(dir, R"({"entries":[
      {"name":"f.txt","text":"file content","dos_date":22750,"dos_time":25708,"external_attr":2174746624},
      {"name":"d/","external_attr":1097662480},
      {"name":"bad.txt","text":"bad crc","crc":1}]})");
  PrivateTempFolder privateTemp;
  const auto before = TempFilesNow();
  const std::string target = dir / "f.txt";
  UnpackItemToFile(t.Archive.get(), t.Item(0), target);
  EXPECT_EQ(bwtest::ReadFile(target), "file content");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  struct tm local {};
  const time_t when = st.st_mtime;
  localtime_r(&when, &local);
  EXPECT_EQ(local.tm_year + 1900, 2024);
  EXPECT_EQ(local.tm_mon + 1, 6);
  EXPECT_EQ(local.tm_mday, 30);
  EXPECT_EQ(local.tm_hour, 12);
  EXPECT_EQ(local.tm_min, 35);  // 25708 = 12:35:24 (seconds kept in steps of two)

  // A folder entry writes no data; its attributes apply but keep the owner's access.
  const std::string folder = dir / "d";
  fs::create_directory(folder);
  UnpackItemToFile(t.Archive.get(), t.Item(1), folder + "/");
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0700, 0700u);

  // A CRC failure raises before the target is touched.
  const std::string badTarget = dir / "bad.txt";
  EXPECT_THROW(UnpackItemToFile(t.Archive.get(), t.Item(2), badTarget), EAbZipBadCRC);
  EXPECT_FALSE(fs::exists(badTarget));
  EXPECT_EQ(TempFilesNow(), before);
}

// Shrink codes for the given bytes as literals only (9 bits each, least
// significant bit first), in hex.
std::string ShrunkLiterals(const std::string& bytes) {
  std::string packed;
  uint32_t bits = 0;
  int count = 0;
  for (unsigned char c : bytes) {
    bits |= static_cast<uint32_t>(c) << count;
    count += 9;
    while (count >= 8) {
      packed += static_cast<char>(bits & 0xFF);
      bits >>= 8;
      count -= 8;
    }
  }
  if (count > 0) packed += static_cast<char>(bits & 0xFF);
  return bwtest::Hex(packed);
}

TEST(UnpackItemToFile, EntriesThatFailTheirChecksNeverReplaceAFile) {
  struct Case {
    const char* what;
    std::string entry;  // the description of the one entry
    std::string message;
  };
  const std::string sizeMessage = "Entry size differs from its declared size";
  const Case cases[] = {
      {"damaged stored data, even with a failure handler bound",
       R"({"name":"t","text":"damaged","crc":12345})", "Failed CRC Check"},
      {"deflated megabyte declared as 10 bytes", R"({"name":"t","repeat":["a",1000000],"method":8,"size":10})",
       sizeMessage},
      {"shrunk data that decodes past its declared 100 bytes",
       R"({"name":"t","text":"x","method":1,"size":100,"packed_hex":")" + ShrunkLiterals(std::string(300, 'q')) +
           R"("})",
       sizeMessage},
      {"stored entry that declares more than it holds, with a CRC-32 of what it holds",
       R"({"name":"t","text":"small","size":4294967294})", sizeMessage},
      {"deflated data that runs past its declared compressed size",
       R"({"name":"t","random":5000,"method":8,"packed_size":100})", "Entry data runs past its compressed size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    TestArchive t(dir, R"({"entries":[)" + c.entry + "]}");
    t.Archive->OnProcessItemFailure = [](TObject*, TAbArchiveItem*, TAbProcessType, TAbErrorClass, int32_t) {
      ADD_FAILURE() << "a failure to a file is raised, not handed to the hook";
    };
    const std::string target = dir / "t";
    bwtest::WriteFile(target, "old");
    PrivateTempFolder privateTemp;
    const auto before = TempFilesNow();
    EXPECT_EQ(RaisedMessage<EAbException>([&] { UnpackItemToFile(t.Archive.get(), t.Item(0), target); }),
              c.message);
    EXPECT_EQ(bwtest::ReadFile(target), "old");
    EXPECT_EQ(TempFilesNow(), before);
    EXPECT_LE(fs::file_size(dir / "test.zip"), 10000u) << "the bombs are small";
  }
}

TEST(UnpackItemToStream, OverlappingEntriesAreRefused) {
  ScratchDir dir;
  // Three directory entries naming one local header, then an entry whose
  // data would reach into the next one, and one whose header lies in the
  // central directory.
  TestArchive t(dir, R"({"entries":[
      {"name":"same","text":"shared bytes","central_copies":3},
      {"name":"long","text":"0123456789","packed_size":60},
      {"name":"next","text":"fine"},
      {"name":"late","text":"x","offset":1000000}]})");
  for (int i : {0, 1, 2, 3, 5})
    EXPECT_EQ(RaisedMessage<EAbException>([&] { t.Extract(i); }), "Entry data overlaps another entry") << i;
  EXPECT_EQ(t.Extract(4), "fine");
}

TEST(UnpackItemToFile, AReadOnlyTargetKeepsItsContent) {
  ScratchDir dir;
  TestArchive t(dir, R"({"entries":[{"name":"f.txt","text":"new content"}]})");
  const std::string target = dir / "f.txt";
  bwtest::WriteFile(target, "old content");
  ::chmod(target.c_str(), 0444);
  PrivateTempFolder privateTemp;
  const auto before = TempFilesNow();
  const std::string message =
      RaisedMessage<EAbException>([&] { UnpackItemToFile(t.Archive.get(), t.Item(0), target); });
  EXPECT_EQ(message.rfind("Error Moving File ", 0), 0u) << message;
  EXPECT_NE(message.find(" to " + target), std::string::npos) << message;
  EXPECT_EQ(bwtest::ReadFile(target), "old content");
  EXPECT_EQ(TempFilesNow(), before);
}

TEST(VerifyItem, ComparesTheLocalHeaderThenDecodes) {
  ScratchDir dir;
  TestArchive t(dir, R"({"entries":[
      {"name":"good.txt","random":100000},
      {"name":"descriptor.txt","text":"sizes after the data","descriptor":true},
      {"name":"crc.txt","text":"x","crc":7}]})");
  VerifyItem(t.Archive.get(), t.Item(0));  // larger than the ring: only the last bytes are kept
  EXPECT_EQ(RaisedMessage<EAbZipInvalidLFH>([&] { VerifyItem(t.Archive.get(), t.Item(1)); }),
            "Invalid Local File Header entry");
  EXPECT_THROW(VerifyItem(t.Archive.get(), t.Item(2)), EAbZipBadCRC);
}

TEST(InflateItemData, DeflatedEntriesPasswordsAndAbort) {
  ScratchDir dir;
  TestArchive t(dir, R"({"entries":[
      {"name":"d.txt","repeat":["deflate me ",2000],"method":8},
      {"name":"e.txt","repeat":["secret deflated ",500],"method":8,"password":"good"},
      {"name":"f.txt","repeat":["with a descriptor ",300],"method":8,"password":"good","descriptor":true},
      {"name":"big.bin","random":300000,"method":8}]})");
  std::string expected;
  for (int i = 0; i < 2000; ++i) expected += "deflate me ";
  EXPECT_EQ(t.Extract(0), expected);
  VerifyItem(t.Archive.get(), t.Item(0));  // counted, not kept

  EXPECT_THROW(t.Extract(1), EAbZipInvalidPassword);  // no password, no handler
  t.Archive->Password = "good";
  EXPECT_EQ(t.Extract(1).size(), 500u * 16);
  EXPECT_EQ(t.Extract(2).size(), 300u * 18);

  // A wrong password and three retries: three runs and three requests; the
  // password given by the third request is not tried.
  std::vector<std::string> answers = {"bad2", "bad3", "good"};
  int asks = 0;
  t.Archive->Password = "bad1";
  t.Archive->OnNeedPassword = [&](TObject*, std::string& pw) { pw = answers[asks++]; };
  EXPECT_THROW(t.Extract(1), EAbZipInvalidPassword);
  EXPECT_EQ(asks, 3);
  // The second request's answer is tried.
  answers = {"bad2", "good", "never"};
  asks = 0;
  t.Archive->Password = "bad1";
  EXPECT_EQ(t.Extract(1).size(), 500u * 16);
  EXPECT_EQ(asks, 2);

  // An empty answer aborts.
  t.Archive->Password = "bad1";
  t.Archive->OnNeedPassword = [](TObject*, std::string& pw) { pw.clear(); };
  EXPECT_THROW(t.Extract(1), EAbUserAbort);

  // An abort asked for while inflating ends the item as an abort, not as a
  // CRC failure with part of the data written.
  t.Archive->OnItemPercent = [a = t.Archive.get()](uint8_t p, bool& abort) { a->SignalPercent(p, abort); };
  t.Archive->OnArchiveItemProgress = [](TObject*, TAbArchiveItem*, uint8_t, bool& abort) { abort = true; };
  t.Archive->OnProcessItemFailure = [](TObject*, TAbArchiveItem*, TAbProcessType, TAbErrorClass, int32_t) {
    ADD_FAILURE() << "an abort is no CRC failure";
  };
  const std::string target = dir / "big.bin";
  EXPECT_THROW(UnpackItemToFile(t.Archive.get(), t.Item(3), target), EAbUserAbort);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(t.Archive->Status, 0);
}

TEST(DecodeLegacyData, EncryptedLegacyEntriesTryTheEmptyPasswordFirst) {
  const std::string path = (bwtest::TestDataDir() / "fixtures/crypto/encrypted.zip").string();
  TAbZipArchive archive(path, fmOpenRead | fmShareDenyNone);
  archive.Load();
  auto* shrunk = dynamic_cast<TAbZipItem*>(archive.Contents->Items(archive.Contents->Find("shrunk.txt")));
  ASSERT_NE(shrunk, nullptr);
  ASSERT_EQ(shrunk->CompressionMethod(), 1);
  TMemoryStream out;
  // No password and no handler: the empty password fails, and nobody can give another.
  EXPECT_THROW(UnpackItemToStream(&archive, shrunk, &out), EAbZipInvalidPassword);

  // The handler's empty answer is simply tried next.
  std::vector<std::string> answers = {"", "corpus-Pa55", "never"};
  int asks = 0;
  archive.OnNeedPassword = [&](TObject*, std::string& pw) { pw = answers[asks++]; };
  TMemoryStream decoded;
  UnpackItemToStream(&archive, shrunk, &decoded);
  EXPECT_EQ(asks, 2);
  const auto peer = bwtest::RunCommand("unzip -p -P corpus-Pa55 " + bwtest::ShellQuote(path) + " shrunk.txt");
  EXPECT_EQ(decoded.AsString(), peer.Output);

  // The item test decodes into the bit bucket; entries whose local header
  // leaves sizes and CRC-32 to a data descriptor differ from the directory.
  archive.Password = "corpus-Pa55";
  for (int i = 0; i < archive.Count(); ++i) {
    auto* item = dynamic_cast<TAbZipItem*>(archive.Contents->Items(i));
    if (item->GeneralPurposeBitFlag() & 0x0008)
      EXPECT_THROW(VerifyItem(&archive, item), EAbZipInvalidLFH) << item->GetStoredName();
    else
      EXPECT_NO_THROW(VerifyItem(&archive, item)) << item->GetStoredName();
  }
}
