#include "addresses/patterns.h"

#include <algorithm>

#include "addresses/domain.h"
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
    normal_.push_back(normalPattern(patterns_[i]));
    std::string_view pattern = normal_[i];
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

const std::string* PatternList::matchingAny(const std::vector<std::size_t>& candidates,
                                            std::string_view address) const {
  for (std::size_t i : candidates) {
    if (starLike(normal_[i], address)) return &patterns_[i];
  }
  return nullptr;
}

const std::string* PatternList::matching(std::string_view address) const {
  if (patterns_.empty()) return nullptr;
  const std::string text = foldAscii(normalAddress(address));
  const std::string_view view = text;
  auto lookUp = [&](const Index& index, bool tail) -> const std::string* {
    for (std::size_t length : index.lengths) {
      if (length > view.size()) continue;
      auto found =
          index.byPiece.find(tail ? view.substr(view.size() - length) : view.substr(0, length));
      if (found == index.byPiece.end()) continue;
      if (const std::string* pattern = matchingAny(found->second, view)) return pattern;
    }
    return nullptr;
  };
  if (const std::string* pattern = lookUp(byTail_, true)) return pattern;
  if (const std::string* pattern = lookUp(byHead_, false)) return pattern;
  return matchingAny(others_, view);
}

}  // namespace noctaris
