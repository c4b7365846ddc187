// The engine's message table: every error and display text, by code, filled
// once at start-up and read only afterwards.
#pragma once

#include <cstdint>
#include <string>

struct AbStrRec {
  int32_t Code;
  std::string Message;
};

constexpr int MessageCount = 146;

// The table in its fixed order. The first call fills it; InitMessages() makes
// that call at program start so that nothing runs before it.
const AbStrRec* ErrorMessageTable();
void InitMessages();

// The text of the row with that code, or an empty text when no row has it.
std::string LookupErrorMessage(int32_t code);

// Fills a message format ("%d" and "%s" placeholders, printf rules).
std::string FormatMessage(const std::string& format, long long value);
std::string FormatMessage(const std::string& format, const std::string& value);
std::string FormatMessage(const std::string& format, long long value, const std::string& text);
std::string FormatMessage(const std::string& format, const std::string& a, const std::string& b);

// Codes that the reading path names.
namespace AbCode {
constexpr int32_t ZipVersion = 1;
constexpr int32_t ZipInvalidMethod = 2;
constexpr int32_t ZipNoExtraction = 3;
constexpr int32_t ZipInvalidPassword = 4;
constexpr int32_t ZipNoInsertion = 5;
constexpr int32_t ZipInvalidFactor = 6;
constexpr int32_t DuplicateName = 7;
constexpr int32_t UserAbort = 9;
constexpr int32_t InsertFloppy = 11;
constexpr int32_t InsertLastDisk = 12;
constexpr int32_t ZipBadSpanStream = 13;
constexpr int32_t InsertDiskNumber = 14;
constexpr int32_t ZipSpanOverwrite = 15;
constexpr int32_t InsertBlankDisk = 17;
constexpr int32_t ZipStreamFull = 18;
constexpr int32_t NoSuchDirectory = 19;
constexpr int32_t BadStream = 21;
constexpr int32_t ZipBadCRC = 23;
constexpr int32_t FileNotFound = 25;
constexpr int32_t ZipInvalidLFH = 26;
constexpr int32_t NoArchive = 27;
constexpr int32_t ZipInvalid = 28;
constexpr int32_t ReadError = 29;
constexpr int32_t ImageFileName = 34;
constexpr int32_t UnhandledType = 35;
constexpr int32_t SpanningNotSupported = 36;
constexpr int32_t InsertSpanNumber = 37;
constexpr int32_t LogCreateError = 38;
constexpr int32_t BBSReadTooManyBytes = 40;
constexpr int32_t BBSSeekOutsideBuffer = 41;
constexpr int32_t BBSInvalidOrigin = 42;
constexpr int32_t BBSWriteTooManyBytes = 43;
constexpr int32_t NoCabinetDll = 50;
constexpr int32_t FCIFileOpenError = 51;
constexpr int32_t FCIFileReadError = 52;
constexpr int32_t FCIFileWriteError = 53;
constexpr int32_t FCIFileCloseError = 54;
constexpr int32_t FCIFileSeekError = 55;
constexpr int32_t FCIFileDeleteError = 56;
constexpr int32_t FCIAddFileError = 57;
constexpr int32_t FCICreateError = 58;
constexpr int32_t FDICopyError = 61;
constexpr int32_t FDICreateError = 62;
constexpr int32_t InvalidCabFile = 64;
constexpr int32_t SWSNotEndofStream = 80;
constexpr int32_t SWSWriteChunkSeekFailed = 81;
constexpr int32_t SWSWriteChunkWriteFailed = 82;
constexpr int32_t SWSInvalidOrigin = 83;
constexpr int32_t SWSInvalidNewOrigin = 84;
constexpr int32_t VMSInvalidOrigin = 201;
constexpr int32_t VMSErrorOpenSwap = 202;
constexpr int32_t VMSSeekFail = 203;
constexpr int32_t VMSReadFail = 204;
constexpr int32_t VMSWriteFail = 205;
// The words of the log: by process type, and for the opening line.
constexpr int32_t LogAdded = 310;
constexpr int32_t LogDeleted = 311;
constexpr int32_t LogExtracted = 312;
constexpr int32_t LogFreshened = 313;
constexpr int32_t LogMoved = 314;
constexpr int32_t LogReplaced = 315;
constexpr int32_t LogOpened = 316;
constexpr int32_t GzipInvalid = 400;
constexpr int32_t GzipBadCRC = 401;
constexpr int32_t GzipBadFileSize = 402;
constexpr int32_t UnhandledEntity = 513;
}  // namespace AbCode
