#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/store.h"

namespace noctaris {

// An entry with "*" is a pattern: it registers every address it matches, "*" standing for any
// run of characters, every other character for itself, ASCII letters in either case (the
// store's LIKE). Patterns are kept apart from the addresses, in table パターン, and only a
// user makes them (by hand or by an import); nothing a mail says becomes one.
bool isPattern(std::string_view entry);

// True for a pattern that every address matches: stars alone ("*"), or stars, "@" and stars
// ("*@*"). Registered, it would let every mail through.
bool matchesEverySender(std::string_view entry);

// The registered patterns, read once and matched against many addresses, both with their domains
// in the normal form (normalPattern, normalAddress): "*@例え.jp" matches taro@xn--r8jz45g.jp.
// and the other way round. A pattern is looked
// up by the literal text after its last "*" (its tail: "@example.co.jp" for "*@example.co.jp"),
// or, when it ends with "*", by the text before its first "*"; only the few patterns whose tail
// or head the address ends or begins with are matched in full, so that a thousand patterns
// cost a handful of lookups per address.
class PatternList {
 public:
  PatternList() = default;
  explicit PatternList(std::vector<std::string> patterns);
  // Every pattern of the store.
  static PatternList read(Store& store);

  bool matches(std::string_view address) const { return matching(address) != nullptr; }
  // The first pattern that matches the address, as registered; null when none does.
  const std::string* matching(std::string_view address) const;
  std::size_t size() const { return patterns_.size(); }

 private:
  struct PieceHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view piece) const {
      return std::hash<std::string_view>{}(piece);
    }
  };
  // Patterns by a folded literal piece, and the lengths of the pieces there are.
  struct Index {
    std::unordered_map<std::string, std::vector<std::size_t>, PieceHash, std::equal_to<>> byPiece;
    std::vector<std::size_t> lengths;
    void add(std::string piece, std::size_t pattern);
  };
  const std::string* matchingAny(const std::vector<std::size_t>& candidates,
                                 std::string_view address) const;

  std::vector<std::string> patterns_;
  std::vector<std::string> normal_;  // each pattern in the normal form
  Index byTail_;
  Index byHead_;
  std::vector<std::size_t> others_;  // "*" at both ends
};

}  // namespace noctaris
