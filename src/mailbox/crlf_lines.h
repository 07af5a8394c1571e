#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_ends.h"
#include "files/content_mark.h"
#include "files/descriptors.h"
#include "mailbox/cp932_text.h"

// The lines of the mail client's files: read by the line rule, written back each with its own
// line end (a new line with CR LF).
namespace noctaris {

// Reads a file line by line, by the line rule (common/line_ends.h). Only as much of the file is
// read as is asked for.
// Only plain files are read, and opening one never waits: it fails with an Error of kind
// FileNotFound when the file is missing from a folder that exists, NotPlainFile for a folder, a
// pipe or a device, and Failure otherwise; every message names the file.
class LineReader {
 public:
  explicit LineReader(const std::filesystem::path& file);
  // Reads the lines of a file's content already in memory, by the same rules.
  LineReader(std::string content, const std::filesystem::path& file);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line, or false at the end of the file.
  bool next(Cp932Text& line);
  // The terminator of the line that next() returned last: CR LF, CR or LF; empty for an
  // unfinished last line.
  const std::string& lineEnd() const { return lineEnd_; }
  void close();
  // Adds every byte read from the file from now on to mark (call it before the first line).
  void markInto(ContentMark& mark) { mark_ = &mark; }

 private:
  // Reads the next block into buffer_, dropping what has been consumed; false at the end.
  bool fill();

  std::filesystem::path path_;
  Fd fd_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  std::string lineEnd_;
  ContentMark* mark_ = nullptr;
};

std::vector<Cp932Text> readLines(const std::filesystem::path& file);
std::vector<Cp932Text> readLines(std::string content, const std::filesystem::path& file);

// Writes a file line by line, each line followed by its terminator (CR LF unless told). A line
// written after one without a terminator is put on a line of its own. The file is created or
// emptied; a link in its place is replaced by a plain file, never written through, and anything
// else that is no plain file (a pipe, a device, a folder) is refused.
class LineWriter {
 public:
  explicit LineWriter(const std::filesystem::path& file);
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  void write(const Cp932Text& line, std::string_view end = kLineEnd);
  void write(std::string_view bytes, std::string_view end = kLineEnd);
  // Writes an unfinished last line as it stands, without a terminator; nothing for an empty one.
  void writeUnfinished(std::string_view bytes) {
    if (!bytes.empty()) write(bytes, {});
  }
  // Flushes and closes; a failure to write is reported here at the latest.
  void close();

 private:
  void flush();

  std::filesystem::path path_;
  Fd fd_;
  std::string pending_;
  bool unfinished_ = false;  // the last line written has no terminator
};

void writeLines(const std::filesystem::path& file, const std::vector<Cp932Text>& lines);

}  // namespace noctaris
