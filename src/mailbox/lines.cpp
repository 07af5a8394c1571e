#include "mailbox/lines.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
// ContentMark

namespace {

constexpr std::uint64_t kMixIn = 0x9e3779b97f4a7c15ULL;
constexpr std::uint64_t kMixOut = 0xbf58476d1ce4e5b9ULL;

// One word into the state: fast, and every bit of the word reaches every bit of the hash.
std::uint64_t mixWord(std::uint64_t state, std::uint64_t word) {
  return std::rotl(state ^ (word * kMixIn), 27) * kMixOut;
}

}  // namespace

ContentMark ContentMark::of(std::string_view bytes) {
  ContentMark mark;
  mark.add(bytes);
  return mark;
}

ContentMark ContentMark::read(std::uint64_t length, std::uint64_t hash) {
  ContentMark mark;
  mark.length_ = length;
  mark.readHash_ = hash;
  return mark;
}

void ContentMark::add(std::string_view bytes) {
  auto addByte = [&](unsigned char byte) {
    pending_ |= static_cast<std::uint64_t>(byte) << (8 * (length_ % 8));
    if (++length_ % 8 == 0) {
      state_ = mixWord(state_, pending_);
      pending_ = 0;
    }
  };
  std::size_t i = 0;
  for (; i < bytes.size() && length_ % 8 != 0; ++i) addByte(static_cast<unsigned char>(bytes[i]));
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    state_ = mixWord(state_, word);
    length_ += 8;
  }
  for (; i < bytes.size(); ++i) addByte(static_cast<unsigned char>(bytes[i]));
}

std::uint64_t ContentMark::hash() const {
  if (readHash_) return *readHash_;
  std::uint64_t h = mixWord(state_, pending_ ^ kMixOut) ^ length_;
  h = (h ^ (h >> 30)) * kMixOut;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
  return h ^ (h >> 31);
}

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
  if (mark_) mark_->add(std::string_view(buffer_).substr(had, got));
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

using Producer = std::function<void(const ByteSink& sink)>;
// Called with the flushed copy, the sink that adds to it, and the mark of what it holds.
using ReadyCheck = std::function<bool(int fd, const ByteSink& sink, const ContentMark& written)>;

// Gives target the content that write() hands to its sink, put into a temporary file in its
// folder: flushed to disk, given the permission bits (and, where we may, the owner) of the target
// or, for a new target, of model, then renamed over the target. On any failure the temporary file
// goes and the target stays as it was. ready, when given, is called with the flushed copy just
// before the rename: it may add to the copy (flushing it again), or return false to leave target
// as it is. Without followLink a link at target is refused; one put there later is replaced by
// the rename.
bool replaceAtomically(const std::filesystem::path& target, const struct stat& model,
                       const Producer& write, const ReadyCheck& ready = {},
                       bool followLink = true) {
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

  ContentMark written;
  const ByteSink sink = [&](std::string_view bytes) {
    writeAll(copy.get(), bytes, target, msg::kCannotReplace);
    written.add(bytes);
  };
  write(sink);
  // Keep the owner where we may (running as root), then the permission bits.
  struct stat made;
  if (::fstat(copy.get(), &made) != 0) fail(errno);
  if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
      ::fchown(copy.get(), old.st_uid, old.st_gid) != 0 && errno != EPERM) {
    fail(errno);
  }
  if (::fchmod(copy.get(), old.st_mode & 07777) != 0) fail(errno);
  syncFile(copy.get(), target);
  if (ready && !ready(copy.get(), sink, written)) return false;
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

// Copies the rest of the file source to sink.
Producer copyOf(int source, const std::filesystem::path& scratch) {
  return [=](const ByteSink& sink) {
    std::string block(kBlockSize, '\0');
    for (;;) {
      const std::size_t got = readSome(source, block.data(), block.size(), scratch);
      if (got == 0) break;
      sink(std::string_view(block).substr(0, got));
    }
  };
}

// The permission bits and owner that a new target takes: those of the scratch file.
struct stat modelOf(int source, const std::filesystem::path& target) {
  struct stat model;
  if (::fstat(source, &model) != 0) {
    throw Error(fileMessage(msg::kCannotReplace, target, reasonOf(errno)));
  }
  return model;
}

// Reads the first mark.length() bytes of a file from where fd stands and tells whether they are
// the bytes of mark; fd then stands right after them.
bool beginsWith(int fd, const ContentMark& mark, const std::filesystem::path& file) {
  std::string block(static_cast<std::size_t>(std::min<std::uint64_t>(mark.length(), kBlockSize)),
                    '\0');
  ContentMark read;
  while (read.length() < mark.length()) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(block.size(), mark.length() - read.length()));
    const std::size_t got = readSome(fd, block.data(), want, file);
    if (got == 0) return false;
    read.add(std::string_view(block).substr(0, got));
  }
  return read == mark;
}

bool fileBeginsWith(const std::filesystem::path& file, const ContentMark& mark) {
  Fd fd(openForReading(file));
  return beginsWith(fd.get(), mark, file);
}

// True when a line ends at the end of bytes.
bool endsLine(std::string_view bytes) {
  return bytes.ends_with('\r') || bytes.ends_with("\r\n");
}

// A file that a replacement took the name of, under its hidden name: "." + the target's name +
// ".superseded-" and five hex numbers: when it was replaced, then the length and hash of what the
// replacing run read of it, and of what that run wrote in its place.
struct Superseded {
  std::string name;  // in the target's folder; empty when it has none
  std::uint64_t since = 0;
  ContentMark read;
  ContentMark written;
};

std::string supersededPrefix(const std::filesystem::path& file) {
  return copyPrefix(file) + "superseded-";
}

std::string supersededName(const std::filesystem::path& file, const Superseded& superseded) {
  std::string name = supersededPrefix(file);
  const char* separator = "";
  for (const std::uint64_t number :
       {superseded.since, superseded.read.length(), superseded.read.hash(),
        superseded.written.length(), superseded.written.hash()}) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, number, 16).ptr;
    name.append(separator).append(digits, end);
    separator = "-";
  }
  return name;
}

std::optional<Superseded> parseSuperseded(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  std::uint64_t numbers[5];
  std::string_view rest = name.substr(prefix.size());
  for (std::size_t i = 0; i < 5; ++i) {
    const std::size_t end = i < 4 ? rest.find('-') : rest.size();
    if (end == std::string_view::npos || end == 0 || end > 16) return std::nullopt;
    const auto [stop, error] = std::from_chars(rest.data(), rest.data() + end, numbers[i], 16);
    if (error != std::errc() || stop != rest.data() + end) return std::nullopt;
    rest.remove_prefix(i < 4 ? end + 1 : end);
  }
  return Superseded{std::string(name), numbers[0], ContentMark::read(numbers[1], numbers[2]),
                    ContentMark::read(numbers[3], numbers[4])};
}

void removeHiddenName(const std::filesystem::path& file) {
  fileStep("unlink");
  ::unlink(file.c_str());  // one that cannot go now is settled again, and goes, another time
}

// Whether a program holds a file open for writing, told by a read lease that the system grants
// only when nobody does, and that is given back at once: a program that opens the file meanwhile
// waits for that, and the signal that the lease holder gets then is SIGURG, which is ignored
// (SIGIO would end the process). Unknown where no lease is to be had (a file system without them,
// a file of another user).
enum class Writers { None, Some, Unknown };
Writers writersOf(int fd) {
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return Writers::Unknown;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
    return errno == EAGAIN ? Writers::Some : Writers::Unknown;
  }
  const bool opening = ::fcntl(fd, F_GETLEASE) != F_RDLCK;  // someone waits to write
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  return opening ? Writers::Some : Writers::None;
}

// Gives file, about to be replaced and open as old, its hidden name. None when the file system
// makes no second name; false when file is no longer the file that old is (rewritten by a rename).
std::optional<std::filesystem::path> giveHiddenName(const std::filesystem::path& file, int old,
                                                    Superseded& superseded, bool& same) {
  fileStep("link");
  same = true;
  const std::filesystem::path folder = folderOf(file);
  superseded.since =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  for (int tries = 0; tries < 64; ++tries, ++superseded.since) {
    superseded.name = supersededName(file, superseded);
    const std::filesystem::path hidden = folder / superseded.name;
    if (::link(file.c_str(), hidden.c_str()) != 0) {
      if (errno == EEXIST) continue;
      break;
    }
    struct stat linked, opened;
    if (::stat(hidden.c_str(), &linked) != 0 || ::fstat(old, &opened) != 0 ||
        linked.st_dev != opened.st_dev || linked.st_ino != opened.st_ino) {
      ::unlink(hidden.c_str());
      same = false;
      return std::nullopt;
    }
    return hidden;
  }
  superseded.name.clear();
  return std::nullopt;
}

// A hidden name that goes again unless the replacement that made it took place.
class HiddenName {
 public:
  explicit HiddenName(std::filesystem::path path) : path_(std::move(path)) {}
  ~HiddenName() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  HiddenName(const HiddenName&) = delete;
  HiddenName& operator=(const HiddenName&) = delete;
  void keep() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

// What a superseded file holds beyond what the replacing run read of it; headMatches is false
// when it no longer begins with those bytes (the writer rewrote it).
struct LateBytes {
  bool headMatches;
  std::string rest;
};

LateBytes lateBytesOf(int fd, const Superseded& superseded, const std::filesystem::path& file) {
  if (!beginsWith(fd, superseded.read, file)) return {false, {}};
  return {true, readRest(fd, file)};
}

bool replaceKeepingLateLines(const std::filesystem::path& target, const struct stat& model,
                             const Producer& write, const ContentMark& before);

// Puts bytes into target right after its first `at` bytes, or at its end when at is none, as a
// replacement like any other. Lines (whole ones) are kept apart from those around them; late
// bytes continue the content before them as they did in the superseded file. False when the mail
// client kept rewriting target.
bool insertInto(const std::filesystem::path& target, std::optional<std::uint64_t> at,
                std::string_view bytes, bool lines) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    Fd source(openForReading(target));
    const struct stat model = modelOf(source.get(), target);
    ContentMark before;
    const Producer write = [&](const ByteSink& sink) {
      std::string block(kBlockSize, '\0');
      std::string tail = "\r";  // the last bytes copied
      // The bytes before the place, then those after it, noted as read.
      auto copy = [&](std::uint64_t most) {
        std::size_t got = 0;
        while (most > 0) {
          const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), most));
          got = readSome(source.get(), block.data(), want, target);
          if (got == 0) break;
          const std::string_view piece = std::string_view(block).substr(0, got);
          before.add(piece);
          sink(piece);
          tail += piece.substr(piece.size() - std::min<std::size_t>(piece.size(), 2));
          tail.erase(0, tail.size() - std::min<std::size_t>(tail.size(), 2));
          most -= got;
        }
      };
      copy(at.value_or(UINT64_MAX));
      if (lines && !endsLine(tail)) sink("\r\n");
      sink(bytes);
      const std::size_t got = readSome(source.get(), block.data(), block.size(), target);
      if (got == 0) return;
      if (!endsLine(bytes)) sink("\r\n");
      const std::string_view piece = std::string_view(block).substr(0, got);
      before.add(piece);
      sink(piece);
      copy(UINT64_MAX);
    };
    if (replaceKeepingLateLines(target, model, write, before)) return true;
  }
  return false;
}

// Carries what reached a superseded file late into target; true when that is done (or was done
// before), so that its hidden name may go. The late bytes go right after the content that the
// replacing run wrote, where target still begins with it; a line that stands there already was
// carried before. A file that no longer begins with what the run read, or whose run's content is
// gone from target, has each of its lines carried that does not stand in the mailbox, which only
// standing can tell: without it, false.
bool carryLate(const std::filesystem::path& target, int fd, const Superseded& superseded,
               const LateBytes& late, const StandingLines& standing) {
  if (late.headMatches && late.rest.empty()) return true;
  const bool inPlace = fileBeginsWith(target, superseded.written);
  const std::uint64_t at = superseded.written.length();
  if (late.headMatches && inPlace) {
    Fd now(openForReading(target));
    std::string there(late.rest.size(), '\0');
    if (::lseek(now.get(), static_cast<off_t>(at), SEEK_SET) >= 0) {
      std::size_t had = 0;
      while (had < there.size()) {
        const std::size_t got = readSome(now.get(), there.data() + had, there.size() - had, target);
        if (got == 0) break;
        had += got;
      }
      if (had == there.size() && there == late.rest) return true;
    }
    return insertInto(target, at, late.rest, false);
  }
  if (!standing) return false;
  std::string whole;
  if (!late.headMatches) {
    if (::lseek(fd, 0, SEEK_SET) < 0) return false;
    whole = readRest(fd, target);
  }
  const std::string& content = late.headMatches ? late.rest : whole;
  const std::function<bool(std::string_view)> stands = standing();
  std::string missing;
  for (const LineRange& line : lineRanges(content)) {
    const std::string_view text =
        std::string_view(content).substr(line.begin, line.end - line.begin);
    if (!stands(text)) (missing += text) += "\r\n";
  }
  if (missing.empty()) return true;
  return insertInto(target, inPlace ? std::optional<std::uint64_t>(at) : std::nullopt, missing,
                    true);
}

// Right after a replacement: waits a moment at most while a program still holds the replaced file
// (open as fd, standing right after what the run read) open for writing, then carries what it
// wrote late and removes the hidden name. A file that is still held keeps its hidden name for a
// later run; one that has none is read as it stands, as where no lease is to be had.
void settleAtOnce(const std::filesystem::path& target, int fd, const Superseded& superseded,
                  const std::optional<std::filesystem::path>& hidden) {
  constexpr auto kWaitForWriters = std::chrono::milliseconds(200);
  const auto deadline = std::chrono::steady_clock::now() + kWaitForWriters;
  while (writersOf(fd) == Writers::Some) {
    if (std::chrono::steady_clock::now() >= deadline) {
      if (hidden) return;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  const LateBytes late{static_cast<std::uint64_t>(st.st_size) >= superseded.read.length(),
                       readRest(fd, target)};
  if (carryLate(target, fd, superseded, late, {}) && hidden) removeHiddenName(*hidden);
}

// Replaces target by what write() hands to its sink, as replaceUnlessRewritten does: false, target
// untouched, when target no longer begins with before.
bool replaceKeepingLateLines(const std::filesystem::path& target, const struct stat& model,
                             const Producer& write, const ContentMark& before) {
  const std::filesystem::path file = replacedFile(target);
  std::optional<Fd> old;  // the target as compared, open until its late lines are carried
  Superseded superseded;
  std::optional<std::filesystem::path> hidden;
  std::optional<HiddenName> unless;
  const bool replaced = replaceAtomically(
      target, model, write, [&](int copy, const ByteSink& sink, const ContentMark& written) {
        old.emplace(openForReading(target));
        if (!beginsWith(old->get(), before, target)) return false;
        // What the mail client appended since follows the new content.
        ContentMark read = before;
        std::string block(kBlockSize, '\0');
        bool appended = false;
        for (;;) {
          const std::size_t got = readSome(old->get(), block.data(), block.size(), target);
          if (got == 0) break;
          const std::string_view piece = std::string_view(block).substr(0, got);
          sink(piece);
          read.add(piece);
          appended = true;
        }
        if (appended) syncFile(copy, target);
        superseded.read = read;
        superseded.written = written;
        bool same = true;
        hidden = giveHiddenName(file, old->get(), superseded, same);
        if (hidden) unless.emplace(*hidden);
        return same;
      });
  if (!replaced) return false;
  if (unless) unless->keep();
  settleAtOnce(target, old->get(), superseded, hidden);
  return true;
}

// A superseded file found in a later run: settled when nobody holds it open for writing any more.
// A hidden name that is still the target's own was made by a run stopped before its rename.
void settleLater(const std::filesystem::path& folder, const std::filesystem::path& target,
                 const Superseded& superseded, const StandingLines& standing) {
  const std::filesystem::path hidden = folder / superseded.name;
  Fd fd(::open(hidden.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat mine, current;
  if (fd.get() < 0 || ::fstat(fd.get(), &mine) != 0 || !S_ISREG(mine.st_mode)) return;
  // Without its target it waits: the run that reads the target fails on its own.
  if (::stat(target.c_str(), &current) != 0) return;
  if (current.st_dev == mine.st_dev && current.st_ino == mine.st_ino) {
    removeHiddenName(hidden);
    return;
  }
  if (writersOf(fd.get()) == Writers::Some) return;
  const LateBytes late = lateBytesOf(fd.get(), superseded, hidden);
  if (carryLate(target, fd.get(), superseded, late, standing)) removeHiddenName(hidden);
}

}  // namespace

void replaceFromScratch(const std::filesystem::path& scratch, const std::filesystem::path& target) {
  Fd source(openForReading(scratch, false));
  replaceAtomically(target, modelOf(source.get(), target), copyOf(source.get(), scratch));
}

bool replaceUnlessRewritten(const std::filesystem::path& scratch,
                            const std::filesystem::path& target, const ContentMark& before) {
  Fd source(openForReading(scratch, false));
  return replaceKeepingLateLines(target, modelOf(source.get(), target),
                                 copyOf(source.get(), scratch), before);
}

bool replaceUnlessRewritten(const std::filesystem::path& scratch,
                            const std::filesystem::path& target, std::string_view before) {
  return replaceUnlessRewritten(scratch, target, ContentMark::of(before));
}

void settleReplacedFiles(const std::vector<ReplacedFile>& files) {
  // Each folder is listed once, and only by its names (an inbox folder holds a file per mail).
  struct Target {
    const ReplacedFile* file;
    std::filesystem::path path;  // a link followed
    std::string copies;          // what the names of its temporary copies begin with
    std::string superseded;      // and those of its superseded files
    std::vector<Superseded> found;
  };
  std::vector<std::pair<std::filesystem::path, std::vector<Target>>> folders;
  for (const ReplacedFile& file : files) {
    std::filesystem::path path;
    try {
      path = replacedFile(file.target);
    } catch (const Error&) {
      continue;  // a link that leads nowhere: nothing was ever replaced through it
    }
    const std::filesystem::path folder = folderOf(path);
    auto same = [&](const auto& entry) { return entry.first == folder; };
    auto found = std::find_if(folders.begin(), folders.end(), same);
    if (found == folders.end()) found = folders.insert(folders.end(), {folder, {}});
    found->second.push_back({&file, path, copyPrefix(path), supersededPrefix(path), {}});
  }
  for (auto& [folder, targets] : folders) {
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) continue;  // what cannot be looked at now is looked at another time
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      for (Target& target : targets) {
        const std::string& prefix = target.copies;
        const bool isCopy = name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
                            std::all_of(name.begin() + prefix.size(), name.end(),
                                        [](unsigned char c) { return std::isalnum(c) != 0; });
        // One that cannot go now goes another time.
        if (isCopy) ::unlinkat(::dirfd(listing), entry->d_name, 0);
        if (auto superseded = parseSuperseded(name, target.superseded)) {
          target.found.push_back(std::move(*superseded));
        }
      }
    }
    ::closedir(listing);
    for (Target& target : targets) {
      // In the order they were replaced, so that late lines keep the writers' order.
      std::sort(target.found.begin(), target.found.end(),
                [](const Superseded& a, const Superseded& b) { return a.since < b.since; });
      for (const Superseded& superseded : target.found) {
        settleLater(folder, target.path, superseded, target.file->standing);
      }
    }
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
  replaceAtomically(target, model, produce, {}, false);
}

}  // namespace noctaris
