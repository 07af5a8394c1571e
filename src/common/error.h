#pragma once

#include <new>
#include <stdexcept>
#include <string>

#include "common/messages.h"

namespace noctaris {

// The one exception type of the core. Its text is what a front end shows the user.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file to be opened for reading (or copied) is missing from a folder that exists.
// The junk check tells this case apart from every other failure.
class FileNotFound : public Error {
 public:
  using Error::Error;
};

// The mail file that an entry line names is missing, cannot be named, or is no plain file: the
// check asks to move that mail aside.
class MailFileNotFound : public FileNotFound {
 public:
  using FileNotFound::FileNotFound;
};

// A file to be read is no plain file: a folder, a pipe, a device.
class NotPlainFile : public Error {
 public:
  using Error::Error;
};

// The text that a front end shows for a failure: the message of the system's own failures, and
// a message of its own for running out of memory (whose what() is no text for the user).
inline std::string failureText(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return std::string(msg::kOutOfMemory);
  return e.what();
}

}  // namespace noctaris
