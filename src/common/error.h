#pragma once

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/messages.h"
#include "common/prompter.h"

namespace noctaris {

// The failures that a caller tells apart from the others.
enum class ErrorKind {
  Failure,  // any other: the text says what failed
  // A file to be opened for reading (or copied) is missing from a folder that exists. The junk
  // check names it.
  FileNotFound,
  // The mail file that an entry line names is missing, cannot be named, or is no plain file:
  // the check asks to move that mail aside.
  MailFileNotFound,
  // A file to be read is no plain file: a folder, a pipe, a device.
  NotPlainFile,
  // The mailbox folder set is an absolute path that is not there (a drive not mounted): the
  // text says only that the mailbox is not set up right, which a front end may say better.
  MailboxFolderMissing,
};

// What a failure is beneath its text, where the store or the system says so: what a front end
// names it for.
enum class FailureClass {
  Other,
  DiskFull,  // no space left, or the user's quota used up
  Busy,      // another program holds the store
  ReadOnly,  // the file or its place may not be written
  Corrupt,   // the store is damaged
};

// The one exception type of the core. Its text is what a front end shows the user. The cause,
// when there is one, is the failure beneath that text (what the store or the system said), which
// the front ends show beside it for whoever looks into the failure.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& text, ErrorKind kind = ErrorKind::Failure,
                 const std::string& cause = {})
      : std::runtime_error(text),
        kind_(kind),
        texts_(std::make_shared<const Texts>(Texts{text, cause})) {}

  // A failure of the store, keeping SQLite's (extended) result code.
  static Error ofStore(const std::string& text, int storeCode, const std::string& cause = {}) {
    Error error(text, ErrorKind::Failure, cause);
    error.storeCode_ = storeCode;
    return error;
  }
  // A failure of a file, keeping the system's error number.
  static Error ofSystem(const std::string& text, int systemError,
                        ErrorKind kind = ErrorKind::Failure) {
    Error error(text, kind);
    error.systemError_ = systemError;
    return error;
  }

  ErrorKind kind() const noexcept { return kind_; }
  // SQLite's result code of a failure of the store; 0 for any other failure.
  int storeCode() const noexcept { return storeCode_; }
  // The system's error number of a failure of a file; 0 when none is known.
  int systemError() const noexcept { return systemError_; }
  FailureClass failureClass() const noexcept;
  // The text whole; what() ends at a NUL that a mail's name may bring into it.
  const std::string& text() const noexcept { return texts_->text; }
  // A file to be opened was missing, a mail file or any other.
  bool isMissingFile() const noexcept {
    return kind_ == ErrorKind::FileNotFound || kind_ == ErrorKind::MailFileNotFound;
  }
  // Empty when the text says all.
  const std::string& cause() const noexcept { return texts_->cause; }

 private:
  struct Texts {
    std::string text;
    std::string cause;
  };
  ErrorKind kind_;
  int storeCode_ = 0;
  int systemError_ = 0;
  std::shared_ptr<const Texts> texts_;  // shared, so that a copy never throws
};

// The text that a front end shows for a failure: the message of the system's own failures, and
// a message of its own for running out of memory (whose what() is no text for the user).
inline std::string failureText(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return std::string(msg::kOutOfMemory);
  const auto* error = dynamic_cast<const Error*>(&e);
  return error ? error->text() : e.what();
}

// The cause of a failure; empty for any but an Error that keeps one.
inline std::string_view causeOf(const std::exception& e) {
  const auto* error = dynamic_cast<const Error*>(&e);
  return error ? error->cause() : std::string_view();
}

// Shows a failure through the prompter: its text, and its cause where it keeps one.
inline void informFailure(Prompter& prompter, const std::exception& e) {
  if (const auto* error = dynamic_cast<const Error*>(&e)) {
    prompter.informError(*error);
    return;
  }
  prompter.informFailure(failureText(e), causeOf(e));
}

}  // namespace noctaris
