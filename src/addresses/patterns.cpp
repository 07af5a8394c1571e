#include "addresses/patterns.h"

#include <algorithm>

#include "common/text.h"
#include "store/like.h"
#include "store/schema.h"

namespace noctaris {

bool isPattern(std::string_view entry) {
  return entry.find('*') != std::string_view::npos;
}

bool matchesEverySender(std::string_view entry) {
  const std::size_t at = entry.find('@');
  auto stars = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of('*') == std::string_view::npos;
  };
  if (at == std::string_view::npos) return stars(entry);
  return stars(entry.substr(0, at)) && stars(entry.substr(at + 1));
}

void PatternList::Index::add(std::string piece, std::size_t pattern) {
  if (std::find(lengths.begin(), lengths.end(), piece.size()) == lengths.end()) {
    lengths.push_back(piece.size());
  }
  byPiece[std::move(piece)].push_back(pattern);
}

PatternList::PatternList(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    std::string_view pattern = patterns_[i];
    const std::size_t last = pattern.rfind('*');
    if (last == std::string_view::npos || last + 1 < pattern.size()) {
      byTail_.add(foldAscii(pattern.substr(last + 1)), i);  // npos + 1 is 0: the whole text
      continue;
    }
    const std::size_t first = pattern.find('*');
    if (first > 0) {
      byHead_.add(foldAscii(pattern.substr(0, first)), i);
    } else {
      others_.push_back(i);
    }
  }
}

PatternList PatternList::read(Store& store) {
  std::vector<std::string> patterns;
  for (ResultSet rows = store.query(schema::Patterns::kSelectAll); !rows.eof(); rows.next()) {
    patterns.push_back(rows.text(0));
  }
  return PatternList(std::move(patterns));
}

bool PatternList::matchesAny(const std::vector<std::size_t>& candidates,
                             std::string_view address) const {
  return std::any_of(candidates.begin(), candidates.end(),
                     [&](std::size_t i) { return starLike(patterns_[i], address); });
}

bool PatternList::matches(std::string_view address) const {
  if (patterns_.empty()) return false;
  const std::string text = foldAscii(address);
  const std::string_view view = text;
  auto lookUp = [&](const Index& index, bool tail) {
    for (std::size_t length : index.lengths) {
      if (length > view.size()) continue;
      auto found =
          index.byPiece.find(tail ? view.substr(view.size() - length) : view.substr(0, length));
      if (found != index.byPiece.end() && matchesAny(found->second, address)) return true;
    }
    return false;
  };
  return lookUp(byTail_, true) || lookUp(byHead_, false) || matchesAny(others_, address);
}

}  // namespace noctaris
