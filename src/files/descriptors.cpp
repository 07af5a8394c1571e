/*
 * Wraps POSIX open, read and write in helpers that retry on EINTR and throw Error with a message
 * naming the file. Each descriptor is held in an Fd from the moment it is opened, so it is closed
 * on every path. openForReading checks with fstat that the opened file is plain, and InputFile
 * reads through it, by path or by name in an OpenFolder. fileStep lets a test seam run before each
 * step that creates a file or writes to it.
 */
#include "files/descriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/error.h"
#include "files/seams.h"

namespace noctaris {

namespace seams {
// Empty unless set; openForWriting calls it through fileStep with "create", and writeAll with
// "write" before each write call.
std::function<void(std::string_view step)> beforeFileStep;
}  // namespace seams

std::string fileMessage(std::string_view what, const std::filesystem::path& file,
                        std::string_view reason) {
  return msg::fileFailure(file.string(), what, reason);
}

std::string reasonOf(int error) {
  const std::string_view reason = msg::systemReason(error);
  // Falls back to the standard library's wording for errors that msg::systemReason has no text
  // for.
  return reason.empty() ? std::generic_category().message(error) : std::string(reason);
}

void fileStep(std::string_view step) {
  if (seams::beforeFileStep) seams::beforeFileStep(step);
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  // A bare name has an empty parent, which would not name a folder for the is_directory check in
  // openForReading.
  return folder.empty() ? std::filesystem::path(".") : folder;
}

namespace {

// openForReading for name in the open folder folderFd (AT_FDCWD: a path); fileOf() names it in
// messages, made only on a failure.
template <typename FileOf>
Fd openForReading(int folderFd, const char* name, const FileOf& fileOf, struct stat& st,
                  bool followLinks = true) {
  // O_NONBLOCK keeps open from waiting for the writer of a pipe; the S_ISREG check below then
  // refuses the pipe before any byte is read.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
  Fd fd;
  do {
    fd = Fd(::openat(folderFd, name, flags));
  } while (!fd && errno == EINTR);
  if (!fd) {
    const int error = errno;
    const std::filesystem::path file = fileOf();
    std::error_code ec;
    // Missing is FileNotFound only when the folder exists; a missing folder gives a plain system
    // Error.
    if (error == ENOENT && std::filesystem::is_directory(folderOf(file), ec)) {
      throw Error::ofSystem(fileMessage(msg::kCannotOpen, file, reasonOf(error)), error,
                            ErrorKind::FileNotFound);
    }
    throw Error::ofSystem(fileMessage(msg::kCannotOpen, file, reasonOf(error)), error);
  }
  // Tests the descriptor, not the path, so the check holds for the very file that was opened.
  if (::fstat(fd.get(), &st) != 0) {
    const int error = errno;
    throw Error::ofSystem(fileMessage(msg::kCannotOpen, fileOf(), reasonOf(error)), error);
  }
  if (!S_ISREG(st.st_mode)) {
    throw Error(fileMessage(msg::kCannotOpen, fileOf(),
                            S_ISDIR(st.st_mode) ? msg::kIsFolder : msg::kNotPlainFile),
                ErrorKind::NotPlainFile);
  }
  return fd;
}

// Reads up to size bytes; 0 at the end of the file. Throws Error naming the file.
template <typename FileOf>
std::size_t readSome(int fd, char* data, std::size_t size, const FileOf& fileOf) {
  for (;;) {
    ssize_t got = ::read(fd, data, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    const int error = errno;
    if (error != EINTR) {
      throw Error::ofSystem(fileMessage(msg::kCannotRead, fileOf(), reasonOf(error)), error);
    }
  }
}

}  // namespace

Fd openForReading(const std::filesystem::path& file, bool followLinks) {
  struct stat st;
  return openForReading(
      AT_FDCWD, file.c_str(), [&] { return file; }, st, followLinks);
}

Fd openForWriting(const std::filesystem::path& file) {
  fileStep("create");
  // removed caps the links unlinked at three, so a link that keeps coming back ends in the ELOOP
  // error instead of looping forever.
  for (int removed = 0;;) {
    // O_NOFOLLOW makes open fail with ELOOP on a link; the link is then removed and open tried
    // again. Mode 0666 is narrowed by the umask.
    Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (fd) return fd;
    const int error = errno;
    if (error == EINTR) continue;
    struct stat st;
    if (error == ELOOP && removed++ < 3 && ::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        ::unlink(file.c_str()) == 0) {
      continue;
    }
    throw Error::ofSystem(fileMessage(msg::kCannotOpen, file, reasonOf(error)), error);
  }
}

std::size_t readSome(int fd, char* data, std::size_t size, const std::filesystem::path& file) {
  return readSome(fd, data, size, [&] { return file; });
}

std::string readRest(int fd, const std::filesystem::path& file) {
  std::string bytes;
  std::size_t got;
  do {
    const std::size_t had = bytes.size();
    // Grows by one block, reads into it, then shrinks to what arrived: for a 100-byte file the
    // first pass leaves 100 bytes, and the second reads 0 and ends the loop.
    bytes.resize(had + kFileBlockSize);
    got = readSome(fd, bytes.data() + had, kFileBlockSize, file);
    bytes.resize(had + got);
  } while (got != 0);
  return bytes;
}

void writeAll(int fd, std::string_view data, const std::filesystem::path& file,
              std::string_view what) {
  while (!data.empty()) {
    fileStep("write");
    ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      throw Error::ofSystem(fileMessage(what, file, reasonOf(error)), error);
    }
    // A short write leaves the rest of data for the next pass.
    data.remove_prefix(static_cast<std::size_t>(put));
  }
}

int Fd::close() {
  if (fd_ < 0) return 0;
  const int result = ::close(fd_);
  // Cleared even when close fails, so the destructor never closes this number a second time.
  fd_ = -1;
  return result;
}

void Fd::reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

OpenFolder::OpenFolder(const std::filesystem::path& folder) : path_(folder) {
  do {
    fd_ = Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  } while (!fd_ && errno == EINTR);
  if (!fd_) {
    const int error = errno;
    throw Error::ofSystem(fileMessage(msg::kCannotOpen, folder, reasonOf(error)), error);
  }
}

InputFile::InputFile(const std::filesystem::path& file, bool followLinks) : path_(file) {
  struct stat st;
  fd_ = openForReading(
      AT_FDCWD, file.c_str(), [&] { return file; }, st, followLinks);
  size_ = static_cast<std::size_t>(st.st_size);
}

InputFile::InputFile(const OpenFolder& folder, const std::string& name)
    : folder_(&folder), name_(name) {
  struct stat st;
  fd_ = openForReading(
      folder.fd(), name.c_str(), [&] { return folder.path() / name; }, st);
  size_ = static_cast<std::size_t>(st.st_size);
}

std::size_t InputFile::read(char* data, std::size_t size) {
  // path() is built only when a read fails.
  return readSome(fd_.get(), data, size, [&] { return path(); });
}

std::filesystem::path InputFile::path() const {
  return folder_ ? folder_->path() / name_ : path_;
}

}  // namespace noctaris
