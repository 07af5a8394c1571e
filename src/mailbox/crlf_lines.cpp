/*
 * Reads the lines of a file, or of content already in memory, and writes lines back to a file.
 * LineReader keeps the bytes read so far in buffer_, with pos_ marking where the unconsumed part
 * begins. next() asks findLineEnd for the next terminator and calls fill() block by block until
 * one is found or the file ends, then keeps the terminator for lineEnd(). LineWriter gathers lines
 * in pending_ and writes them out once a block's worth has collected. close() must be called to
 * write the rest and to learn of a failure, since the destructor reports none.
 */
#include "mailbox/crlf_lines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "common/error.h"
#include "common/messages.h"
#include "files/descriptors.h"

namespace noctaris {

// ---------------------------------------------------------------------------------------------
// LineReader

LineReader::LineReader(const std::filesystem::path& file)
    : path_(file), fd_(openForReading(file)) {}

// With eof_ already true and no descriptor, fill() never reads, so the given content is the whole
// file.
LineReader::LineReader(std::string content, const std::filesystem::path& file)
    : path_(file), buffer_(std::move(content)), eof_(true) {}

LineReader::~LineReader() {
  close();
}

void LineReader::close() {
  fd_.reset();  // nothing to report for a file that was only read
  buffer_.clear();
  pos_ = 0;
  eof_ = true;
}

bool LineReader::fill() {
  if (eof_ || !fd_) return false;
  // Consumed bytes are dropped before the buffer grows, so it holds at most the unfinished line
  // plus one block.
  buffer_.erase(0, pos_);
  pos_ = 0;
  const std::size_t had = buffer_.size();
  buffer_.resize(had + kFileBlockSize);
  std::size_t got;
  try {
    got = readSome(fd_.get(), buffer_.data() + had, kFileBlockSize, path_);
  } catch (...) {
    // The room reserved for the read is given back, so its zero bytes are never taken as content;
    // the unconsumed bytes stay.
    buffer_.resize(had);
    throw;
  }
  buffer_.resize(had + got);
  // Only the newly read bytes go to the mark, so each byte of the file is added once and in order.
  if (mark_) mark_->add(std::string_view(buffer_).substr(had, got));
  if (got == 0) eof_ = true;
  return got != 0;
}

bool LineReader::next(Cp932Text& line) {
  std::size_t scanned = 0;
  for (;;) {
    // eof_ tells findLineEnd whether more bytes may still come after the buffer's end.
    if (const std::optional<LineEnd> end = findLineEnd(buffer_, pos_, scanned, eof_)) {
      line = Cp932Text::fromBytes(std::string_view(buffer_).substr(pos_, end->end - pos_));
      // The terminator is the bytes between end and next; for "ab\r\n", line is "ab", lineEnd_ is
      // "\r\n", and pos_ moves on by 4.
      lineEnd_.assign(buffer_, end->end, end->next - end->end);
      pos_ = end->next;
      return true;
    }
    if (eof_) return false;
    // The result is not needed: at the end fill() sets eof_, which the next round sees.
    fill();
  }
}

namespace {

std::vector<Cp932Text> linesOf(LineReader& reader) {
  std::vector<Cp932Text> lines;
  Cp932Text line;
  while (reader.next(line)) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

std::vector<Cp932Text> readLines(const std::filesystem::path& file) {
  LineReader reader(file);
  return linesOf(reader);
}

std::vector<Cp932Text> readLines(std::string content, const std::filesystem::path& file) {
  LineReader reader(std::move(content), file);
  return linesOf(reader);
}

// ---------------------------------------------------------------------------------------------
// LineWriter

LineWriter::LineWriter(const std::filesystem::path& file) : path_(file) {
  Fd fd = openForWriting(file);
  auto fail = [&](std::string_view reason) {
    throw Error(fileMessage(msg::kCannotOpen, file, reason));
  };
  struct stat st;
  // The file is checked only after opening, and it is emptied only once it is known to be a plain
  // file.
  if (::fstat(fd.get(), &st) != 0) fail(reasonOf(errno));
  if (!S_ISREG(st.st_mode)) fail(msg::kNotPlainFile);
  if (::ftruncate(fd.get(), 0) != 0) fail(reasonOf(errno));
  // fd_ is set only when every check has passed.
  fd_ = std::move(fd);
}

LineWriter::~LineWriter() {
  if (!fd_) return;
  // close() was not reached (a failure on the way): keep what can be kept, report nothing.
  try {
    flush();
  } catch (const Error&) {
  }
}

void LineWriter::write(const Cp932Text& line, std::string_view end) {
  write(line.bytes(), end);
}

void LineWriter::write(std::string_view bytes, std::string_view end) {
  if (!fd_) throw Error(fileMessage(msg::kCannotWrite, path_, msg::kClosed));
  // After writeUnfinished("ab"), write("cd") gives "ab", kLineEnd, "cd", kLineEnd.
  if (unfinished_) pending_ += kLineEnd;  // never joined to the line before
  pending_ += bytes;
  pending_ += end;
  unfinished_ = end.empty();
  if (pending_.size() >= kFileBlockSize) flush();
}

void LineWriter::flush() {
  // Emptied whatever happens, and its memory kept for the lines to come.
  struct Clear {
    std::string& pending;
    ~Clear() { pending.clear(); }
  } clear{pending_};
  // If writeAll throws, Clear still empties pending_, so the same bytes are never written twice.
  writeAll(fd_.get(), pending_, path_);
}

void LineWriter::close() {
  if (!fd_) return;
  // With fd_ moved out, a later write() fails with kClosed, and the destructor and a second
  // close() do nothing.
  Fd fd = std::move(fd_);  // closed whatever happens below
  try {
    writeAll(fd.get(), pending_, path_);
  } catch (...) {
    pending_.clear();
    throw;
  }
  pending_.clear();
  // A write deferred by the system may fail only at close, so that failure is reported; EINTR is
  // not.
  if (fd.close() != 0 && errno != EINTR) {
    const int error = errno;
    throw Error::ofSystem(fileMessage(msg::kCannotWrite, path_, reasonOf(error)), error);
  }
}

void writeLines(const std::filesystem::path& file, const std::vector<Cp932Text>& lines) {
  LineWriter writer(file);
  for (const Cp932Text& line : lines) writer.write(line);
  writer.close();
}

}  // namespace noctaris
