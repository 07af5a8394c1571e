/*
 * Splits content into the ranges of its lines by calling findLineEnd from each line's start until
 * it finds none.
 */
#include "common/line_ends.h"

#include <algorithm>

namespace noctaris {

std::vector<LineRange> lineRanges(std::string_view content) {
  std::vector<LineRange> lines;
  // One more entry than the line feeds, for a last line without one.
  lines.reserve(static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n')) + 1);
  std::size_t scanned = 0;
  for (std::size_t begin = 0;;) {
    // atEnd is true, so an unfinished last line is returned too.
    const std::optional<LineEnd> line = findLineEnd(content, begin, scanned, true);
    if (!line) return lines;
    lines.push_back({begin, line->end, line->next});
    begin = line->next;
  }
}

}  // namespace noctaris
