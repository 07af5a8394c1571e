#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace noctaris {

// The line rule of the mail client's files: a carriage return ends a line, and a line feed right
// after it belongs to that terminator; a lone line feed is an ordinary character. The last line
// needs no terminator, and empty content has no lines. Every reader of lines finds them here.

// The text of a line is [begin, end); the next line begins at next.
struct LineEnd {
  std::size_t end;
  std::size_t next;
};

// The end of the line that begins at begin in bytes; atEnd when no byte follows bytes. The first
// `scanned` bytes from begin are known to hold no carriage return. None when bytes hold no whole
// line from begin: more bytes are needed, or (atEnd) no line is left. Then scanned counts the
// bytes looked at, so that a long line that arrives in pieces is scanned once; a line found sets
// it back to 0.
inline std::optional<LineEnd> findLineEnd(std::string_view bytes, std::size_t begin,
                                          std::size_t& scanned, bool atEnd) {
  const std::size_t from = begin + scanned;
  const void* found =
      from < bytes.size() ? std::memchr(bytes.data() + from, '\r', bytes.size() - from) : nullptr;
  const std::size_t cr =
      found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data())
            : bytes.size();
  // A carriage return at the end needs the next byte: a line feed right after it belongs to it.
  if (cr + 1 < bytes.size() || (cr < bytes.size() && atEnd)) {
    scanned = 0;
    return LineEnd{cr, cr + 1 < bytes.size() && bytes[cr + 1] == '\n' ? cr + 2 : cr + 1};
  }
  if (!atEnd) {
    scanned = cr - begin;
    return std::nullopt;
  }
  if (begin >= bytes.size()) return std::nullopt;
  scanned = 0;
  return LineEnd{bytes.size(), bytes.size()};  // the last line, without a terminator
}

// Where the lines of content lie: [begin, end) of each, without its terminator.
struct LineRange {
  std::size_t begin;
  std::size_t end;
};
std::vector<LineRange> lineRanges(std::string_view content);

}  // namespace noctaris
