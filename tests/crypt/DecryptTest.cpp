/*
 * Checks ZIP password decryption against encrypted archives by three routes: a decrypting stream,
 * the bare key engine and the older decoder with its password prompt. An entry's raw bytes go into
 * a memory stream, the 12-byte encryption header is checked against the entry's check value, and
 * the bytes after it must decrypt to the fox sentence. The header has to be decoded before the
 * data, because doing so advances the keys to where the data begins. The remaining tests pin down
 * failure: where the source is left, which exception is raised and how often a new password is
 * asked for.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/crypt/DecryptStream.h"
#include "engine/crypt/LegacyDecryptor.h"
#include "engine/util/Exceptions.h"
#include "platform/Errors.h"
#include "platform/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ZipEntryLocator.h"

namespace {

const std::string kFox = "The quick brown fox jumps over the lazy dog.\n";
// Two bytes lie above 0x7F and are negative where char is signed, so this vector catches sign
// extension in the key setup. The hex escapes keep them independent of the source file's encoding.
const std::string kEightBitPassword = "p\xE4ssw\xF6rd";

// One encrypted entry of a test archive: its raw data and the check value
// that its headers give (time-based with a data descriptor, else the CRC).
struct TEncryptedEntry {
  // Begins with the 12-byte encryption header; the encrypted text follows from offset 12.
  std::string Data;
  uint32_t Check;
};

TEncryptedEntry LoadEntry(const std::string& archive) {
  const std::string bytes = bwtest::ReadFile(bwtest::TestDataDir() / "crypt" / archive);
  const bwtest::TZipEntryInfo e = bwtest::FindZipEntry(bytes, "fox.txt");
  // The time moves to the upper half so that its high byte sits where the CRC's does, in bits 24
  // to 31: a DosTime of 0x6C32 gives 0x6C320000.
  const uint32_t check = (e.Flags & 0x8) ? static_cast<uint32_t>(e.DosTime) << 16 : e.Crc32;
  return {bwtest::EntryData(bytes, e), check};
}

struct TVector {
  const char* Archive;
  std::string Password;
};

const TVector kVectors[] = {
    {"zip_stored_bit3.zip", "secret"},  // Info-ZIP zip -P, data descriptor
    {"crc_empty_password.zip", ""},
    {"crc_8bit_password.zip", kEightBitPassword},
};

TEST(DecryptStream, DecryptsEveryVectorWithItsPassword) {
  for (const TVector& v : kVectors) {
    SCOPED_TRACE(v.Archive);
    const TEncryptedEntry entry = LoadEntry(v.Archive);
    TMemoryStream source(entry.Data);
    TAbDfDecryptStream stream(&source, entry.Check, v.Password);
    ASSERT_TRUE(stream.VerifyHeader());
    EXPECT_TRUE(stream.HeaderAccepted);
    EXPECT_EQ(source.Position(), 12);
    // Ten bytes more than the 45 of the text: after the first 7, the second read asks for 48 and
    // must report only the 38 that are left.
    std::string plain(kFox.size() + 10, '\0');
    // Two reads: the key state carries over from one to the next.
    const int32_t first = stream.Read(plain.data(), 7);
    const int32_t rest = stream.Read(plain.data() + 7, static_cast<int32_t>(plain.size()) - 7);
    EXPECT_EQ(first, 7);
    EXPECT_EQ(first + rest, static_cast<int32_t>(kFox.size()));
    plain.resize(static_cast<size_t>(first + rest));
    EXPECT_EQ(plain, kFox);
  }
}

TEST(DecryptEngine, EmptyPasswordKeepsTheStartingKeys) {
  TAbZipDecryptEngine engine;
  engine.ResetKeys("");
  EXPECT_EQ(engine.Key0, 0x12345678u);
  EXPECT_EQ(engine.Key1, 0x23456789u);
  EXPECT_EQ(engine.Key2, 0x34567890u);
  // A reset that ignored its password would pass the checks above; one byte is enough to move the
  // key.
  engine.ResetKeys("a");
  EXPECT_NE(engine.Key0, 0x12345678u);
}

TEST(DecryptEngine, DecodeHeaderLeavesTheCallersBytesAlone) {
  const TEncryptedEntry entry = LoadEntry("zip_stored_bit3.zip");
  uint8_t header[12];
  std::memcpy(header, entry.Data.data(), 12);
  TAbZipDecryptEngine engine;
  EXPECT_TRUE(engine.DecodeHeader(header, "secret", entry.Check));
  EXPECT_TRUE(engine.HeaderAccepted);
  EXPECT_EQ(std::memcmp(header, entry.Data.data(), 12), 0);
  // The bit-3 check value is the modification time; the CRC's high byte differs.
  const bwtest::TZipEntryInfo info = bwtest::FindZipEntry(
      bwtest::ReadFile(bwtest::TestDataDir() / "crypt" / "zip_stored_bit3.zip"), "fox.txt");
  // Were the two bytes equal, the CRC could pass as the check value and the refusal below would
  // prove nothing.
  ASSERT_NE(info.Crc32 >> 24, static_cast<uint32_t>(info.DosTime >> 8));
  EXPECT_FALSE(engine.DecodeHeader(header, "secret", info.Crc32));
  EXPECT_FALSE(engine.HeaderAccepted);
  // Nothing happens for empty or negative counts.
  uint8_t byte = 0xAB;
  engine.DecryptBuffer(&byte, 0);
  engine.DecryptBuffer(&byte, -5);
  EXPECT_EQ(byte, 0xAB);
}

// The three streams share one source, so the right password can succeed only if both failures put
// the header back.
TEST(DecryptStream, FailedCheckPutsTheSourceBackForTheNextPassword) {
  const TEncryptedEntry entry = LoadEntry("zip_stored_bit3.zip");
  TMemoryStream source(entry.Data);
  {
    TAbDfDecryptStream wrong(&source, entry.Check, "Secret");
    EXPECT_FALSE(wrong.VerifyHeader());
    EXPECT_FALSE(wrong.HeaderAccepted);
    EXPECT_EQ(source.Position(), 0);
  }
  {
    TAbDfDecryptStream empty(&source, entry.Check, "");
    EXPECT_FALSE(empty.VerifyHeader());
    EXPECT_EQ(source.Position(), 0);
  }
  TAbDfDecryptStream right(&source, entry.Check, "secret");
  EXPECT_TRUE(right.VerifyHeader());
  std::string plain(kFox.size(), '\0');
  right.ReadBuffer(plain.data(), static_cast<int32_t>(plain.size()));
  EXPECT_EQ(plain, kFox);
}

TEST(DecryptStream, ShortHeaderRaisesStreamReadError) {
  // One byte short of a full header, so the read fails before any password check.
  TMemoryStream source(std::string(11, 'x'));
  TAbDfDecryptStream stream(&source, 0, "");
  try {
    stream.VerifyHeader();
    FAIL() << "no exception";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
}

TEST(DecryptStream, WriteWritesNothingAndSeekIsTheSources) {
  TMemoryStream source(std::string("0123456789abcdef"));
  TAbDfDecryptStream stream(&source, 0, "");
  EXPECT_EQ(stream.Write("zz", 2), 0);
  EXPECT_EQ(source.AsString(), "0123456789abcdef");
  EXPECT_EQ(source.Position(), 0);
  EXPECT_EQ(stream.Seek(5, TSeekOrigin::soBeginning), 5);
  EXPECT_EQ(source.Position(), 5);
  EXPECT_EQ(stream.Size(), 16);
}

// ---- The legacy decoders' decryptor ----------------------------------------

struct TZDecoderRun {
  std::vector<std::string> Answers;  // handed out by the hook in turn
  int Calls = 0;
};

// The hook holds references to both arguments, so they must outlive its last call. Once the
// answers run out it hands back an empty string but goes on counting.
void Hook(TAbZDecoder& decoder, TZDecoderRun& run) {
  decoder.NeedPasswordHook = [&run, &decoder](TObject* sender, std::string& pw) {
    EXPECT_EQ(sender, &decoder);
    pw = run.Calls < static_cast<int>(run.Answers.size()) ? run.Answers[run.Calls] : "";
    ++run.Calls;
  };
}

TEST(ZDecoder, ConfirmsAndDecryptsEveryVector) {
  for (const TVector& v : kVectors) {
    SCOPED_TRACE(v.Archive);
    const TEncryptedEntry entry = LoadEntry(v.Archive);
    TMemoryStream source(entry.Data);
    // Both vector kinds carry the second check byte as well.
    for (bool oneByte : {true, false}) {
      source.SetPosition(0);
      TAbZDecoder decoder(v.Password, &source, entry.Check, oneByte);
      EXPECT_EQ(decoder.AttemptLimit, 3);
      ASSERT_TRUE(decoder.ConfirmPassword());
      EXPECT_EQ(source.Position(), 12);
      // Decryption works in place, so it gets a copy of the bytes after the header. The split into
      // 10 and 35 bytes shows that the keys carry over between calls.
      std::string data = entry.Data.substr(12);
      decoder.DecryptBuffer(data.data(), 10);
      decoder.DecryptBuffer(data.data() + 10, static_cast<int32_t>(data.size()) - 10);
      EXPECT_EQ(data, kFox);
    }
  }
}

TEST(ZDecoder, PasswordsFromTheHookAreTriedInTurn) {
  const TEncryptedEntry entry = LoadEntry("zip_stored_bit3.zip");
  // The four leading bytes tell a return to the start position from a return to 0, where the
  // second attempt would read junk as its header. Success on the third and last attempt leaves the
  // source at 4 + 12 = 16.
  TMemoryStream source("junk" + entry.Data);
  source.SetPosition(4);
  TAbZDecoder decoder("wrong", &source, entry.Check, false);
  TZDecoderRun run{{"", "secret"}};
  Hook(decoder, run);
  EXPECT_TRUE(decoder.ConfirmPassword());
  EXPECT_EQ(run.Calls, 2);
  EXPECT_EQ(decoder.PasswordText, "secret");
  EXPECT_EQ(source.Position(), 16);  // the header is found again from the start position
}

TEST(ZDecoder, ThreeFailedAttemptsAskThreeTimesThenRaise) {
  const TEncryptedEntry entry = LoadEntry("zip_stored_bit3.zip");
  TMemoryStream source(entry.Data);
  // A one-byte check lets a wrong password through for about 1 header in 256, so these wrong
  // passwords suit this archive's bytes and may need changing along with it.
  TAbZDecoder decoder("a", &source, entry.Check, true);
  // The third answer is right but is never tried: three attempts, three questions.
  TZDecoderRun run{{"b", "c", "secret"}};
  Hook(decoder, run);
  EXPECT_THROW(decoder.ConfirmPassword(), EAbZipInvalidPassword);
  EXPECT_EQ(run.Calls, 3);
}

// With nobody to ask, the decoder gives up after one attempt although the limit is 3. Unlike the
// decrypting stream, it leaves the source after the header.
TEST(ZDecoder, NoHookRaisesAfterTheFirstFailure) {
  const TEncryptedEntry entry = LoadEntry("zip_stored_bit3.zip");
  TMemoryStream source(entry.Data);
  TAbZDecoder decoder("", &source, entry.Check, true);
  try {
    decoder.ConfirmPassword();
    FAIL() << "no exception";
  } catch (const EAbZipInvalidPassword& e) {
    EXPECT_EQ(e.Message(), "Cannot extract file - invalid password");
  }
  EXPECT_EQ(source.Position(), 12);  // one header read, no second attempt
}

TEST(ZDecoder, AttemptLimitZeroRaisesWithoutReading) {
  const TEncryptedEntry entry = LoadEntry("zip_stored_bit3.zip");
  TMemoryStream source(entry.Data);
  // The password is right, so only the limit can cause the exception; a start at 3 would also
  // reveal a stray rewind to 0.
  source.SetPosition(3);
  TAbZDecoder decoder("secret", &source, entry.Check, true);
  decoder.AttemptLimit = 0;
  EXPECT_THROW(decoder.ConfirmPassword(), EAbZipInvalidPassword);
  EXPECT_EQ(source.Position(), 3);
}

TEST(ZDecoder, TwoByteCheckRefusesAWrongByteTen) {
  const TEncryptedEntry entry = LoadEntry("zip_stored_bit3.zip");
  // Flips the lowest bit of bits 16 to 23, which header byte 10 is compared with, and leaves the
  // top byte for byte 11 intact: 0x6C320000 becomes 0x6C330000. The one-byte check therefore still
  // passes.
  const uint32_t wrongTen = entry.Check ^ 0x00010000u;
  {
    TMemoryStream source(entry.Data);
    TAbZDecoder decoder("secret", &source, wrongTen, true);
    EXPECT_TRUE(decoder.ConfirmPassword());
  }
  TMemoryStream source(entry.Data);
  TAbZDecoder decoder("secret", &source, wrongTen, false);
  EXPECT_THROW(decoder.ConfirmPassword(), EAbZipInvalidPassword);
}

// Only 5 of the 12 header bytes exist. The decoder reports this as an invalid password, where the
// decrypting stream raises a read error.
TEST(ZDecoder, ShortHeaderFailsTheCheck) {
  TMemoryStream source(std::string(5, '\0'));
  TAbZDecoder decoder("", &source, 0x12345678, true);
  EXPECT_THROW(decoder.ConfirmPassword(), EAbZipInvalidPassword);
}

}  // namespace
