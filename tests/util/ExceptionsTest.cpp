/*
 * Checks the message table and the exception classes that draw on it. The first tests read the
 * table by row and by code; the later ones raise exceptions and compare the code, text and parent
 * class they carry, then the pair of class and code that ClassifyException makes of them. Cases
 * hold lambdas that throw, so that an exception is caught through a base reference, as a general
 * handler would see it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "engine/util/Exceptions.h"

TEST(MessageTable, HasAllRowsInOrderWithUniqueCodes) {
  const AbStrRec* table = ErrorMessageTable();
  std::set<int32_t> codes;
  // The set drops repeated codes, so two rows sharing a code would leave fewer entries than rows
  // and miss the expected 146.
  for (int i = 0; i < MessageCount; ++i) codes.insert(table[i].Code);
  EXPECT_EQ(codes.size(), 146u);
  EXPECT_EQ(table[0].Code, 1);
  EXPECT_EQ(table[145].Code, 513);
  // 38 stands before 37, and no row has 39.
  EXPECT_EQ(table[35].Code, 36);
  // A code cannot be worked out from its row: row 35 holds 36, but row 36 holds 38 and row 37
  // holds 37. Code that indexes by number instead of searching would give wrong texts here.
  EXPECT_EQ(table[36].Code, 38);
  EXPECT_EQ(table[37].Code, 37);
  EXPECT_EQ(codes.count(39), 0u);
}

TEST(MessageTable, LookupGivesExactTexts) {
  // Texts must come back untouched: placeholders such as "%2.0f%%" stay unformatted, and spaces at
  // the ends, as in " added ", are kept. Two codes may share a text, as 103 and 106 do.
  struct Row { int32_t code; const char* text; };
  const Row rows[] = {
      {1, "Cannot extract file - newer version required"},
      {21, "Invalid Stream"},
      {28, "Invalid file - not a PKZip file"},
      {32, "Specify spanned image file # "},
      {35, "Unhandled Archive Type"},
      {84, "TabSlidingWindowStream.Seek: invalid new position"},
      {103, "Reduced"},
      {106, "Reduced"},
      {116, "Compression Ratio: %2.0f%%"},
      {135, "PKZip Archives (*.zip)|*.zip|Self Extracting Archives (*.exe)|*.exe|All Files (*.*)|*.*"},
      {310, " added "},
      {316, " logging "},
      {513, "Unhandled Entity"},
  };
  for (const Row& r : rows) EXPECT_EQ(LookupErrorMessage(r.code), r.text) << r.code;
  // A code without a row gives an empty text and not an exception, both for the gap at 39 and for
  // 0, below the first row.
  EXPECT_EQ(LookupErrorMessage(39), "");
  EXPECT_EQ(LookupErrorMessage(0), "");
}

TEST(Exceptions, CarryCodesAndTexts) {
  EXPECT_EQ(EAbGzipInvalid().ErrorCode, 400);
  EXPECT_STREQ(EAbGzipInvalid().what(), "Invalid Gzip");
  EXPECT_EQ(EAbSpanningNotSupported().ErrorCode, 36);
  EXPECT_EQ(EAbZipBadCRC().Message(), "Failed CRC Check");
  // Arguments are already filled into the message when the exception is built, here 5121 in the
  // brackets.
  EXPECT_EQ(EAbBBSWriteTooManyBytes(5121).Message(), "BBS: request to write too many bytes [5121]");
  EXPECT_EQ(EAbVMSReadFail(12, "x.tmp").Message(), "VMS: Failed to read 12 bytes from swap file x.tmp");
  // Not every class has a table code; 0 stands for none.
  EXPECT_EQ(EAbFileTooLarge().ErrorCode, 0);
  EXPECT_EQ(EAbInflateError("boom").Message(),
            "Kestrova inflate error, possibly a corrupted compressed stream. (Internal cause: boom)");
  EXPECT_EQ(EAbAbortProgress().Message(), "Process aborted by user");
  // A wrapped exception adds its text after a CR LF, while the code stays that of the outer class,
  // 21. The inner object is shared and not copied, which the pointer comparison below confirms.
  auto inner = std::make_shared<EReadError>();
  EAbBadStream wrapped(inner);
  EXPECT_EQ(wrapped.ErrorCode, 21);
  EXPECT_EQ(wrapped.Message(), "Invalid Stream\r\nStream read error");
  EXPECT_EQ(wrapped.InnerException.get(), inner.get());
}

TEST(Exceptions, ClassifyGivesPairs) {
  // A code is passed on for only two classes, ecKestrova and ecInOutError. EOSError carries 5 yet
  // is reported as ecOther with 0, and EAbInflateError falls under ecOther too, despite its name.
  struct Case { std::function<void()> raise; TAbErrorClass cls; int32_t code; };
  const Case cases[] = {
      {[] { throw EAbZipBadCRC(); }, ecKestrova, 23},
      {[] { throw EAbException("x"); }, ecKestrova, 0},
      {[] { throw EInOutError("io", 32); }, ecInOutError, 32},
      {[] { throw EReadError(); }, ecFilerError, 0},
      {[] { throw EFOpenError("open"); }, ecFileOpenError, 0},
      {[] { throw EFCreateError("create"); }, ecFileCreateError, 0},
      {[] { throw EAbInflateError("x"); }, ecOther, 0},
      {[] { throw EOSError("os", 5); }, ecOther, 0},
  };
  for (const Case& c : cases) {
    try {
      c.raise();
      FAIL();
    } catch (const std::exception& e) {
      // The static type here is std::exception, so the class has to be found from the object's
      // dynamic type.
      const TAbErrorInfo info = ClassifyException(e);
      EXPECT_EQ(info.ErrorClass, c.cls);
      EXPECT_EQ(info.ErrorCode, c.code);
    }
  }
}

TEST(Exceptions, ReadingPathClassesHaveTheirCodesTextsAndParents) {
  // The zip column tells whether the class descends from EAbZipException. This matters to handlers
  // that catch only that parent: EAbReadError would reach them, EAbBadStream would not.
  struct Case { std::function<void()> raise; int32_t code; const char* text; bool zip; };
  const Case cases[] = {
      {[] { throw EAbZipVersion(); }, 1, "Cannot extract file - newer version required", true},
      {[] { throw EAbZipInvalidMethod(); }, 2, "Cannot extract file - unsupported compression method", true},
      {[] { throw EAbZipNoExtraction(); }, 3, "Cannot extract file - no extraction support provided", true},
      {[] { throw EAbZipInvalidPassword(); }, 4, "Cannot extract file - invalid password", true},
      {[] { throw EAbZipInvalidFactor(); }, 6, "Invalid Reduce Factor", true},
      {[] { throw EAbUserAbort(); }, 9, "Process aborted by user", false},
      {[] { throw EAbZipBadSpanStream(); }, 13, "Spanned archives must be opened as file streams", true},
      {[] { throw EAbNoSuchDirectory(); }, 19, "Directory does not exist", false},
      {[] { throw EAbBadStream(); }, 21, "Invalid Stream", false},
      {[] { throw EAbZipBadCRC(); }, 23, "Failed CRC Check", true},
      {[] { throw EAbFileNotFound(); }, 25, "File not found", false},
      {[] { throw EAbZipInvalidLFH(); }, 26, "Invalid Local File Header entry", true},
      {[] { throw EAbNoArchive(); }, 27, "Archive does not exist - Filename is blank", false},
      {[] { throw EAbZipInvalid(); }, 28, "Invalid file - not a PKZip file", true},
      {[] { throw EAbReadError(); }, 29, "Error reading archive", true},
      {[] { throw EAbUnhandledType(); }, 35, "Unhandled Archive Type", false},
      {[] { throw EAbBBSReadTooManyBytes(7); }, 40, "BBS: request to read too many bytes [7]", true},
      {[] { throw EAbBBSSeekOutsideBuffer(); }, 41, "BBS: New position is outside the buffer", true},
      {[] { throw EAbBBSInvalidOrigin(); }, 42, "BBS: Invalid Origin value", true},
      {[] { throw EAbVMSErrorOpenSwap("s.tmp"); }, 202, "VMS: Cannot open swap file s.tmp", true},
      {[] { throw EAbDuplicateName(); }, 7, "Cannot insert file - duplicates stored name", false},
  };
  for (const Case& c : cases) {
    try {
      c.raise();
      // Reached only when the lambda threw nothing; it ends the whole test, so later rows are not
      // tried.
      FAIL();
    } catch (const EAbException& e) {
      EXPECT_EQ(e.ErrorCode, c.code);
      EXPECT_EQ(e.Message(), c.text) << c.code;
      // The pointer form of dynamic_cast gives null for an unrelated class instead of throwing, so
      // both answers can be compared with the column.
      EXPECT_EQ(dynamic_cast<const EAbZipException*>(&e) != nullptr, c.zip) << c.code;
    }
  }
}
