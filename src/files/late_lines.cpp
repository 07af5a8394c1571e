#include "files/late_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "common/error.h"
#include "common/line_ends.h"
#include "common/messages.h"
#include "files/atomic_replace.h"
#include "files/descriptors.h"
#include "files/seams.h"

namespace noctaris {

namespace {

// How long a superseded file keeps its hidden name at least where no lease tells whether the mail
// client still writes to it.
constexpr std::chrono::seconds kBlindKeep{2};

// Reads the first mark.length() bytes of a file from where fd stands and tells whether they are
// the bytes of mark; fd then stands right after them.
bool beginsWith(int fd, const ContentMark& mark, const std::filesystem::path& file) {
  std::string block(
      static_cast<std::size_t>(std::min<std::uint64_t>(mark.length(), kFileBlockSize)), '\0');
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
  return bytes.ends_with('\r') || bytes.ends_with('\n');
}

// True when a line of bytes begins at at: a terminator ends right before it.
bool beginsLine(std::string_view bytes, std::size_t at) {
  return at == 0 || bytes[at - 1] == '\n' ||
         (bytes[at - 1] == '\r' && (at == bytes.size() || bytes[at] != '\n'));
}

// How much of bytes its whole lines take: a last line that the mail client may still be writing
// is left out, and so is a carriage return at the very end, which may yet get its line feed.
std::size_t wholeLinesOf(std::string_view bytes) {
  std::size_t end = bytes.size();
  if (end > 0 && bytes[end - 1] == '\r') --end;
  while (end > 0 && bytes[end - 1] != '\n' && bytes[end - 1] != '\r') --end;
  return end;
}

// What of late an earlier look carried into there already, in whole lines, and where it ends
// there: the first of late's lines found at a line's start in there, and as many as follow it in
// order. Lines of older generations carried before it are passed over. Nothing carried when its
// first line is not there.
struct Carried {
  std::size_t late = 0;
  std::size_t endsAt = 0;
};
Carried carriedIn(std::string_view late, std::string_view there) {
  for (std::size_t start = 0; start < there.size();) {
    std::size_t same = 0;
    while (same < late.size() && start + same < there.size() && late[same] == there[start + same]) {
      ++same;
    }
    while (!beginsLine(late, same)) --same;
    if (same > 0) return {same, start + same};
    std::size_t scanned = 0;
    const std::optional<LineEnd> end = findLineEnd(there, start, scanned, true);
    if (!end || !end->whole()) break;
    start = end->next;
  }
  return {};
}

// Up to size bytes of file from offset at.
std::string bytesAt(const std::filesystem::path& file, std::uint64_t at, std::size_t size) {
  Fd fd(openForReading(file));
  std::string bytes(size, '\0');
  std::size_t had = 0;
  if (::lseek(fd.get(), static_cast<off_t>(at), SEEK_SET) >= 0) {
    while (had < size) {
      const std::size_t got = readSome(fd.get(), bytes.data() + had, size - had, file);
      if (got == 0) break;
      had += got;
    }
  }
  bytes.resize(had);
  return bytes;
}

// The bytes of file from offset at to its end.
std::string bytesFrom(const std::filesystem::path& file, std::uint64_t at) {
  Fd fd(openForReading(file));
  if (::lseek(fd.get(), static_cast<off_t>(at), SEEK_SET) < 0) return {};
  return readRest(fd.get(), file);
}

bool replaceKeepingLateLines(const std::filesystem::path& target, const struct stat& model,
                             const Producer& write, const ContentMark& before);

// Replaces target, open as source, by what write hands to its sink (noting what it read of source
// in before), as a replacement like any other; tried again while the mail client keeps rewriting
// target. False when it kept doing so.
using Rewrite = std::function<void(int source, const ByteSink& sink, ContentMark& before)>;
bool rewrite(const std::filesystem::path& target, const Rewrite& write) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    Fd source(openForReading(target));
    const struct stat model = modelOf(source.get(), target);
    ContentMark before;
    const Producer produce = [&](const ByteSink& sink) { write(source.get(), sink, before); };
    if (replaceKeepingLateLines(target, model, produce, before)) return true;
  }
  return false;
}

// Puts bytes into target right after its first `at` bytes, or at its end when at is none, as a
// replacement like any other. Lines (whole ones) are kept apart from those around them; late
// bytes continue the content before them as they did in the superseded file. Where the bytes end
// in target (a line end added after them included); none when the mail client kept rewriting
// target.
std::optional<std::uint64_t> insertInto(const std::filesystem::path& target,
                                        std::optional<std::uint64_t> at, std::string_view bytes,
                                        bool lines) {
  std::uint64_t endsAt = 0;
  const bool done = rewrite(target, [&](int source, const ByteSink& sink, ContentMark& before) {
    std::string block(kFileBlockSize, '\0');
    std::string tail = "\r";  // the last bytes copied
    std::uint64_t written = 0;
    const ByteSink counted = [&](std::string_view piece) {
      written += piece.size();
      sink(piece);
    };
    // The bytes before the place, then those after it, noted as read.
    auto copy = [&](std::uint64_t most) {
      while (most > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), most));
        const std::size_t got = readSome(source, block.data(), want, target);
        if (got == 0) break;
        const std::string_view piece = std::string_view(block).substr(0, got);
        before.add(piece);
        counted(piece);
        tail += piece.substr(piece.size() - std::min<std::size_t>(piece.size(), 2));
        tail.erase(0, tail.size() - std::min<std::size_t>(tail.size(), 2));
        most -= got;
      }
    };
    copy(at.value_or(UINT64_MAX));
    if (lines && !endsLine(tail)) counted("\r\n");
    counted(bytes);
    const std::size_t got = readSome(source, block.data(), block.size(), target);
    if (got > 0 && !endsLine(bytes)) counted("\r\n");
    endsAt = written;
    if (got == 0) return;
    const std::string_view piece = std::string_view(block).substr(0, got);
    before.add(piece);
    sink(piece);
    copy(UINT64_MAX);
  });
  return done ? std::optional<std::uint64_t>(endsAt) : std::nullopt;
}

// Gives target new first `at` bytes, head in place of what stands there, as a replacement like
// any other. False when the mail client kept rewriting target.
bool replaceHead(const std::filesystem::path& target, std::uint64_t at, std::string_view head) {
  return rewrite(target, [&](int source, const ByteSink& sink, ContentMark& before) {
    std::string block(kFileBlockSize, '\0');
    // The first `at` bytes, noted as read but left out.
    for (std::uint64_t left = at; left > 0;) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), left));
      const std::size_t got = readSome(source, block.data(), want, target);
      if (got == 0) break;
      before.add(std::string_view(block).substr(0, got));
      left -= got;
    }
    sink(head);
    for (;;) {
      const std::size_t got = readSome(source, block.data(), block.size(), target);
      if (got == 0) break;
      const std::string_view piece = std::string_view(block).substr(0, got);
      before.add(piece);
      sink(piece);
    }
  });
}

// Reads the lines of an open file one at a time from its start (by pread, whatever the descriptor's
// offset), with where each begins: only a block and the line at hand are held.
class LineScan {
 public:
  LineScan(int fd, const std::filesystem::path& file) : fd_(fd), file_(file) {}

  // The next line's text and terminator, and its offset in the file; false at the end.
  bool next(std::string_view& text, std::string_view& end, std::uint64_t& at) {
    for (;;) {
      const std::optional<LineEnd> line = findLineEnd(buffer_, pos_, scanned_, eof_);
      if (line) {
        text = std::string_view(buffer_).substr(pos_, line->end - pos_);
        end = std::string_view(buffer_).substr(line->end, line->next - line->end);
        at = base_ + pos_;
        pos_ = line->next;
        return true;
      }
      if (eof_) return false;
      buffer_.erase(0, pos_);
      base_ += pos_;
      pos_ = 0;
      const std::size_t had = buffer_.size();
      buffer_.resize(had + kFileBlockSize);
      const ssize_t got =
          ::pread(fd_, buffer_.data() + had, kFileBlockSize, static_cast<off_t>(base_ + had));
      if (got < 0 && errno == EINTR) {
        buffer_.resize(had);
        continue;
      }
      if (got < 0) {
        throw Error::ofSystem(fileMessage(msg::kCannotRead, file_, reasonOf(errno)), errno);
      }
      buffer_.resize(had + static_cast<std::size_t>(got));
      eof_ = got == 0;
    }
  }

 private:
  int fd_;
  const std::filesystem::path& file_;
  std::string buffer_;
  std::uint64_t base_ = 0;  // the offset of buffer_'s first byte
  std::size_t pos_ = 0;
  std::size_t scanned_ = 0;
  bool eof_ = false;
};

// Where the rest of a line that a run read unfinished goes in an open file: in place of the
// last line that is that unfinished line as it stands (a carriage return at its end being its
// terminator), which it finishes; else, where the mail client appended its next line to that
// unfinished line in the new file, right after the unfinished part of the last line that begins
// with it, so that the two lines stand apart, in their order. Nothing to put where a line stands
// finished already (a look that could not note it); none where no line begins with it.
struct RestPlace {
  std::uint64_t at = 0;
  std::uint64_t replaced = 0;  // bytes of the file that the rest's line takes the place of
  std::string bytes;
};
std::optional<RestPlace> placeOfRest(int fd, const std::filesystem::path& file,
                                     std::string_view unfinished, std::string_view rest,
                                     std::size_t& longestStart) {
  const bool carriageReturn = unfinished.ends_with('\r');
  const std::string_view text =
      carriageReturn ? unfinished.substr(0, unfinished.size() - 1) : unfinished;
  std::size_t scanned = 0;
  const LineEnd restEnd = *findLineEnd(rest, 0, scanned, true);
  std::string finished(unfinished);
  finished += rest.substr(0, restEnd.end);
  std::optional<RestPlace> same, joined;
  bool done = false;
  LineScan scan(fd, file);
  std::string_view line, end;
  std::uint64_t at = 0;
  while (scan.next(line, end, at)) {
    if (line == text && (!carriageReturn || end == "\r")) {
      RestPlace place{at, line.size() + end.size(), std::string(unfinished) + std::string(rest)};
      // A terminator that a run put after the unfinished line stays when the rest brought none.
      if (!endsLine(rest) && !carriageReturn) place.bytes += end;
      same = std::move(place);
    } else if (line.starts_with(finished) && (line.size() == finished.size() || !restEnd.whole())) {
      done = true;
    } else if (!carriageReturn && line.size() > text.size() && line.starts_with(text)) {
      RestPlace place{at + text.size(), 0, std::string(rest)};
      if (!endsLine(rest)) place.bytes += kLineEnd;
      joined = std::move(place);
    } else {
      const auto differs = std::mismatch(text.begin(), text.end(), line.begin(), line.end());
      longestStart = std::max(longestStart, static_cast<std::size_t>(differs.first - text.begin()));
    }
  }
  if (same) return same;
  if (done) return RestPlace{};
  return joined;
}

// Where the rest goes, as placeOfRest tells; where no line begins with the unfinished line, the
// unfinished line may have begun with an older unfinished line that has since been finished in
// its place (a line of an older generation, the client's next line appended to it): the rest
// then follows the unfinished line's last part, which begins a line of its own now, where the
// part before it begins a line too.
std::optional<RestPlace> placeOfRest(int fd, const std::filesystem::path& file,
                                     std::string_view unfinished, std::string_view rest) {
  std::size_t longestStart = 0;  // the longest part of unfinished that begins a line
  if (std::optional<RestPlace> place = placeOfRest(fd, file, unfinished, rest, longestStart)) {
    return place;
  }
  if (unfinished.ends_with('\r')) return std::nullopt;
  // The shortest such older line, that is the longest last part that begins a line.
  std::optional<std::size_t> split;
  LineScan scan(fd, file);
  std::string_view line, end;
  std::uint64_t at = 0;
  while (scan.next(line, end, at)) {
    for (std::size_t k = 1; k <= longestStart && k < unfinished.size() && (!split || k < *split);
         ++k) {
      if (!line.empty() && line[0] == unfinished[k] && line.starts_with(unfinished.substr(k))) {
        split = k;
      }
    }
  }
  if (!split) return std::nullopt;
  std::size_t ignored = 0;
  return placeOfRest(fd, file, unfinished.substr(*split), rest, ignored);
}

// The mail client finished through the old file the line that the run had read unfinished
// (unfinished, which no longer ends what the run wrote in target: a later run or the client put
// lines after it, or changed the file): the rest of the line follows it where it stands in target
// now (placeOfRest), as one line. False when target holds it nowhere, or the client kept
// rewriting target.
bool finishLineInTarget(const std::filesystem::path& target, std::string_view unfinished,
                        std::string_view rest) {
  {
    Fd fd(openForReading(target));
    const std::optional<RestPlace> place = placeOfRest(fd.get(), target, unfinished, rest);
    if (!place) return false;
    if (place->bytes.empty()) return true;
  }
  bool found = false;
  const bool done = rewrite(target, [&](int source, const ByteSink& sink, ContentMark& before) {
    const std::optional<RestPlace> place = placeOfRest(source, target, unfinished, rest);
    found = place.has_value();
    std::string block(kFileBlockSize, '\0');
    auto copy = [&](std::uint64_t most, bool keep) {
      while (most > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), most));
        const std::size_t got = readSome(source, block.data(), want, target);
        if (got == 0) break;
        const std::string_view piece = std::string_view(block).substr(0, got);
        before.add(piece);
        if (keep) sink(piece);
        most -= got;
      }
    };
    if (place) {
      copy(place->at, true);
      copy(place->replaced, false);
      sink(place->bytes);
    }
    copy(UINT64_MAX, true);
  });
  return done && found;
}

// Where the last line of carried (what earlier looks carried of a superseded file) that still
// stands in there (what follows the run's content in target) ends there; none when none stands.
std::optional<std::size_t> endOfCarried(std::string_view carried, std::string_view there) {
  const std::vector<LineRange> lines = lineRanges(carried);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    const std::string_view bytes = carried.substr(line->begin, line->next - line->begin);
    for (std::size_t at = there.rfind(bytes); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : there.rfind(bytes, at - 1)) {
      if (beginsLine(there, at)) return at + bytes.size();
    }
  }
  return std::nullopt;
}

// The non-empty lines of bytes.
std::vector<std::string_view> textsOf(std::string_view bytes) {
  std::vector<std::string_view> texts;
  for (const LineRange& line : lineRanges(bytes)) {
    if (line.end > line.begin) texts.push_back(bytes.substr(line.begin, line.end - line.begin));
  }
  return texts;
}

// The mail client changed, through the old file (content old), lines that the run read: a flag
// written in place, a line deleted. Its version replaces the run's in target, which still begins
// with the run's content: a line that the run read and the old file no longer holds goes, and each
// line of the old file that is neither one the run read nor one that stands in the mailbox
// (standing) follows the line that it follows there. The lines that the run read are the first
// part of its content where it only added lines, else all of its content (it only removed lines).
bool takeClientsVersion(const std::filesystem::path& target, std::string_view old,
                        const Superseded& superseded, const StandingLines& standing) {
  const std::uint64_t at = superseded.written.length();
  const std::string written = bytesAt(target, 0, static_cast<std::size_t>(at));
  std::string_view read = written;
  if (read.size() >= superseded.read.length() &&
      ContentMark::of(read.substr(0, superseded.read.length())) == superseded.read) {
    read = read.substr(0, superseded.read.length());
  }
  auto textOf = [](std::string_view bytes, const LineRange& line) {
    return bytes.substr(line.begin, line.end - line.begin);
  };
  std::unordered_map<std::string_view, int> unmatched;  // lines read, not yet found in old
  for (const LineRange& line : lineRanges(read)) ++unmatched[textOf(read, line)];
  const LineTest stands = standing(textsOf(old));
  std::unordered_map<std::string_view, int> kept;           // lines read that old still holds
  std::unordered_map<std::string_view, std::string> after;  // the client's lines after a kept one
  std::string_view previous;
  bool changed = false;
  for (const LineRange& line : lineRanges(old)) {
    const std::string_view text = textOf(old, line);
    if (auto found = unmatched.find(text); found != unmatched.end() && found->second > 0) {
      --found->second;
      ++kept[text];
      previous = text;
    } else if (!text.empty() && !stands(text)) {
      std::string& lines = after[previous];
      lines += old.substr(line.begin, line.next - line.begin);
      if (!line.whole()) lines += kLineEnd;
      changed = true;
    }
  }
  for (const auto& [text, count] : unmatched) changed = changed || count > 0;
  if (!changed) return true;
  std::string head = std::move(after[std::string_view()]);
  const std::vector<LineRange> lines = lineRanges(written);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view text = textOf(written, lines[i]);
    const bool wasRead = lines[i].begin < read.size();
    if (wasRead && kept[text]-- <= 0) continue;  // deleted or changed by the client
    head += std::string_view(written).substr(lines[i].begin, lines[i].next - lines[i].begin);
    if (!wasRead) continue;
    if (auto follows = after.find(text); follows != after.end()) {
      head += follows->second;
      after.erase(follows);
    }
  }
  for (const auto& [text, rest] : after) head += rest;  // after lines the run no longer holds
  return replaceHead(target, at, head);
}

// A look at a superseded file: whether it still begins with what the replacing run read and, if
// so, the line that the run read unfinished (the bytes after the last terminator of what it read;
// a carriage return at its very end may yet get its line feed), what earlier looks carried and
// what came after that; else its whole content (late). Only those parts are held, not what the
// run read.
struct OldFile {
  bool headMatches = false;
  std::string unfinished;
  std::string carried;
  std::string late;
  ContentMark now;  // all that it holds
};

// An unfinished line longer than this is not looked for: no line of an index file is as long.
constexpr std::size_t kLongestUnfinishedLine = 1 << 20;

OldFile lookAt(int fd, const Superseded& superseded, const std::filesystem::path& target) {
  OldFile old;
  ContentMark head;
  std::string block(kFileBlockSize, '\0');
  std::string& tail = old.unfinished;
  bool tailLost = false;  // the unfinished line grew past kLongestUnfinishedLine
  while (head.length() < superseded.read.length()) {
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(block.size(), superseded.read.length() - head.length()));
    const std::size_t got = readSome(fd, block.data(), want, target);
    if (got == 0) break;
    const std::string_view piece = std::string_view(block).substr(0, got);
    head.add(piece);
    old.now.add(piece);
    tail += piece;
    // A line feed at the end ends a line; a carriage return there may still get its line feed.
    std::size_t cut = std::string::npos;
    if (tail.back() == '\n') {
      cut = tail.size() - 1;
    } else if (tail.size() >= 2) {
      cut = tail.find_last_of("\r\n", tail.size() - 2);
    }
    if (cut != std::string::npos) {
      tail.erase(0, cut + 1);
      tailLost = false;
    }
    if (tail.size() > kLongestUnfinishedLine) {
      tail.clear();
      tailLost = true;
    }
  }
  // What the run wrote ended with a line end: nothing written late continues a line of it.
  if (tailLost || superseded.writtenEndsLine) tail.clear();
  old.headMatches = head == superseded.read;
  if (!old.headMatches) {
    tail.clear();
    old.now = ContentMark();
    if (::lseek(fd, 0, SEEK_SET) < 0) {
      throw Error::ofSystem(fileMessage(msg::kCannotRead, target, reasonOf(errno)), errno);
    }
    old.late = readRest(fd, target);
    old.now.add(old.late);
    return old;
  }
  while (old.carried.size() < superseded.carried) {
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(block.size(), superseded.carried - old.carried.size()));
    const std::size_t got = readSome(fd, block.data(), want, target);
    if (got == 0) break;
    old.carried.append(block.data(), got);
  }
  old.now.add(old.carried);
  old.late = readRest(fd, target);
  old.now.add(old.late);
  return old;
}

// True when the content that a run wrote, the first `written` bytes of target, ends with bytes.
bool writtenEndsWith(const std::filesystem::path& target, std::uint64_t written,
                     std::string_view bytes) {
  return written >= bytes.size() && bytesAt(target, written - bytes.size(), bytes.size()) == bytes;
}

// Carries what reached a superseded file late (old, as looked at) into target; true when that is
// done (or was done before), with carried moved on past what it carried. The late bytes go right
// after the content that the replacing run wrote, where target still begins with it: after what
// earlier looks carried from this file (carried, a number that the hidden name keeps, whatever
// later runs moved), and after what older generations carried there in this pass (carriedTo,
// moved on past what this one carries): the late lines of several generations stand oldest first.
// A line that the run read unfinished and the client finished through the old file is finished
// where it stands in target, as one line. A file that no longer begins with what the run read, or
// whose run's content is gone from target, has each of its lines carried that does not stand in
// the mailbox, which only file.standing can tell: without it, false. Where the client changed
// lines that the run read (clientsLines), its version of them is taken. Until the last look
// (final), only whole lines are carried.
bool carryLate(const std::filesystem::path& target, const OldFile& old,
               const Superseded& superseded, const ReplacedFile& file, bool final,
               std::uint64_t& carriedTo, std::uint64_t& carried) {
  std::string_view late = old.late;
  if (!final) late = late.substr(0, wholeLinesOf(late));
  if (late.empty()) return true;
  const std::uint64_t written = superseded.written.length();
  bool inPlace = fileBeginsWith(target, superseded.written);
  auto carriedUpTo = [&](std::optional<std::uint64_t> end) {
    if (!end) return false;
    carriedTo = *end;
    if (old.headMatches) carried += late.size();
    return true;
  };

  // The rest of a line that the run read unfinished, when that line no longer ends the run's
  // content in place: it is finished where it stands, or else carried by its content.
  std::string_view rest = late;
  std::string loose;
  if (old.headMatches && carried == 0 && !old.unfinished.empty() &&
      !(inPlace && carriedTo <= written && writtenEndsWith(target, written, old.unfinished))) {
    std::size_t scanned = 0;
    const std::size_t ends = findLineEnd(late, 0, scanned, true)->next;
    const std::string_view lineRest = late.substr(0, ends);
    rest = late.substr(ends);
    if (finishLineInTarget(target, old.unfinished, lineRest)) {
      inPlace = fileBeginsWith(target, superseded.written);
    } else {
      loose = old.unfinished;
      loose += lineRest;
    }
  }

  if (old.headMatches && inPlace && loose.empty()) {
    if (rest.empty()) return carriedUpTo(carriedTo);
    const std::string there = bytesFrom(target, written);
    // What stands there already was carried by a look that could not note it (stopped midway).
    const Carried already = carriedIn(rest, there);
    if (already.late == rest.size()) return carriedUpTo(written + already.endsAt);
    std::uint64_t after = std::max(written, carriedTo);
    if (already.late > 0) {
      after = written + already.endsAt;
    } else if (const std::optional<std::size_t> end = endOfCarried(old.carried, there)) {
      after = std::max(after, written + *end);
    }
    return carriedUpTo(insertInto(target, after, rest.substr(already.late), false));
  }
  if (!file.standing) return false;
  if (!old.headMatches && file.clientsLines && inPlace) {
    return takeClientsVersion(target, late, superseded, file.standing);
  }
  std::string lines = loose;
  if (!lines.empty() && !endsLine(lines) && !rest.empty()) lines += kLineEnd;
  lines += rest;
  const LineTest stands = file.standing(textsOf(lines));
  std::string missing;
  for (const LineRange& line : lineRanges(lines)) {
    const std::string_view text = std::string_view(lines).substr(line.begin, line.end - line.begin);
    if (!text.empty() && !stands(text)) {
      if (!missing.empty() && !endsLine(missing)) missing += kLineEnd;
      missing += std::string_view(lines).substr(line.begin, line.next - line.begin);
    }
  }
  if (missing.empty()) return carriedUpTo(carriedTo);
  const std::uint64_t at = std::max(written, carriedTo);
  return carriedUpTo(
      insertInto(target, inPlace ? std::optional<std::uint64_t>(at) : std::nullopt, missing, true));
}

// True once a superseded file has kept its hidden name for kBlindKeep since its replacement.
bool keptLongEnough(const Superseded& superseded) {
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const auto keep = std::chrono::duration_cast<std::chrono::nanoseconds>(kBlindKeep).count();
  return now < 0 ||
         static_cast<std::uint64_t>(now) - superseded.since >= static_cast<std::uint64_t>(keep);
}

// True once nothing has been written to a file (open as fd) for kBlindKeep, by its time of last
// change: a writer that keeps adding lines keeps it open however often runs look. A time ahead of
// the system clock by more than that (another machine's clock) says nothing.
bool untouchedLongEnough(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return true;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto changed =
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return now - changed >= kBlindKeep || changed - now > kBlindKeep;
}

// Settles a superseded file, open as fd under its hidden name (none: it has none, and is read as
// it stands): carries what reached it late, and removes the hidden name once nobody can write to
// it any more. Where no lease tells that, the name notes what the file holds and how far it has
// been carried, and it stays until a later run, kBlindKeep after the replacement at the earliest,
// finds it unchanged and untouched for kBlindKeep; its whole lines are carried at every look, an
// unfinished last one at the last. Only what came after the run's read is held, not the whole file.
void settle(const std::filesystem::path& target, int fd, Superseded superseded,
            const std::optional<std::filesystem::path>& hidden, const ReplacedFile& file,
            std::uint64_t& carriedTo) {
  const Writers writers = writersOf(fd);
  if (writers == Writers::Some && hidden) return;
  if (::lseek(fd, 0, SEEK_SET) < 0) return;
  const OldFile old = lookAt(fd, superseded, target);
  const bool unchanged = superseded.seen && *superseded.seen == old.now;
  const bool final = !hidden || writers == Writers::None ||
                     (unchanged && keptLongEnough(superseded) && untouchedLongEnough(fd));
  std::uint64_t carried = superseded.carried;
  if (!carryLate(target, old, superseded, file, final, carriedTo, carried) || !hidden) {
    return;
  }
  if (final) {
    removeHiddenName(*hidden);
  } else if (!unchanged || carried != superseded.carried) {
    noteSeen(folderOf(*hidden), superseded, old.now, carried);
  }
}

// Right after a replacement: waits a moment at most while a program still holds the replaced file
// (open as fd) open for writing, then settles it. A file that is still held keeps its hidden name
// for a later run.
void settleAtOnce(const std::filesystem::path& target, int fd, const Superseded& superseded,
                  const std::optional<std::filesystem::path>& hidden) {
  constexpr auto kWaitForWriters = std::chrono::milliseconds(200);
  const auto deadline = std::chrono::steady_clock::now() + kWaitForWriters;
  while (writersOf(fd) == Writers::Some && std::chrono::steady_clock::now() < deadline) {
    if (seams::whileWaitingForWriters) seams::whileWaitingForWriters();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::uint64_t carriedTo = 0;
  settle(target, fd, superseded, hidden, ReplacedFile{target, {}}, carriedTo);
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
        std::string block(kFileBlockSize, '\0');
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
        char last = '\n';
        if (written.length() > 0 &&
            ::pread(copy, &last, 1, static_cast<off_t>(written.length() - 1)) != 1) {
          last = '\0';  // not known: the late bytes may continue the run's last line
        }
        superseded.writtenEndsLine = last == '\n';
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

}  // namespace

// A hidden name that is still the target's own was made by a run stopped before its rename.
void settleSuperseded(const std::filesystem::path& folder, const std::filesystem::path& target,
                      const Superseded& superseded, const ReplacedFile& file,
                      std::uint64_t& carriedTo) {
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
  settle(target, fd.get(), superseded, hidden, file, carriedTo);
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

}  // namespace noctaris
