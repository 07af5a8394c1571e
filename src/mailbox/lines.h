#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailbox/ansi_text.h"

namespace noctaris {

// What a run read of a file: how many bytes, and a hash of them, so that the file can be told to
// begin with those bytes later without keeping them. Bytes are added in pieces of any size.
class ContentMark {
 public:
  static ContentMark of(std::string_view bytes);
  void add(std::string_view bytes);
  std::uint64_t length() const { return length_; }
  std::uint64_t hash() const;
  // The same length and hash.
  bool operator==(const ContentMark& other) const {
    return length_ == other.length_ && hash() == other.hash();
  }
  // A mark read back from its length and hash.
  static ContentMark read(std::uint64_t length, std::uint64_t hash);

 private:
  std::uint64_t length_ = 0;
  std::uint64_t state_ = 0x6a09e667f3bcc908ULL;
  std::uint64_t pending_ = 0;  // the bytes of an unfinished word, low bytes first
  std::optional<std::uint64_t> readHash_;
};

// Reads a file line by line: a carriage return ends a line, and a line feed right after it
// belongs to that terminator; a lone line feed is an ordinary character. The last line needs no
// terminator and an empty file has no lines. Only as much of the file is read as is asked for.
// Only plain files are read, and opening one never waits: it fails with FileNotFound when the
// file is missing from a folder that exists, with NotPlainFile for a folder, a pipe or a device,
// and with Error otherwise; every message names the file.
class LineReader {
 public:
  explicit LineReader(const std::filesystem::path& file);
  // Reads the lines of a file's content already in memory, by the same rules.
  LineReader(std::string content, const std::filesystem::path& file);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line, or false at the end of the file.
  bool next(AnsiText& line);
  void close();
  // Adds every byte read from the file from now on to mark (call it before the first line).
  void markInto(ContentMark& mark) { mark_ = &mark; }

 private:
  // Reads the next block into buffer_, dropping what has been consumed; false at the end.
  bool fill();

  std::filesystem::path path_;
  int fd_ = -1;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  ContentMark* mark_ = nullptr;
};

// A folder held open, so that the files in it are opened by their names alone: no path is
// looked up again for each of them. Throws Error, naming the folder, when it cannot be opened.
class OpenFolder {
 public:
  explicit OpenFolder(const std::filesystem::path& folder);
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }

 private:
  std::filesystem::path path_;
  int fd_;
};

// A plain file open for reading, opened as a LineReader opens one, by its path or by its name in
// an open folder; failures name the file by its path.
class InputFile {
 public:
  explicit InputFile(const std::filesystem::path& file);
  InputFile(const OpenFolder& folder, const std::string& name);
  ~InputFile();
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
  int fd_ = -1;
  std::size_t size_ = 0;
};

std::vector<AnsiText> readLines(const std::filesystem::path& file);
std::vector<AnsiText> readLines(std::string content, const std::filesystem::path& file);

// The whole content of a file, in bytes; fails as a LineReader's opening does.
std::string readFileBytes(const std::filesystem::path& file);

// A buffer of size bytes (zeros) whose memory is made present in one call: a large buffer
// touched page by page costs a fault for every page.
std::string presentBuffer(std::size_t size);

// True when the file holds exactly bytes; fails as a LineReader's opening does.
bool fileHolds(const std::filesystem::path& file, std::string_view bytes);

// Where the lines of content lie, as a LineReader reads them: [begin, end) of each, without its
// terminator.
struct LineRange {
  std::size_t begin;
  std::size_t end;
};
std::vector<LineRange> lineRanges(std::string_view content);

// Writes a file line by line, each line followed by CR LF. The file is created or emptied; a
// link in its place is replaced by a plain file, never written through, and anything else that
// is no plain file (a pipe, a device, a folder) is refused.
class LineWriter {
 public:
  explicit LineWriter(const std::filesystem::path& file);
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  void write(const AnsiText& line);
  void write(std::string_view bytes);
  // Flushes and closes; a failure to write is reported here at the latest.
  void close();

 private:
  void flush();

  std::filesystem::path path_;
  int fd_ = -1;
  std::string pending_;
};

void writeLines(const std::filesystem::path& file, const std::vector<AnsiText>& lines);

// Replaces target by the content of scratch, atomically: the content is copied to a temporary
// file in target's folder, flushed to disk, given target's permission bits and renamed over
// target. A failure leaves target whole (old) and no temporary file behind. The scratch file
// stays as it is; one that is a link is refused.
void replaceFromScratch(const std::filesystem::path& scratch, const std::filesystem::path& target);

// Replaces target by the content of scratch as replaceFromScratch does, provided that target
// still begins with before, the bytes the run read from it. The mail client takes no lock of ours:
// what it has appended to target since is carried over to the end of the new content. A program
// that opened target before the rename may still write to the old file: that file keeps a hidden
// name beside target (".ENTRY.LST.superseded-…", which records what this run read of it and what
// it wrote in its place) until nobody holds it open for writing any more; then the lines written
// to it late are carried into target right after the content this run wrote. That happens at
// once when the writer is done within a moment, else in a later run (settleReplacedFiles).
// False, with target untouched, when target has changed in any other way.
bool replaceUnlessRewritten(const std::filesystem::path& scratch,
                            const std::filesystem::path& target, std::string_view before);
bool replaceUnlessRewritten(const std::filesystem::path& scratch,
                            const std::filesystem::path& target, const ContentMark& before);

// Tells whether a line of a superseded file stands in the mailbox now, in any form (moved or
// returned): such a line is not carried again. Made only when it is needed.
using StandingLines = std::function<std::function<bool(std::string_view line)>()>;
struct ReplacedFile {
  std::filesystem::path target;
  StandingLines standing;
};

// Finishes what replacements of the files left behind, listing each folder once: removes the
// temporary copies of replacements stopped midway (the process killed, the machine down), and
// settles every superseded file that nobody holds open for writing any more: its late lines are
// carried into the target in their place, then its hidden name goes. One whose old content was
// rewritten has each of its lines carried that does not stand in the mailbox now. What cannot be
// done now is left for another time. Only a run that holds the lock of every writer of the files
// may call it: another one's copy in the making would go as well.
void settleReplacedFiles(const std::vector<ReplacedFile>& files);

// Gives target (a new file, or an existing plain file) the content bytes, atomically in the same
// way. A new file gets the permission bits that the user's umask allows. A link at target is
// never followed: it is refused as no plain file, or replaced when it comes meanwhile.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);
// The same, with the bytes that produce hands to its sink piece by piece.
using ByteSink = std::function<void(std::string_view bytes)>;
void writeFileAtomically(const std::filesystem::path& target,
                         const std::function<void(const ByteSink& sink)>& produce);

// Test seams. (Not "testing": that would hide GoogleTest's ::testing inside namespace noctaris.)
namespace seams {
// Called when a replacement's temporary copy is complete, just before it is renamed over the
// target. Tests set it to throw, as a crash or a full disk would strike there.
extern std::function<void()> beforeReplaceRename;
// Called before every step of this file layer that changes the disk, with its name: "create" (a
// file opened for writing, a temporary copy made), "write", "fsync", "rename", "link" (a replaced
// file given its hidden name) and "unlink" (a settled hidden name removed). Tests set it to
// throw Error, as a failing disk would fail that step, or to stop the process there.
extern std::function<void(std::string_view step)> beforeFileStep;
}  // namespace seams

}  // namespace noctaris
