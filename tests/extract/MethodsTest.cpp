// The method table and the decoders it names, through the item hooks on
// small archives built for each case: which decoder a method reaches, the
// stored copy's progress, abort and passwords, the inflater's passwords and
// abort, and encrypted legacy entries.
#include "engine/extract/Methods.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/extract/ExtractItem.h"
#include "engine/util/Exceptions.h"
#include "engine/zip/ZipArchive.h"
#include "tests/extract/ExtractTestArchive.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ZipBuild.h"

using namespace extracttest;

TEST(DecoderFor, TheLocalHeaderPicksTheRowAndOtherMethodsAreRefusedAfterThePasswordCheck) {
  struct Case {
    const char* what;
    std::string entry;
    std::string password;              // the archive's password
    std::vector<std::string> answers;  // the password handler's answers; none: no handler
    std::string result;                // the text extracted or the message raised
    int asks;
  };
  const std::string unsupported = "Cannot extract file - unsupported compression method";
  const std::string invalidPassword = "Cannot extract file - invalid password";
  const std::string sealed7 = R"({"name":"t","text":"x","method":7,"password":"good"})";
  const Case cases[] = {
      {"method 7", R"({"name":"t","text":"x","method":7})", "", {}, unsupported, 0},
      {"method 10", R"({"name":"t","text":"x","method":10})", "", {}, "Compression method 10 (PKWARE DCL Implode) is not supported", 0},
      {"method 11", R"({"name":"t","text":"x","method":11})", "", {}, "Compression method 11 is not supported", 0},
      // Later methods without a decoder are refused before any password is asked for.
      {"method 97, encrypted", R"({"name":"t","text":"x","method":97,"password":"good"})", "", {"good"},
       "Compression method 97 (WavPack) is not supported", 0},
      {"method 99, encrypted", R"({"name":"t","text":"x","method":99,"password":"good"})", "", {"good"},
       "Entry is AES-encrypted - not extracted", 0},
      // Encrypted: the legacy decryptor's check comes first, and its rules
      // hold: the current password (the empty one too) is tried first, no
      // handler means no other, an empty answer is tried like any other, and
      // the answer to the last of three requests is never tried.
      {"encrypted, no password and no handler", sealed7, "", {}, invalidPassword, 0},
      {"encrypted, the right password", sealed7, "good", {}, unsupported, 0},
      {"encrypted, the second answer is right", sealed7, "bad", {"", "good"}, unsupported, 2},
      {"encrypted, the third answer is never tried", sealed7, "bad", {"b", "c", "good"}, invalidPassword, 3},
      {"the local header says stored", R"({"name":"t","text":"stored","method":8,"lfh_method":0,"packed_hex":")" +
           bwtest::Hex("stored") + R"("})", "", {}, "stored", 0},
      {"the local header says shrink, the directory a method without a row",
       R"({"name":"t","text":"abc","method":7,"lfh_method":1,"packed_hex":")" + ShrunkLiterals("abc") + R"("})", "",
       {}, unsupported, 0},
      // The legacy decoders go by the directory's method, as they always did.
      {"the local header names a method without a row, the directory shrink",
       R"({"name":"t","text":"abc","method":1,"lfh_method":7,"packed_hex":")" + ShrunkLiterals("abc") + R"("})", "",
       {}, "abc", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    TestArchive t(dir, R"({"entries":[)" + c.entry + "]}");
    t.Archive->Password = c.password;
    int asks = 0;
    if (!c.answers.empty())
      t.Archive->OnNeedPassword = [&](TObject*, std::string& pw) {
        pw = asks < static_cast<int>(c.answers.size()) ? c.answers[static_cast<size_t>(asks)] : "never";
        ++asks;
      };
    std::string result;
    try {
      result = t.Extract(0);
    } catch (const EAbException& e) {
      result = e.Message();
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(asks, c.asks);
  }
}

TEST(CopyStoredData, ProgressAfterEachBlock) {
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

TEST(CopyStoredData, HalfPercentsRoundToEven) {
  ScratchDir dir;
  // 1024 of 8192 is 12.5 (rounds to 12), 3072 is 37.5 (38), 5120 is 62.5 (62), 7168 is 87.5 (88).
  TestArchive t(dir, R"({"entries":[{"name":"r.bin","random":8192}]})");
  t.Extract(0);
  EXPECT_EQ(t.Percents, (std::vector<int>{12, 25, 38, 50, 62, 75, 88, 100}));
}

TEST(CopyStoredData, MissingWrongAndRetriedPasswords) {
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

TEST(CopyStoredData, AbortFromTheProgressHandler) {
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
