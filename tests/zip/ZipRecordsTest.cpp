// The ZIP records and the ZIP item, read from bytes made for each case.
#include "engine/zip/ZipRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/util/Exceptions.h"
#include "platform/Errors.h"
#include "platform/Host.h"
#include "tests/zip/ZipBytes.h"

using ziptest::BuildZip;
using ziptest::TArchiveOptions;
using ziptest::TEntry;

namespace {

// ---- Records and items -------------------------------------------------------------

std::unique_ptr<TAbZipItem> LoadItem(const TEntry& entry) {
  // The offset 0x1234 is a value that callers can recognise in the loaded item. The position check
  // makes each caller also prove that exactly one record was consumed, with its name, extra field
  // and comment.
  TMemoryStream stream(ziptest::CentralHeader(entry, 0x1234));
  auto item = std::make_unique<TAbZipItem>();
  item->LoadFromStream(stream);
  EXPECT_EQ(stream.Position(), stream.Size()) << "the stream stands right after the record";
  return item;
}

TEST(ZipItem, FolderDetection) {
  // Either the attribute bit 0x10 or a trailing slash of either kind makes a folder. A slash
  // inside the name does not, and an empty name has no last character to look at.
  struct Case { const char* name; uint32_t attributes; bool folder; };
  const Case cases[] = {
      {"dir", 0x10, true}, {"dir/", 0, true}, {"dir\\", 0, true}, {"dir", 0, false}, {"", 0, false},
      {"a/b", 0x20, false},
  };
  for (const Case& c : cases) {
    TEntry e;
    e.Name = c.name;
    e.ExternalAttributes = c.attributes;
    EXPECT_EQ(LoadItem(e)->GetIsFolder(), c.folder) << c.name;
  }
}

TEST(ZipItem, FieldsComeFromTheCentralDirectory) {
  TEntry e;
  e.Name = "sub/file.bin";
  e.Data = "hello";
  // Only the low byte counts as the method, so 0x0108 reads as 8. The flags set the encryption bit
  // and both implode bits, yet the implode codes below are 0 because the method is not 6.
  e.Method = 0x0108;
  e.Flags = 0x0007;
  e.OverrideCompressedSize = true;
  e.CompressedSizeOverride = 0xFFFFFFFF;
  e.ExternalAttributes = 0x81A40020;
  e.Extra = std::string("\x01\x02\x03", 3);
  e.Comment = "note";
  auto loaded = LoadItem(e);
  TAbZipItem& item = *loaded;
  // The size must be read as unsigned; sign extension of the 32-bit field would give -1.
  EXPECT_EQ(item.GetPackedSize(), 4294967295ll);
  EXPECT_EQ(item.GetUnpackedSize(), 5);
  EXPECT_EQ(item.CompressionMethod(), 8);
  EXPECT_TRUE(item.GetIsEncrypted());
  EXPECT_EQ(item.DictionarySizeCode(), 0);
  EXPECT_EQ(item.TreeCountCode(), 0);
  EXPECT_EQ(item.GetStoredCrc(), ziptest::Crc32Of("hello"));
  EXPECT_EQ(item.GetHostAttributes(), 0x81A40020u);
  EXPECT_EQ(item.GetModTime(), 0x6000);
  EXPECT_EQ(item.GetModDate(), 0x5821);
  EXPECT_EQ(item.RelativeOffset(), 0x1234);
  EXPECT_EQ(item.ExtraField().Buffer(), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(item.DirectoryHeader.FileComment, "note");
  // The source name has its slashes turned into backslashes, while the name in the archive keeps
  // them.
  EXPECT_EQ(item.SourceFileName, "sub\\file.bin");
  EXPECT_EQ(item.PendingAction, 1);
  EXPECT_FALSE(item.IsMarked);
}

TEST(ZipItem, ImplodeCodesDependOnMethodAndFlags) {
  struct Case { uint16_t method; uint16_t flags; uint8_t dictionary; uint8_t trees; };
  // For method 6, flag 2 raises the dictionary code from 1 to 2 and flag 4 the tree code from 2 to
  // 3. Other methods give 0 for both. 0x0106 still counts as 6, as the high byte is left out.
  const Case cases[] = {{6, 0, 1, 2}, {6, 2, 2, 2}, {6, 4, 1, 3}, {6, 6, 2, 3}, {8, 6, 0, 0}, {0x0106, 6, 2, 3}};
  for (const Case& c : cases) {
    TAbZipDirectoryFileHeader h;
    h.CompressionMethodField = c.method;
    h.GeneralPurposeBitFlag = c.flags;
    EXPECT_EQ(h.DictionarySizeCode(), c.dictionary) << c.method << "/" << c.flags;
    EXPECT_EQ(h.TreeCountCode(), c.trees) << c.method << "/" << c.flags;
  }
  TAbZipDirectoryFileHeader h;
  // The top bit of the byte is not stored: 0xFF becomes 0x7F.
  h.SetCompressionMethod(0xFF);
  EXPECT_EQ(h.CompressionMethodField, 0x7F);
}

TEST(ZipItem, NamesFromMsDosAreConvertedFromCodePage437) {
  // The high byte of the version names the host, so 0x0014 is host 0 and 0x0B14 host 11. Byte 0x82
  // is an e with acute accent in code page 437, which is C3 A9 in UTF-8.
  struct Case { uint16_t madeBy; uint16_t flags; std::string raw; std::string stored; };
  const Case cases[] = {
      {0x0014, 0, "caf\x82.txt", "caf\xC3\xA9.txt"},                  // host 0: converted
      {0x0014, 0x0800, "caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},         // UTF-8 flag: as stored
      {0x0314, 0, "caf\x82.txt", "caf\x82.txt"},                      // host 3: as stored
      {0x0B14, 0, "\x81\x84.txt", "\x81\x84.txt"},                    // host 11: as stored
      {0x0014, 0, "plain/ascii.txt", "plain/ascii.txt"},
  };
  for (const Case& c : cases) {
    TEntry e;
    e.Name = c.raw;
    e.VersionMadeBy = c.madeBy;
    e.Flags = c.flags;
    auto loaded = LoadItem(e);
  TAbZipItem& item = *loaded;
    // On Windows names from MS-DOS and UTF-8 names go to the ANSI code page
    // instead (those conversions are tested with the Windows host and the
    // extraction component).
    std::string expected = c.stored;
    if (Host::WindowsStylePaths && c.madeBy >> 8 == 0 && (c.flags & 0x0800) == 0) {
      EXPECT_TRUE(Host::OemToHostText(c.raw, expected));
    }
    if (Host::WindowsStylePaths && (c.flags & 0x0800) != 0) {
      EXPECT_TRUE(Host::Utf8ToHostText(c.raw, expected));
    }
    EXPECT_EQ(item.GetStoredName(), expected) << c.raw;
    EXPECT_TRUE(item.NameFitsHost);
    // The conversion touches only the stored name; the raw bytes remain as they were read.
    EXPECT_EQ(item.RawFileName(), c.raw);
  }
}

TEST(ZipItem, SetStoredNameMarksTheHost) {
  TAbZipItem item;
  // Setting a name rewrites the host byte and keeps the version byte 0x14. A plain ASCII name
  // turns host 3 into 0, and a name with a byte above 0x7F turns it into 11, whose names are read
  // back without conversion.
  item.SetVersionMadeBy(0x0314);
  item.SetStoredName("plain.txt");
  EXPECT_EQ(item.VersionMadeBy(), 0x0014);
  EXPECT_EQ(item.RawFileName(), "plain.txt");
  item.SetStoredName("caf\xE9.txt");
  EXPECT_EQ(item.VersionMadeBy(), 0x0B14);
  EXPECT_EQ(item.GetStoredName(), "caf\xE9.txt");
}

TEST(ZipItem, SettersStoreIntoTheHeader) {
  TAbZipItem item;
  item.SetUnpackedSize(4294967295ll);
  EXPECT_EQ(item.DirectoryHeader.UncompressedSize, 0xFFFFFFFFu);
  // A size one past the 32-bit limit is refused and the former value stays. The packed size and
  // the offset are cut to their low 32 bits instead: 0x100000005 becomes 5.
  EXPECT_THROW(item.SetUnpackedSize(4294967296ll), EAbFileTooLarge);
  EXPECT_EQ(item.GetUnpackedSize(), 4294967295ll);
  item.SetPackedSize(0x100000005ll);
  EXPECT_EQ(item.GetPackedSize(), 5);
  item.SetRelativeOffset(0x1FFFFFFFFll);
  EXPECT_EQ(item.RelativeOffset(), 0xFFFFFFFFll);
}

TEST(ZipRecords, ShortReads) {
  TEntry e;
  e.Name = "name.txt";
  e.Extra = std::string(10, 'x');
  const std::string full = ziptest::CentralHeader(e, 0);
  // Cut inside the extra field: the verified read fails.
  {
    // The cut leaves the fixed fields, the whole name and 4 of the 10 extra bytes.
    TMemoryStream stream(full.substr(0, 46 + 8 + 4));
    TAbZipDirectoryFileHeader h;
    try {
      h.LoadFromStream(stream);
      FAIL();
    } catch (const EReadError& error) {
      EXPECT_EQ(error.Message(), "Stream read error");
    }
  }
  // Cut inside the name: no read error, the missing bytes are zero.
  {
    // The extra field has to go, because its bytes would be missing as well and their verified
    // read would throw.
    TEntry noExtra = e;
    noExtra.Extra.clear();
    const std::string record = ziptest::CentralHeader(noExtra, 0);
    TMemoryStream stream(record.substr(0, 46 + 3));
    TAbZipDirectoryFileHeader h;
    EXPECT_NO_THROW(h.LoadFromStream(stream));
    // The name keeps its recorded length of 8. The explicit length is needed here to hold the five
    // zero bytes.
    EXPECT_EQ(h.FileName, std::string("nam\0\0\0\0\0", 8));
  }
  // Cut inside the fixed fields: they keep their previous values.
  {
    TAbZipDirectoryFileHeader h;
    TMemoryStream first(full);
    h.LoadFromStream(first);
    // Six bytes cover the signature and the version made by, whose low byte is changed so that the
    // new value shows: 0x031E becomes 0x0399. The version needed is still the 10 of the first
    // load, but the old name is gone.
    std::string shortRecord = full.substr(0, 6);
    shortRecord[4] = 0x99;
    TMemoryStream second(shortRecord);
    EXPECT_NO_THROW(h.LoadFromStream(second));
    EXPECT_EQ(h.VersionMadeBy, 0x0399);
    EXPECT_EQ(h.VersionNeededToExtract, 10);
    EXPECT_EQ(h.FileName, "");
  }
  // A record that delivers nothing fails its signature check.
  {
    // The header is fresh, so no signature from an earlier load can stand in for the one that was
    // not read.
    TMemoryStream empty;
    TAbZipLocalFileHeader h;
    EXPECT_THROW(h.LoadFromStream(empty), EAbZipInvalid);
  }
}

TEST(ZipRecords, WrongSignaturesAreReportedAfterTheWholeRecord) {
  std::string record = ziptest::CentralHeader(TEntry{.Name = "abc"}, 0) + "tail";
  // The signature is checked only after the variable parts are read, so the stream ends at 49, in
  // front of "tail", and a caller finds it past the bad record.
  record[3] = 0x03;
  TMemoryStream stream(record);
  TAbZipDirectoryFileHeader h;
  EXPECT_THROW(h.LoadFromStream(stream), EAbZipInvalid);
  EXPECT_EQ(stream.Position(), 46 + 3);
  EXPECT_FALSE(h.HasValidSignature());
}

TEST(ZipRecords, LocalHeaderAndEndRecord) {
  const std::string zip = BuildZip({TEntry{.Name = "a.txt", .Data = "abc", .Flags = 8}},
                                   TArchiveOptions{.Comment = "hi"});
  TMemoryStream stream(zip);
  TAbZipLocalFileHeader local;
  local.LoadFromStream(stream);
  EXPECT_EQ(local.FileName, "a.txt");
  EXPECT_EQ(local.GeneralPurposeBitFlag, 8);
  // The stream stops in front of the entry's data, after 30 fixed bytes and 5 of name.
  EXPECT_EQ(stream.Position(), 30 + 5);
  // The record takes 22 bytes and the comment "hi" two more, so it starts 24 bytes before the end.
  stream.Seek(static_cast<int64_t>(zip.size()) - 24, TSeekOrigin::soBeginning);
  TAbZipDirectoryFileFooter footer;
  footer.LoadFromStream(stream);
  EXPECT_EQ(footer.TotalEntries, 1);
  EXPECT_EQ(footer.ZipfileComment, "hi");
  EXPECT_EQ(footer.DirectoryOffset, 30u + 5 + 3);
}

}  // namespace
