#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "common/messages.h"

// Descriptors of the files the system reads and writes, and the failures that name them.
namespace noctaris {

// How much of a file is read or written at a time.
inline constexpr std::size_t kFileBlockSize = 64 * 1024;

// The message of a failure to do `what` to file, for the reason given.
std::string fileMessage(std::string_view what, const std::filesystem::path& file,
                        std::string_view reason);
// The reason for a system error: the common ones in Japanese, the others in the system's words.
std::string reasonOf(int error);
// Announces a step that changes the disk to seams::beforeFileStep.
void fileStep(std::string_view step);
// The folder that holds a file ("." for a bare name).
std::filesystem::path folderOf(const std::filesystem::path& file);

// A file descriptor, closed with the object: every descriptor the system opens is held by one
// from the moment it is opened, so that no failure on the way (an allocation, say) leaks it, nor
// a lock (flock) that it holds. A negative number holds none.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) noexcept : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now, reporting the failure of a deferred write; 0 when none is held.
  int close();
  // Closes now, reporting nothing (a file that was only read).
  void reset() noexcept;

 private:
  int fd_ = -1;
};

// Opens a plain file for reading, without waiting: a pipe or a device is refused before a byte
// is read from it, so it can neither hang a run nor feed it without end. A file missing from a
// folder that exists is an Error of kind FileNotFound; a folder, a pipe or a device one of kind
// NotPlainFile; a missing folder and every other failure are Failures. Without followLinks, a
// link is refused as well.
Fd openForReading(const std::filesystem::path& file, bool followLinks = true);
// Opens a file for writing without following a link and without waiting (for the reader of a
// pipe, say). A link in the file's place is removed and a file made there instead, so that
// nothing is ever written through it to a file elsewhere.
Fd openForWriting(const std::filesystem::path& file);
// Reads up to size bytes; 0 at the end of the file. Throws Error naming the file.
std::size_t readSome(int fd, char* data, std::size_t size, const std::filesystem::path& file);
// The rest of an open file, from where its descriptor stands.
std::string readRest(int fd, const std::filesystem::path& file);
// Writes all of data. Throws Error naming the file.
void writeAll(int fd, std::string_view data, const std::filesystem::path& file,
              std::string_view what = msg::kCannotWrite);

// A folder held open, so that the files in it are opened by their names alone: no path is
// looked up again for each of them. Throws Error, naming the folder, when it cannot be opened.
class OpenFolder {
 public:
  explicit OpenFolder(const std::filesystem::path& folder);
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_.get(); }

 private:
  std::filesystem::path path_;
  Fd fd_;
};

// A plain file open for reading, opened as openForReading opens one, by its path or by its name
// in an open folder; failures name the file by its path.
class InputFile {
 public:
  explicit InputFile(const std::filesystem::path& file, bool followLinks = true);
  InputFile(const OpenFolder& folder, const std::string& name);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Reads up to size bytes into data; 0 at the end of the file.
  std::size_t read(char* data, std::size_t size);
  // The size of the file when it was opened.
  std::size_t size() const { return size_; }
  std::filesystem::path path() const;

 private:
  const OpenFolder* folder_ = nullptr;
  std::filesystem::path path_;  // without a folder
  std::string name_;            // in the folder
  Fd fd_;
  std::size_t size_ = 0;
};

}  // namespace noctaris
