#include "files/late_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "common/line_ends.h"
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

// The mail client changed, through the old file (content old), lines that the run read: a flag
// written in place, a line deleted. Its version replaces the run's in target, which still begins
// with the run's content: a line that the run read and the old file no longer holds goes, and each
// line of the old file that is neither one the run read nor one that stands in the mailbox
// (stands) follows the line that it follows there. The lines that the run read are the first
// part of its content where it only added lines, else all of its content (it only removed lines).
bool takeClientsVersion(const std::filesystem::path& target, std::string_view old,
                        const Superseded& superseded,
                        const std::function<bool(std::string_view)>& stands) {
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

// Carries what reached a superseded file (its content whole) late into target; true when that is
// done (or was done before). The late bytes go right after the content that the replacing run
// wrote, where target still begins with it, and after what older generations carried there in
// this pass (carriedTo, moved on past what this one carries): the late lines of several
// generations stand oldest first. What stands there already was carried before. A file that no
// longer begins with what the run read, or whose run's content is gone from target, has each of
// its lines carried that does not stand in the mailbox, which only standing can tell: without
// it, false. Where the client changed lines that the run read (clientsLines), its version of them
// is taken. Until the last look (final), only whole lines are carried.
bool carryLate(const std::filesystem::path& target, std::string_view whole,
               const Superseded& superseded, const ReplacedFile& file, bool final,
               std::uint64_t& carriedTo) {
  const std::uint64_t read = superseded.read.length();
  const bool headMatches =
      whole.size() >= read && ContentMark::of(whole.substr(0, read)) == superseded.read;
  std::string_view late = headMatches ? whole.substr(read) : whole;
  if (!final) late = late.substr(0, wholeLinesOf(late));
  if (late.empty()) return true;
  const bool inPlace = fileBeginsWith(target, superseded.written);
  const std::uint64_t written = superseded.written.length();
  const std::uint64_t at = std::max(written, carriedTo);
  auto carriedUpTo = [&](std::optional<std::uint64_t> end) {
    if (end) carriedTo = *end;
    return end.has_value();
  };
  if (headMatches && inPlace) {
    const Carried carried = carriedIn(late, bytesFrom(target, written));
    if (carried.late == late.size()) return carriedUpTo(written + carried.endsAt);
    const std::uint64_t after = carried.late > 0 ? written + carried.endsAt : at;
    return carriedUpTo(insertInto(target, after, late.substr(carried.late), false));
  }
  if (!file.standing) return false;
  const std::function<bool(std::string_view)> stands = file.standing();
  if (file.clientsLines && inPlace) return takeClientsVersion(target, late, superseded, stands);
  std::string missing;
  for (const LineRange& line : lineRanges(late)) {
    const std::string_view text = late.substr(line.begin, line.end - line.begin);
    if (!text.empty() && !stands(text)) {
      if (!missing.empty() && !endsLine(missing)) missing += kLineEnd;
      missing += late.substr(line.begin, line.next - line.begin);
    }
  }
  if (missing.empty()) return true;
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

// Settles a superseded file, open as fd under its hidden name (none: it has none, and is read as
// it stands): carries what reached it late, and removes the hidden name once nobody can write to
// it any more. Where no lease tells that, the name notes what the file holds, and it stays until
// a later run, kBlindKeep after the replacement at the earliest, finds it unchanged; its whole
// lines are carried at every look, an unfinished last one at the last.
void settle(const std::filesystem::path& target, int fd, Superseded superseded,
            const std::optional<std::filesystem::path>& hidden, const ReplacedFile& file,
            std::uint64_t& carriedTo) {
  const Writers writers = writersOf(fd);
  if (writers == Writers::Some && hidden) return;
  if (::lseek(fd, 0, SEEK_SET) < 0) return;
  const std::string whole = readRest(fd, target);
  const ContentMark now = ContentMark::of(whole);
  const bool unchanged = superseded.seen && *superseded.seen == now;
  const bool final =
      !hidden || writers == Writers::None || (unchanged && keptLongEnough(superseded));
  if (!carryLate(target, whole, superseded, file, final, carriedTo) || !hidden) {
    return;
  }
  if (final) {
    removeHiddenName(*hidden);
  } else if (!unchanged) {
    noteSeen(folderOf(*hidden), superseded, now);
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
