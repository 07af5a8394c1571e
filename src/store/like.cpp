#include "store/like.h"

#include "common/text.h"

namespace noctaris {

namespace {

// Compares bytes; a multi-byte UTF-8 character matches only the same bytes, and "*" (0x2A)
// never occurs inside one, so byte-wise matching is character-wise matching.
bool matchesAt(std::string_view piece, std::string_view text, std::size_t at) {
  if (at + piece.size() > text.size()) return false;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    if (foldAscii(piece[i]) != foldAscii(text[at + i])) return false;
  }
  return true;
}

}  // namespace

bool starLike(std::string_view pattern, std::string_view text) {
  // Split at "*": the first piece anchors the start, the last the end, the middle ones are
  // found left to right (greedy-free, so this is linear in practice).
  std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) {
    return pattern.size() == text.size() && matchesAt(pattern, text, 0);
  }
  std::string_view head = pattern.substr(0, star);
  if (!matchesAt(head, text, 0)) return false;
  std::size_t pos = head.size();
  std::string_view rest = pattern.substr(star + 1);
  while (true) {
    std::size_t next = rest.find('*');
    if (next == std::string_view::npos) {
      // The last piece must end the text, after what has been matched so far.
      if (rest.size() > text.size() - pos) return false;
      return matchesAt(rest, text, text.size() - rest.size());
    }
    std::string_view piece = rest.substr(0, next);
    rest = rest.substr(next + 1);
    if (piece.empty()) continue;
    std::size_t found = std::string_view::npos;
    for (std::size_t at = pos; at + piece.size() <= text.size(); ++at) {
      if (matchesAt(piece, text, at)) {
        found = at;
        break;
      }
    }
    if (found == std::string_view::npos) return false;
    pos = found + piece.size();
  }
}

}  // namespace noctaris
