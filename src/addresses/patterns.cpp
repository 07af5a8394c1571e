/*
 * Judges address patterns with stars and matches addresses against those kept. tooBroad refuses a
 * pattern that matches every sender, leaves its domain open, or stops at a public suffix, using
 * libpsl, and read drops such patterns as it loads them. The constructor files each pattern under
 * a fixed piece, either its text after the last star or its text before the first star. matching
 * looks up only the patterns whose piece is a suffix or prefix of the address, and confirms each
 * one with starLike.
 */
#include "addresses/patterns.h"

#include <libpsl.h>

#include <algorithm>

#include "addresses/domain.h"
#include "common/text.h"
#include "store/like.h"
#include "store/schema.h"

namespace noctaris {

bool isPattern(std::string_view entry) {
  return entry.find('*') != std::string_view::npos;
}

namespace {

// Stars alone, or stars, "@" and stars.
bool matchesEverySender(std::string_view entry) {
  const std::size_t at = entry.find('@');
  auto stars = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of('*') == std::string_view::npos;
  };
  // "*" and "**@*" qualify. "*@*@*" does not, because the text after its first at sign holds an at
  // sign.
  if (at == std::string_view::npos) return stars(entry);
  return stars(entry.substr(0, at)) && stars(entry.substr(at + 1));
}

// The public suffix list: the newer of the system's file and the library's own copy.
const psl_ctx_t* publicSuffixes() {
  static const psl_ctx_t* const list = [] {
    // psl_latest gives null when no list loads, and the built-in copy is then used. The static is
    // set up once for all callers.
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest != nullptr ? latest : psl_builtin();
  }();
  return list;
}

}  // namespace

std::optional<TooBroadPattern> tooBroad(std::string_view pattern) {
  using Reason = TooBroadPattern::Reason;
  std::string text(pattern);
  constexpr std::string_view kFullWidthStar = "＊";
  for (std::size_t at = text.find(kFullWidthStar); at != std::string::npos;
       at = text.find(kFullWidthStar, at + 1)) {
    // The full-width star takes three bytes in UTF-8 and is replaced by one byte, so the next
    // search starts just past the new star.
    text.replace(at, kFullWidthStar.size(), "*");
  }
  const std::string normal = normalPattern(text);
  const std::size_t star = normal.rfind('*');
  if (star == std::string::npos) return std::nullopt;
  if (matchesEverySender(normal)) return TooBroadPattern{Reason::kEverySender, {}};
  const std::string_view tail = std::string_view(normal).substr(star + 1);
  const std::size_t at = tail.rfind('@');
  std::string domain;
  if (at != std::string_view::npos) {
    // Only the text after the last star decides the domain. "*@example.jp" and "*.example.jp" both
    // give "example.jp". "*example.jp" and "taro*" give none, since they are open to any domain.
    domain = tail.substr(at + 1);
  } else if (tail.starts_with('.')) {
    domain = tail.substr(1);
  }
  if (domain.empty()) return TooBroadPattern{Reason::kOpenDomain, {}};
  // A domain with no registrable part, such as "com" from "*@com", is itself a public suffix.
  if (!registrableDomain(domain)) return TooBroadPattern{Reason::kPublicSuffix, domain};
  return std::nullopt;
}

std::optional<std::string> registrableDomain(std::string_view domain) {
  const psl_ctx_t* list = publicSuffixes();
  if (list == nullptr || domain.empty() || domain.front() == '.' || domain.back() == '.' ||
      domain.find("..") != std::string_view::npos || domain.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string text(domain);
  const char* registrable = psl_registrable_domain(list, text.c_str());
  if (registrable == nullptr) return std::nullopt;
  // The result points inside text, so it is copied before text goes out of scope.
  return std::string(registrable);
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
    // A pattern with no star, or with text after its last star, is filed under that text:
    // "*@example.jp" goes under "@example.jp".
    if (last == std::string_view::npos || last + 1 < pattern.size()) {
      byTail_.add(foldAscii(pattern.substr(last + 1)), i);  // npos + 1 is 0: the whole text
      continue;
    }
    const std::size_t first = pattern.find('*');
    // A pattern ending in a star is filed under the text before its first star ("taro*" under
    // "taro"). A pattern that starts and ends with a star has no fixed piece and is tried on every
    // address.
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
    std::string pattern = rows.text(0);
    if (!tooBroad(pattern)) patterns.push_back(std::move(pattern));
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
      // A piece longer than the address cannot match, and taking the suffix's start would wrap
      // below zero.
      if (length > view.size()) continue;
      auto found =
          index.byPiece.find(tail ? view.substr(view.size() - length) : view.substr(0, length));
      if (found == index.byPiece.end()) continue;
      if (const std::string* pattern = matchingAny(found->second, view)) return pattern;
    }
    return nullptr;
  };
  // The tail index is tried first, then the head index, then the rest. The pattern returned is
  // therefore the first match in that order, not in the list's order.
  if (const std::string* pattern = lookUp(byTail_, true)) return pattern;
  if (const std::string* pattern = lookUp(byHead_, false)) return pattern;
  return matchingAny(others_, view);
}

}  // namespace noctaris
