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

#include "common/line_ends.h"
#include "files/atomic_replace.h"
#include "files/descriptors.h"

namespace noctaris {

namespace {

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
  return bytes.ends_with('\r') || bytes.ends_with("\r\n");
}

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
      std::string block(kFileBlockSize, '\0');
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
