#include "mailbox/lines.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "common/error.h"
#include "common/messages.h"

namespace noctaris {

namespace seams {
std::function<void()> beforeReplaceRename;
std::function<void(std::string_view step)> beforeFileStep;
}  // namespace seams

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

std::string fileMessage(std::string_view what, const std::filesystem::path& file,
                        std::string_view reason) {
  return msg::fileFailure(file.string(), what, reason);
}

// The common reasons in Japanese, the others in the system's words.
std::string reasonOf(int error) {
  const std::string_view reason = msg::systemReason(error);
  return reason.empty() ? std::generic_category().message(error) : std::string(reason);
}

void fileStep(std::string_view step) {
  if (seams::beforeFileStep) seams::beforeFileStep(step);
}

// The folder that holds a file ("." for a bare name).
std::filesystem::path folderOf(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// Opens a plain file for reading, without waiting: a pipe or a device is refused before a byte
// is read from it, so it can neither hang a run nor feed it without end. A file missing from a
// folder that exists is FileNotFound; a folder, a pipe or a device is NotPlainFile; a missing
// folder and every other failure are Error. Without followLinks, a link is refused as well.
// name is opened in the open folder folderFd (AT_FDCWD: a path); fileOf() names it in messages.
template <typename FileOf>
int openForReading(int folderFd, const char* name, const FileOf& fileOf, struct stat& st,
                   bool followLinks = true) {
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
  int fd;
  do {
    fd = ::openat(folderFd, name, flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    const std::filesystem::path file = fileOf();
    std::error_code ec;
    if (error == ENOENT && std::filesystem::is_directory(folderOf(file), ec)) {
      throw FileNotFound(fileMessage(msg::kCannotOpen, file, reasonOf(error)));
    }
    throw Error(fileMessage(msg::kCannotOpen, file, reasonOf(error)));
  }
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    throw Error(fileMessage(msg::kCannotOpen, fileOf(), reasonOf(error)));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw NotPlainFile(fileMessage(msg::kCannotOpen, fileOf(),
                                   S_ISDIR(st.st_mode) ? msg::kIsFolder : msg::kNotPlainFile));
  }
  return fd;
}

int openForReading(const std::filesystem::path& file, bool followLinks = true) {
  struct stat st;
  return openForReading(
      AT_FDCWD, file.c_str(), [&] { return file; }, st, followLinks);
}

// Opens a file for writing without following a link and without waiting (for the reader of a
// pipe, say). A link in the file's place is removed and a file made there instead, so that
// nothing is ever written through it to a file elsewhere.
int openForWriting(const std::filesystem::path& file) {
  fileStep("create");
  for (int removed = 0;;) {
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    const int error = errno;
    if (error == EINTR) continue;
    struct stat st;
    if (error == ELOOP && removed++ < 3 && ::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        ::unlink(file.c_str()) == 0) {
      continue;
    }
    throw Error(fileMessage(msg::kCannotOpen, file, reasonOf(error)));
  }
}

// Reads up to size bytes; 0 at the end of the file. Throws Error naming the file.
template <typename FileOf>
std::size_t readSome(int fd, char* data, std::size_t size, const FileOf& fileOf) {
  for (;;) {
    ssize_t got = ::read(fd, data, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw Error(fileMessage(msg::kCannotRead, fileOf(), reasonOf(errno)));
  }
}

std::size_t readSome(int fd, char* data, std::size_t size, const std::filesystem::path& file) {
  return readSome(fd, data, size, [&] { return file; });
}

// Writes all of data. Throws Error naming the file.
void writeAll(int fd, std::string_view data, const std::filesystem::path& file,
              std::string_view what = msg::kCannotWrite) {
  while (!data.empty()) {
    fileStep("write");
    ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      throw Error(fileMessage(what, file, reasonOf(errno)));
    }
    data.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// OpenFolder and InputFile

OpenFolder::OpenFolder(const std::filesystem::path& folder) : path_(folder) {
  do {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) throw Error(fileMessage(msg::kCannotOpen, folder, reasonOf(errno)));
}

OpenFolder::~OpenFolder() {
  ::close(fd_);
}

InputFile::InputFile(const std::filesystem::path& file) : path_(file) {
  struct stat st;
  fd_ = openForReading(
      AT_FDCWD, file.c_str(), [&] { return file; }, st);
  size_ = static_cast<std::size_t>(st.st_size);
}

InputFile::InputFile(const OpenFolder& folder, const std::string& name)
    : folder_(&folder), name_(name) {
  struct stat st;
  fd_ = openForReading(
      folder.fd(), name.c_str(), [&] { return folder.path() / name; }, st);
  size_ = static_cast<std::size_t>(st.st_size);
}

InputFile::~InputFile() {
  ::close(fd_);  // nothing to report for a file that was only read
}

std::size_t InputFile::read(char* data, std::size_t size) {
  return readSome(fd_, data, size, [&] { return path(); });
}

std::filesystem::path InputFile::path() const {
  return folder_ ? folder_->path() / name_ : path_;
}

// ---------------------------------------------------------------------------------------------
// LineReader

LineReader::LineReader(const std::filesystem::path& file) : path_(file) {
  fd_ = openForReading(file);
}

LineReader::LineReader(std::string content, const std::filesystem::path& file)
    : path_(file), buffer_(std::move(content)), eof_(true) {}

LineReader::~LineReader() {
  close();
}

void LineReader::close() {
  if (fd_ >= 0) ::close(fd_);  // nothing to report for a file that was only read
  fd_ = -1;
  buffer_.clear();
  pos_ = 0;
  eof_ = true;
}

bool LineReader::fill() {
  if (eof_ || fd_ < 0) return false;
  buffer_.erase(0, pos_);
  pos_ = 0;
  const std::size_t had = buffer_.size();
  buffer_.resize(had + kBlockSize);
  std::size_t got;
  try {
    got = readSome(fd_, buffer_.data() + had, kBlockSize, path_);
  } catch (...) {
    buffer_.resize(had);
    throw;
  }
  buffer_.resize(had + got);
  if (got == 0) eof_ = true;
  return got != 0;
}

bool LineReader::next(AnsiText& line) {
  std::size_t scanFrom = pos_;  // bytes before it hold no carriage return of this line
  for (;;) {
    const std::size_t cr = buffer_.find('\r', scanFrom);
    // A carriage return ends the line; one at the end of the buffer needs the next byte to tell
    // whether a line feed belongs to it.
    if (cr != std::string::npos && (cr + 1 < buffer_.size() || eof_)) {
      line = AnsiText::fromBytes(std::string_view(buffer_).substr(pos_, cr - pos_));
      pos_ = cr + 1;
      if (pos_ < buffer_.size() && buffer_[pos_] == '\n') ++pos_;
      return true;
    }
    if (eof_) {
      if (pos_ >= buffer_.size()) return false;
      line = AnsiText::fromBytes(std::string_view(buffer_).substr(pos_));  // the last line
      pos_ = buffer_.size();
      return true;
    }
    const std::size_t scanned = (cr != std::string::npos ? cr : buffer_.size()) - pos_;
    fill();
    scanFrom = pos_ + scanned;
  }
}

namespace {

std::vector<AnsiText> linesOf(LineReader& reader) {
  std::vector<AnsiText> lines;
  AnsiText line;
  while (reader.next(line)) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

std::vector<AnsiText> readLines(const std::filesystem::path& file) {
  LineReader reader(file);
  return linesOf(reader);
}

std::vector<AnsiText> readLines(std::string content, const std::filesystem::path& file) {
  LineReader reader(std::move(content), file);
  return linesOf(reader);
}

namespace {

// The rest of an open file, from where its descriptor stands.
std::string readRest(int fd, const std::filesystem::path& file) {
  std::string bytes;
  std::size_t got;
  do {
    const std::size_t had = bytes.size();
    bytes.resize(had + kBlockSize);
    got = readSome(fd, bytes.data() + had, kBlockSize, file);
    bytes.resize(had + got);
  } while (got != 0);
  return bytes;
}

}  // namespace

std::string presentBuffer(std::size_t size) {
  std::string bytes;
  bytes.reserve(size);
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t end = (begin + size) / page * page;
#ifdef MADV_POPULATE_WRITE
  // Only a help: where the system cannot, the pages come one by one as before.
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#endif
  bytes.resize(size);
  return bytes;
}

std::string readFileBytes(const std::filesystem::path& file) {
  InputFile input(file);
  // One byte more than the size, so that the end is seen without a second allocation.
  std::string bytes = presentBuffer(input.size() + 1);
  std::size_t had = 0;
  for (;;) {
    if (had == bytes.size()) bytes.resize(bytes.size() + kBlockSize);  // it grew meanwhile
    const std::size_t got = input.read(bytes.data() + had, bytes.size() - had);
    if (got == 0) break;
    had += got;
  }
  bytes.resize(had);
  return bytes;
}

bool fileHolds(const std::filesystem::path& file, std::string_view bytes) {
  InputFile input(file);
  if (input.size() != bytes.size()) return false;
  std::string block(std::min(bytes.size() + 1, kBlockSize), '\0');
  for (std::size_t had = 0;;) {
    const std::size_t got = input.read(block.data(), block.size());
    if (got == 0) return had == bytes.size();
    if (got > bytes.size() - had || bytes.compare(had, got, block.data(), got) != 0) return false;
    had += got;
  }
}

std::vector<LineRange> lineRanges(std::string_view content) {
  std::vector<LineRange> lines;
  lines.reserve(static_cast<std::size_t>(std::count(content.begin(), content.end(), '\r')) + 1);
  for (std::size_t begin = 0; begin < content.size();) {
    std::size_t end = content.find('\r', begin);
    if (end == std::string_view::npos) end = content.size();
    lines.push_back({begin, end});
    begin = end + 1;
    if (begin < content.size() && content[begin] == '\n') ++begin;
  }
  return lines;
}

// ---------------------------------------------------------------------------------------------
// LineWriter

LineWriter::LineWriter(const std::filesystem::path& file) : path_(file) {
  const int fd = openForWriting(file);
  auto fail = [&](std::string_view reason) {
    ::close(fd);
    throw Error(fileMessage(msg::kCannotOpen, file, reason));
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) fail(reasonOf(errno));
  if (!S_ISREG(st.st_mode)) fail(msg::kNotPlainFile);
  if (::ftruncate(fd, 0) != 0) fail(reasonOf(errno));
  fd_ = fd;
}

LineWriter::~LineWriter() {
  if (fd_ < 0) return;
  // close() was not reached (a failure on the way): keep what can be kept, report nothing.
  try {
    flush();
  } catch (const Error&) {
  }
  ::close(fd_);
}

void LineWriter::write(const AnsiText& line) {
  write(line.bytes());
}

void LineWriter::write(std::string_view bytes) {
  if (fd_ < 0) throw Error(fileMessage(msg::kCannotWrite, path_, msg::kClosed));
  pending_ += bytes;
  pending_ += "\r\n";
  if (pending_.size() >= kBlockSize) flush();
}

void LineWriter::flush() {
  // Emptied whatever happens, and its memory kept for the lines to come.
  struct Clear {
    std::string& pending;
    ~Clear() { pending.clear(); }
  } clear{pending_};
  writeAll(fd_, pending_, path_);
}

void LineWriter::close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;  // closed whatever happens below
  try {
    writeAll(fd, pending_, path_);
  } catch (...) {
    pending_.clear();
    ::close(fd);
    throw;
  }
  pending_.clear();
  if (::close(fd) != 0 && errno != EINTR) {
    throw Error(fileMessage(msg::kCannotWrite, path_, reasonOf(errno)));
  }
}

void writeLines(const std::filesystem::path& file, const std::vector<AnsiText>& lines) {
  LineWriter writer(file);
  for (const AnsiText& line : lines) writer.write(line);
  writer.close();
}

// ---------------------------------------------------------------------------------------------
// Replacement

namespace {

// A file descriptor, closed with the object.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the failure of a deferred write.
  int close() {
    int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// The temporary copy: removed with the object unless it has been renamed away.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  std::string path_;
};

// Flushes a file to disk; Error naming target.
void syncFile(int fd, const std::filesystem::path& target) {
  fileStep("fsync");
  if (::fsync(fd) != 0) throw Error(fileMessage(msg::kCannotReplace, target, reasonOf(errno)));
}

// The name of a temporary copy of file: "." + its name + "." + six letters or digits.
std::string copyPrefix(const std::filesystem::path& file) {
  std::string name = ".";  // built by appending: g++ 12 warns falsely (-Wrestrict) on "." + name
  name += file.filename().string();
  name += '.';
  return name;
}

// The file that a replacement of target replaces: a symbolic link is followed, the link stays.
std::filesystem::path replacedFile(const std::filesystem::path& target) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec))) return target;
  std::filesystem::path file = std::filesystem::canonical(target, ec);
  if (ec) throw Error(fileMessage(msg::kCannotReplace, target, ec.message()));
  return file;
}

// Gives target the content that write() puts into a temporary file in its folder: flushed to
// disk, given the permission bits (and, where we may, the owner) of the target or, for a new
// target, of model, then renamed over the target. On any failure the temporary file goes and
// the target stays as it was. ready, when given, is called with the flushed copy just before the
// rename: it may add to the copy (flushing it again), or return false to leave target as it is.
// Without followLink a link at target is refused; one put there later is replaced by the rename.
bool replaceAtomically(const std::filesystem::path& target, const struct stat& model,
                       const std::function<void(int fd)>& write,
                       const std::function<bool(int fd)>& ready = {}, bool followLink = true) {
  const std::filesystem::path file = followLink ? replacedFile(target) : target;
  auto fail = [&](int error) {
    throw Error(fileMessage(msg::kCannotReplace, target, reasonOf(error)));
  };

  struct stat old = model;
  if ((followLink ? ::stat : ::lstat)(file.c_str(), &old) != 0) {
    if (errno != ENOENT) fail(errno);
    old = model;
  } else if (S_ISDIR(old.st_mode)) {
    throw Error(fileMessage(msg::kCannotReplace, target, msg::kIsFolder));
  } else if (!S_ISREG(old.st_mode)) {
    // A device or a pipe is never renamed over.
    throw Error(fileMessage(msg::kCannotReplace, target, msg::kNotPlainFile));
  }

  const std::filesystem::path folder = folderOf(file);
  std::string pattern = (folder / (copyPrefix(file) + "XXXXXX")).string();
  fileStep("create");
  Fd copy(::mkostemp(pattern.data(), O_CLOEXEC));
  if (copy.get() < 0) fail(errno);
  TemporaryFile temporary(pattern);

  write(copy.get());
  // Keep the owner where we may (running as root), then the permission bits.
  struct stat made;
  if (::fstat(copy.get(), &made) != 0) fail(errno);
  if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
      ::fchown(copy.get(), old.st_uid, old.st_gid) != 0 && errno != EPERM) {
    fail(errno);
  }
  if (::fchmod(copy.get(), old.st_mode & 07777) != 0) fail(errno);
  syncFile(copy.get(), target);
  if (ready && !ready(copy.get())) return false;
  if (copy.close() != 0) fail(errno);

  if (seams::beforeReplaceRename) seams::beforeReplaceRename();

  fileStep("rename");
  if (::rename(temporary.path().c_str(), file.c_str()) != 0) fail(errno);
  temporary.release();

  // Make the rename itself durable. A folder that cannot be opened for it, or a file system
  // that cannot sync a folder (EINVAL), leaves it to the system; a failing disk is reported.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) {
    fileStep("fsync");
    if (::fsync(dir.get()) != 0 && errno != EINVAL) fail(errno);
  }
  return true;
}

// Copies the rest of the file source into fd, naming target on a failure to write.
std::function<void(int fd)> copyOf(int source, const std::filesystem::path& scratch,
                                   const std::filesystem::path& target) {
  return [=](int fd) {
    std::string block(kBlockSize, '\0');
    for (;;) {
      const std::size_t got = readSome(source, block.data(), block.size(), scratch);
      if (got == 0) break;
      writeAll(fd, std::string_view(block).substr(0, got), target, msg::kCannotReplace);
    }
  };
}

// What reaches a file that has lost its name (a replacement took it), from where fd stands: only
// a program that opened it before can still write to it, so this waits (a moment at most) until
// nobody holds it open for writing. The system tells that by granting a read lease, which is given
// back at once; a program that opens the file meanwhile waits for that, and the signal that the
// lease holder gets then is SIGURG, which is ignored (SIGIO would end the process). Where no lease
// is to be had (a file system without them, a file of another user), it is read as it stands.
std::string writtenLate(int fd, const std::filesystem::path& target) {
  constexpr auto kWaitForWriters = std::chrono::milliseconds(200);
  const auto deadline = std::chrono::steady_clock::now() + kWaitForWriters;
  std::string late;
  for (;;) {
    const bool leased = ::fcntl(fd, F_SETSIG, SIGURG) == 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    const bool writing = !leased && errno == EAGAIN;  // someone holds it open for writing
    late += readRest(fd, target);
    const bool opening = leased && ::fcntl(fd, F_GETLEASE) != F_RDLCK;  // someone waits to write
    if (leased) ::fcntl(fd, F_SETLEASE, F_UNLCK);
    if (!(writing || opening) || std::chrono::steady_clock::now() >= deadline) return late;
    // Looked at again soon: from the writer's close until the late lines follow the new content,
    // a next line that the writer puts into the new file would come before them.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

// The permission bits and owner that a new target takes: those of the scratch file.
struct stat modelOf(int source, const std::filesystem::path& target) {
  struct stat model;
  if (::fstat(source, &model) != 0) {
    throw Error(fileMessage(msg::kCannotReplace, target, reasonOf(errno)));
  }
  return model;
}

// What a file holds beyond before, read from where fd stands; none when it does not begin with
// before. Read block by block: before itself is not copied.
std::optional<std::string> appendedTo(int fd, std::string_view before,
                                      const std::filesystem::path& file) {
  std::string block(std::min(before.size() + 1, kBlockSize), '\0');
  std::size_t had = 0;
  std::string appended;
  for (;;) {
    const std::size_t got = readSome(fd, block.data(), block.size(), file);
    if (got == 0) break;
    const std::size_t compared = std::min(got, before.size() - had);
    if (before.compare(had, compared, block.data(), compared) != 0) return std::nullopt;
    had += compared;
    appended.append(block, compared, got - compared);
  }
  if (had < before.size()) return std::nullopt;
  return appended;
}

}  // namespace

void replaceFromScratch(const std::filesystem::path& scratch, const std::filesystem::path& target) {
  Fd source(openForReading(scratch, false));
  replaceAtomically(target, modelOf(source.get(), target), copyOf(source.get(), scratch, target));
}

bool replaceUnlessRewritten(const std::filesystem::path& scratch,
                            const std::filesystem::path& target, std::string_view before) {
  Fd source(openForReading(scratch, false));
  std::optional<Fd> old;  // the target as compared, open until its appended lines are carried
  const bool replaced = replaceAtomically(
      target, modelOf(source.get(), target), copyOf(source.get(), scratch, target), [&](int copy) {
        old.emplace(openForReading(target));
        const std::optional<std::string> appended = appendedTo(old->get(), before, target);
        if (!appended) return false;
        if (!appended->empty()) {
          writeAll(copy, *appended, target, msg::kCannotReplace);
          syncFile(copy, target);
        }
        return true;
      });
  if (!replaced) return false;
  // Lines that reach the old file after it was compared are lost to the mail client unless they
  // follow the new content.
  const std::string late = writtenLate(old->get(), target);
  if (!late.empty()) {
    Fd fd(::open(target.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) throw Error(fileMessage(msg::kCannotReplace, target, reasonOf(errno)));
    writeAll(fd.get(), late, target, msg::kCannotReplace);
    syncFile(fd.get(), target);
  }
  return true;
}

void removeLeftoverCopies(const std::vector<std::filesystem::path>& targets) {
  // The names that copies of the targets begin with, by folder: each folder is listed once, and
  // only by its names (an inbox folder holds a file per mail).
  std::vector<std::pair<std::filesystem::path, std::vector<std::string>>> folders;
  for (const std::filesystem::path& target : targets) {
    std::filesystem::path file;
    try {
      file = replacedFile(target);
    } catch (const Error&) {
      continue;  // a link that leads nowhere: nothing was ever replaced through it
    }
    const std::filesystem::path folder = folderOf(file);
    auto same = [&](const auto& entry) { return entry.first == folder; };
    auto found = std::find_if(folders.begin(), folders.end(), same);
    if (found == folders.end()) found = folders.insert(folders.end(), {folder, {}});
    found->second.push_back(copyPrefix(file));
  }
  for (const auto& [folder, prefixes] : folders) {
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) continue;  // what cannot be looked at now is looked at another time
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      for (const std::string& prefix : prefixes) {
        const bool isCopy = name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
                            std::all_of(name.begin() + prefix.size(), name.end(),
                                        [](unsigned char c) { return std::isalnum(c) != 0; });
        // One that cannot go now goes another time.
        if (isCopy) ::unlinkat(::dirfd(listing), entry->d_name, 0);
      }
    }
    ::closedir(listing);
  }
}

void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
  writeFileAtomically(target, [&](const ByteSink& sink) { sink(bytes); });
}

void writeFileAtomically(const std::filesystem::path& target,
                         const std::function<void(const ByteSink& sink)>& produce) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat model {};
  model.st_mode = S_IFREG | (0666 & ~mask);
  model.st_uid = ::geteuid();
  model.st_gid = ::getegid();
  replaceAtomically(
      target, model,
      [&](int fd) {
        produce([&](std::string_view bytes) { writeAll(fd, bytes, target, msg::kCannotReplace); });
      },
      {}, false);
}

}  // namespace noctaris
