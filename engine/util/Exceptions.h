// The engine's exceptions: the EAbException tree, whose classes each stand for
// one error code and take their text from the message table, the few
// exceptions of the inflater and the progress hooks that stand outside it, and
// the classification of any exception for an item failure report.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/util/Messages.h"
#include "platform/Errors.h"

// ---- The EAbException tree ------------------------------------------------

class EAbException : public EBaseException {
public:
  explicit EAbException(std::string message, int32_t errorCode = 0)
      : EBaseException(std::move(message)), ErrorCode(errorCode) {}
  int32_t ErrorCode;
};

// Grouping classes; never raised themselves.
class EAbZipException : public EAbException {
public:
  using EAbException::EAbException;
};
class EAbCabException : public EAbException {
public:
  using EAbException::EAbException;
};
class EAbGzipException : public EAbException {
public:
  using EAbException::EAbException;
};

// A class with a code, taking its text from the table.
#define BW_AB_EXCEPTION(Name, Parent, Code)            \
  class Name : public Parent {                         \
  public:                                              \
    Name() : Parent(LookupErrorMessage(Code), Code) {} \
  };

// The reading and extracting path.
BW_AB_EXCEPTION(EAbZipVersion, EAbZipException, AbCode::ZipVersion)
BW_AB_EXCEPTION(EAbZipInvalidMethod, EAbZipException, AbCode::ZipInvalidMethod)
BW_AB_EXCEPTION(EAbZipNoExtraction, EAbZipException, AbCode::ZipNoExtraction)
BW_AB_EXCEPTION(EAbZipInvalidPassword, EAbZipException, AbCode::ZipInvalidPassword)
BW_AB_EXCEPTION(EAbZipInvalidFactor, EAbZipException, AbCode::ZipInvalidFactor)
BW_AB_EXCEPTION(EAbUserAbort, EAbException, AbCode::UserAbort)
BW_AB_EXCEPTION(EAbZipBadSpanStream, EAbZipException, AbCode::ZipBadSpanStream)
BW_AB_EXCEPTION(EAbNoSuchDirectory, EAbException, AbCode::NoSuchDirectory)
BW_AB_EXCEPTION(EAbZipBadCRC, EAbZipException, AbCode::ZipBadCRC)
BW_AB_EXCEPTION(EAbFileNotFound, EAbException, AbCode::FileNotFound)
BW_AB_EXCEPTION(EAbZipInvalidLFH, EAbZipException, AbCode::ZipInvalidLFH)
BW_AB_EXCEPTION(EAbNoArchive, EAbException, AbCode::NoArchive)
BW_AB_EXCEPTION(EAbZipInvalid, EAbZipException, AbCode::ZipInvalid)
BW_AB_EXCEPTION(EAbReadError, EAbZipException, AbCode::ReadError)
BW_AB_EXCEPTION(EAbUnhandledType, EAbException, AbCode::UnhandledType)

// Archive writing and the other archive kinds.
BW_AB_EXCEPTION(EAbZipNoInsertion, EAbZipException, AbCode::ZipNoInsertion)
BW_AB_EXCEPTION(EAbDuplicateName, EAbException, AbCode::DuplicateName)
BW_AB_EXCEPTION(EAbZipSpanOverwrite, EAbZipException, AbCode::ZipSpanOverwrite)
BW_AB_EXCEPTION(EAbZipStreamFull, EAbZipException, AbCode::ZipStreamFull)
BW_AB_EXCEPTION(EAbSpanningNotSupported, EAbException, AbCode::SpanningNotSupported)
BW_AB_EXCEPTION(EAbNoCabinetDll, EAbCabException, AbCode::NoCabinetDll)
BW_AB_EXCEPTION(EAbFCIFileOpenError, EAbCabException, AbCode::FCIFileOpenError)
BW_AB_EXCEPTION(EAbFCIFileReadError, EAbCabException, AbCode::FCIFileReadError)
BW_AB_EXCEPTION(EAbFCIFileWriteError, EAbCabException, AbCode::FCIFileWriteError)
BW_AB_EXCEPTION(EAbFCIFileCloseError, EAbCabException, AbCode::FCIFileCloseError)
BW_AB_EXCEPTION(EAbFCIFileSeekError, EAbCabException, AbCode::FCIFileSeekError)
BW_AB_EXCEPTION(EAbFCIFileDeleteError, EAbCabException, AbCode::FCIFileDeleteError)
BW_AB_EXCEPTION(EAbFCIAddFileError, EAbCabException, AbCode::FCIAddFileError)
BW_AB_EXCEPTION(EAbFCICreateError, EAbCabException, AbCode::FCICreateError)
BW_AB_EXCEPTION(EAbFDICopyError, EAbCabException, AbCode::FDICopyError)
BW_AB_EXCEPTION(EAbFDICreateError, EAbCabException, AbCode::FDICreateError)
BW_AB_EXCEPTION(EAbInvalidCabFile, EAbCabException, AbCode::InvalidCabFile)
BW_AB_EXCEPTION(EAbGzipInvalid, EAbGzipException, AbCode::GzipInvalid)
BW_AB_EXCEPTION(EAbGzipBadCRC, EAbGzipException, AbCode::GzipBadCRC)
BW_AB_EXCEPTION(EAbGzipBadFileSize, EAbGzipException, AbCode::GzipBadFileSize)

// The bit bucket stream.
BW_AB_EXCEPTION(EAbBBSSeekOutsideBuffer, EAbZipException, AbCode::BBSSeekOutsideBuffer)
BW_AB_EXCEPTION(EAbBBSInvalidOrigin, EAbZipException, AbCode::BBSInvalidOrigin)

#undef BW_AB_EXCEPTION

// Classes whose table text is a format filled at construction.
class EAbBBSReadTooManyBytes : public EAbZipException {
public:
  explicit EAbBBSReadTooManyBytes(long long count)
      : EAbZipException(FormatMessage(LookupErrorMessage(AbCode::BBSReadTooManyBytes), count),
                        AbCode::BBSReadTooManyBytes) {}
};
class EAbBBSWriteTooManyBytes : public EAbZipException {
public:
  explicit EAbBBSWriteTooManyBytes(long long count)
      : EAbZipException(FormatMessage(LookupErrorMessage(AbCode::BBSWriteTooManyBytes), count),
                        AbCode::BBSWriteTooManyBytes) {}
};
class EAbVMSInvalidOrigin : public EAbZipException {
public:
  explicit EAbVMSInvalidOrigin(long long origin)
      : EAbZipException(FormatMessage(LookupErrorMessage(AbCode::VMSInvalidOrigin), origin), AbCode::VMSInvalidOrigin) {
  }
};
class EAbVMSErrorOpenSwap : public EAbZipException {
public:
  explicit EAbVMSErrorOpenSwap(const std::string& fileName)
      : EAbZipException(FormatMessage(LookupErrorMessage(AbCode::VMSErrorOpenSwap), fileName),
                        AbCode::VMSErrorOpenSwap) {}
};
class EAbVMSSeekFail : public EAbZipException {
public:
  explicit EAbVMSSeekFail(const std::string& fileName)
      : EAbZipException(FormatMessage(LookupErrorMessage(AbCode::VMSSeekFail), fileName), AbCode::VMSSeekFail) {}
};
class EAbVMSReadFail : public EAbZipException {
public:
  EAbVMSReadFail(long long count, const std::string& fileName)
      : EAbZipException(FormatMessage(LookupErrorMessage(AbCode::VMSReadFail), count, fileName), AbCode::VMSReadFail) {}
};
class EAbVMSWriteFail : public EAbZipException {
public:
  EAbVMSWriteFail(long long count, const std::string& fileName)
      : EAbZipException(FormatMessage(LookupErrorMessage(AbCode::VMSWriteFail), count, fileName),
                        AbCode::VMSWriteFail) {}
};

// "Invalid Stream"; the wrapping form keeps the exception it wraps and adds
// its message on a line of its own.
class EAbBadStream : public EAbException {
public:
  EAbBadStream() : EAbException(LookupErrorMessage(AbCode::BadStream), AbCode::BadStream) {}
  explicit EAbBadStream(std::shared_ptr<EBaseException> inner)
      : EAbException(LookupErrorMessage(AbCode::BadStream) + "\r\n" + (inner ? inner->Message() : std::string()),
                     AbCode::BadStream),
        InnerException(std::move(inner)) {}
  std::shared_ptr<EBaseException> InnerException;
};

// Raised when an item's uncompressed size is set to 4 GiB or more.
class EAbFileTooLarge : public EAbException {
public:
  EAbFileTooLarge() : EAbException("File size is too big for archive type", 0) {}
};

// ---- Entries refused for safety ------------------------------------------------
// Code 0: these refusals have no text of their own in the message table.

#define BW_SAFETY_EXCEPTION(Name, Text)  \
  class Name : public EAbZipException {  \
  public:                                \
    Name() : EAbZipException(Text, 0) {} \
  };

// A stored name that would be written outside the base directory.
BW_SAFETY_EXCEPTION(EAbUnsafeName, "Unsafe name - would be written outside the target folder")
// A stored name with a component that the host takes for a device.
BW_SAFETY_EXCEPTION(EAbDeviceName, "Unsafe name - it names a device, not a file")
// A stored name with characters that the host's names cannot hold.
BW_SAFETY_EXCEPTION(EAbNameNotRepresentable, "Name cannot be represented in the system's code page")
// A target path that leads through a symbolic link already on disk.
BW_SAFETY_EXCEPTION(EAbLinkInPath, "Unsafe name - the path leads through a symbolic link")
// An entry whose data would grow past, or end short of, its declared size.
BW_SAFETY_EXCEPTION(EAbSizeMismatch, "Entry size differs from its declared size")
// An entry whose compressed data runs past its declared compressed size.
BW_SAFETY_EXCEPTION(EAbDataOverrun, "Entry data runs past its compressed size")
// A symbolic link whose text could lead out of the target folder.
BW_SAFETY_EXCEPTION(EAbUnsafeLink, "Unsafe link - it could point outside the target folder")
// An entry whose local header or data lies in the room of another entry or
// of the central directory.
BW_SAFETY_EXCEPTION(EAbOverlappingEntry, "Entry data overlaps another entry")
// An entry whose part number names a part that the archive does not have.
BW_SAFETY_EXCEPTION(EAbMissingPart, "Entry names a part that the archive does not have")

// A target that an entry may not replace: a read-only file, or a folder.
BW_SAFETY_EXCEPTION(EAbReadOnlyTarget, "Target file is read-only - not replaced")
BW_SAFETY_EXCEPTION(EAbFolderAtTarget, "Target is a folder - not replaced")

#undef BW_SAFETY_EXCEPTION

// An entry of a later method whose data its library cannot decode; the text
// ends with the library's reason.
class EAbDamagedData : public EAbZipException {
public:
  explicit EAbDamagedData(const std::string& reason)
      : EAbZipException("Compressed data is damaged - " + reason, 0) {}
};

// An entry whose data asks a decoder for more memory than it may take.
class EAbDecoderMemoryLimit : public EAbZipException {
public:
  EAbDecoderMemoryLimit()
      : EAbZipException("Compressed data needs more memory than the extractor allows - not extracted", 0) {}
};

// An entry encrypted with AES (method 99), which this reader does not decrypt.
class EAbAesEncrypted : public EAbZipException {
public:
  EAbAesEncrypted() : EAbZipException("Entry is AES-encrypted - not extracted", AbCode::ZipInvalidMethod) {}
};

// An entry of a method that later tools write and this reader does not
// decode; named when the name is known. It carries the code of an
// unsupported method.
class EAbMethodNotSupported : public EAbZipException {
public:
  EAbMethodNotSupported(int method, const std::string& name)
      : EAbZipException("Compression method " + std::to_string(method) + (name.empty() ? "" : " (" + name + ")") +
                            " is not supported",
                        AbCode::ZipInvalidMethod) {}
};

// An archive whose central directory holds fewer entries than its end record
// counts: a directory that is not where the record says, or one cut short.
class EAbMissingEntries : public EAbZipException {
public:
  EAbMissingEntries(long long found, long long counted)
      : EAbZipException("The central directory holds " + std::to_string(found) + " of the " +
                            std::to_string(counted) + " entries that the archive counts",
                        0) {}
};

// An archive without its end: the entries that arrived whole were read
// from their local headers and are extracted; this is reported after them.
class EAbTruncatedArchive : public EAbZipException {
public:
  explicit EAbTruncatedArchive(long long recovered)
      : EAbZipException("Archive is truncated - " + std::to_string(recovered) + " of its entries were recovered", 0) {}
};

// An archive whose central directory cannot be read, though its end record
// can: the entries were read from their local headers and are extracted;
// this is reported after them.
class EAbDamagedDirectory : public EAbZipException {
public:
  explicit EAbDamagedDirectory(long long recovered)
      : EAbZipException("Central directory is damaged - " + std::to_string(recovered) +
                            " of its entries were recovered",
                        0) {}
};

// An archive whose ZIP64 records contradict themselves or the file: a
// locator that points at no ZIP64 end record, a directory that the file
// cannot hold, an entry whose ZIP64 field lacks a value it must give.
class EAbBadZip64Record : public EAbZipException {
public:
  explicit EAbBadZip64Record(const std::string& what) : EAbZipException("Damaged ZIP64 record - " + what, 0) {}
};

// ---- Outside the tree: no code ----------------------------------------------

// A progress event asked to abort.
class EAbAbortProgress : public EBaseException {
public:
  EAbAbortProgress() : EBaseException(LookupErrorMessage(AbCode::UserAbort)) {}
};

// Corrupt or truncated deflate data, as the inflater reports it to its caller.
class EAbInflateError : public EBaseException {
public:
  explicit EAbInflateError(const std::string& internalText)
      : EBaseException(
            "Kestrova inflate error, possibly a corrupted compressed stream. (Internal cause: " + internalText + ")") {}
};

// The inflater's decryption header check failed.
class EAbInflatePasswordError : public EBaseException {
public:
  EAbInflatePasswordError() : EBaseException("Inflate: stream is encrypted but passphrase is wrong") {}
  using EBaseException::EBaseException;
};

// A failed check inside the inflater, with its diagnostic text.
class EAbInternalInflateError : public EBaseException {
public:
  using EBaseException::EBaseException;
};

// Raised by the output window to stop a part-sized inflation.
class EAbPartSizedInflate : public EBaseException {
public:
  EAbPartSizedInflate() : EBaseException(std::string()) {}
};

// The deflater's counterparts (archive writing).
class EAbInternalDeflateError : public EBaseException {
public:
  using EBaseException::EBaseException;
};
class EAbDeflateError : public EBaseException {
public:
  explicit EAbDeflateError(const std::string& internalText)
      : EBaseException("Kestrova deflate error. (Internal cause: " + internalText + ")") {}
};

// ---- Classification ---------------------------------------------------------

enum TAbErrorClass { ecKestrova, ecInOutError, ecFilerError, ecFileCreateError, ecFileOpenError, ecCabError, ecOther };

struct TAbErrorInfo {
  TAbErrorClass ErrorClass;
  int32_t ErrorCode;
};

// The failure class and code of an exception, for the item failure event.
TAbErrorInfo ClassifyException(const std::exception& exception);
