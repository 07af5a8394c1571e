#pragma once

#include <cstddef>
#include <functional>
#include <optional>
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

// Why a pattern is too broad to register: it names no domain of one owner, so that strangers
// who own unrelated domains are matched too.
struct TooBroadPattern {
  enum class Reason {
    kEverySender,   // stars alone, or stars, "@" and stars: every address
    kOpenDomain,    // the literal end does not begin at a label ("*@*example.jp", "info@*")
    kPublicSuffix,  // the literal domain is a public suffix or below none ("*@*.co.jp", "*@*.com")
  };
  Reason reason = Reason::kEverySender;
  std::string domain;  // kPublicSuffix: the literal domain in its normal form, as "co.jp"
};

// Whether a pattern is too broad, judged on its normal form (a full-width "＊" taken for "*",
// the domain in the normal form without its trailing dot, as normalPattern gives it): a pattern
// is kept only when the literal text after its last "*" holds "@" followed by a domain, or begins
// with "." followed by one, and that domain has a label below a public suffix (the public suffix
// list, its private part included). Every address it matches then belongs to that domain or a
// subdomain of it. None for a narrow pattern and for a text without "*".
std::optional<TooBroadPattern> tooBroad(std::string_view pattern);

// The domain of one owner that a domain in the normal form belongs to: its label below its public
// suffix with that suffix ("example.co.jp" for "mail.example.co.jp"). None for a public suffix, a
// domain below none, and a text with an empty label.
std::optional<std::string> registrableDomain(std::string_view domain);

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
