#pragma once

#include <stdexcept>
#include <string>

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

// A file to be read is no plain file: a folder, a pipe, a device.
class NotPlainFile : public Error {
 public:
  using Error::Error;
};

}  // namespace noctaris
