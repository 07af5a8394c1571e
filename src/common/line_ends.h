#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace noctaris {

// The line rule of the mail client's files: a carriage return or a line feed ends a line, and a
// line feed right after a carriage return belongs to that terminator. The last line needs no
// terminator, but a line without one is unfinished: the mail client may still be writing it.
// Empty content has no lines. Every reader of lines finds them here.

// The text of a line is [begin, end); its terminator is [end, next), empty for an unfinished
// last line.
struct LineEnd {
  std::size_t end;
  std::size_t next;
  bool whole() const { return next != end; }
};

// The end of the line that begins at begin in bytes; atEnd when no byte follows bytes. The first
// `scanned` bytes from begin are known to hold no line end. None when bytes hold no whole line
// from begin: more bytes are needed, or (atEnd) no line is left. Then scanned counts the bytes
// looked at, so that a long line that arrives in pieces is scanned once; a line found sets it
// back to 0.
inline std::optional<LineEnd> findLineEnd(std::string_view bytes, std::size_t begin,
                                          std::size_t& scanned, bool atEnd) {
  const std::size_t from = begin + scanned;
  const char* const data = bytes.data();
  const void* cr =
      from < bytes.size() ? std::memchr(data + from, '\r', bytes.size() - from) : nullptr;
  const std::size_t crAt =
      cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - data) : bytes.size();
  // A line feed before the carriage return ends the line by itself.
  if (const void* lf = crAt > from ? std::memchr(data + from, '\n', crAt - from) : nullptr) {
    scanned = 0;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
    return LineEnd{at, at + 1};
  }
  // A carriage return at the end needs the next byte: a line feed right after it belongs to it.
  if (crAt + 1 < bytes.size() || (crAt < bytes.size() && atEnd)) {
    scanned = 0;
    return LineEnd{crAt, crAt + 1 < bytes.size() && bytes[crAt + 1] == '\n' ? crAt + 2 : crAt + 1};
  }
  if (!atEnd) {
    scanned = crAt - begin;
    return std::nullopt;
  }
  if (begin >= bytes.size()) return std::nullopt;
  scanned = 0;
  return LineEnd{bytes.size(), bytes.size()};  // the last line, unfinished
}

// Where the lines of content lie: [begin, end) of each, its terminator up to next.
struct LineRange {
  std::size_t begin;
  std::size_t end;
  std::size_t next;
  bool whole() const { return next != end; }
};
std::vector<LineRange> lineRanges(std::string_view content);

// The terminator that a line written after an unfinished one needs, so that the two are never
// joined.
inline constexpr std::string_view kLineEnd = "\r\n";

}  // namespace noctaris
