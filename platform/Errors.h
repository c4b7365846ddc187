// The host layer's exception classes: the base exception that every failure of
// the system derives from, and the input/output, stream and operating-system
// errors that the host layer raises.
#pragma once

#include <exception>
#include <string>

// The root of every exception the system raises. Holds the message text.
class EBaseException : public std::exception {
public:
  explicit EBaseException(std::string message) : Message_(std::move(message)) {}
  const char* what() const noexcept override { return Message_.c_str(); }
  const std::string& Message() const noexcept { return Message_; }
  void SetMessage(std::string message) { Message_ = std::move(message); }

private:
  std::string Message_;
};

// An input/output failure carrying the operating system's error code.
class EInOutError : public EBaseException {
public:
  EInOutError(std::string message, int errorCode)
      : EBaseException(std::move(message)), ErrorCode(errorCode) {}
  int ErrorCode;
};

// Errors reading or writing a stream's structure.
class EFilerError : public EBaseException {
public:
  using EBaseException::EBaseException;
};

// A stream delivered fewer bytes than a read required.
class EReadError : public EFilerError {
public:
  EReadError() : EFilerError("Stream read error") {}
  using EFilerError::EFilerError;
};

// A stream took fewer bytes than a write required.
class EWriteError : public EFilerError {
public:
  EWriteError() : EFilerError("Stream write error") {}
  // "Stream write error", then ". " and the system's text for errorCode when
  // the refusal has a system cause (errorCode > 0), as
  // "Stream write error. No space left on device". (In Streams.cpp.)
  explicit EWriteError(int errorCode);
  using EFilerError::EFilerError;
};

// A file could not be opened for a file stream.
class EFOpenError : public EBaseException {
public:
  using EBaseException::EBaseException;
};

// A file could not be created for a file stream.
class EFCreateError : public EBaseException {
public:
  using EBaseException::EBaseException;
};

// An operating-system call failed; carries its error code.
class EOSError : public EBaseException {
public:
  EOSError(std::string message, int errorCode)
      : EBaseException(std::move(message)), ErrorCode(errorCode) {}
  int ErrorCode;
};

// A list was indexed outside its bounds.
class EListError : public EBaseException {
public:
  using EBaseException::EBaseException;
};
