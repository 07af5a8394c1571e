#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace noctaris {

// One domain, one spelling: a domain in Unicode and in its ASCII form (punycode, IDNA 2008 with
// the mapping of UTS #46), in any letter case, with or without one trailing dot, is one domain.
// An address's domain is what follows its last at sign; texts are UTF-8. What the user typed is
// stored as typed; these forms are what is compared.

// A domain in the normal form: ASCII, lower case, no trailing dot; one that is no valid name
// keeps its letters (ASCII ones in lower case).
std::string normalDomain(std::string_view domain);

// The address with its domain in the normal form: ASCII, lower case, no trailing dot. A domain
// that is no valid name keeps its letters (ASCII ones in lower case). The local part is kept.
std::string normalAddress(std::string_view address);

// The spellings under which the store may hold the address: its domain in the normal form and
// in Unicode, each without and with the trailing dot; the first is the normal address. An
// address without an at sign is its only spelling.
std::vector<std::string> spellingsOf(std::string_view address);

// True when the address has an at sign and its domain is its own normal form and Unicode form
// (ASCII, no capital letter, no trailing dot, no ASCII-encoded label): its spellings are then the
// address itself and the address with the trailing dot.
bool hasPlainDomain(std::string_view address);

// Calls visit(spelling) with the spellings of spellingsOf in their order until it returns true;
// true then. An address with a plain domain, as most are, costs no conversion.
template <typename Visit>
bool anySpellingOf(std::string_view address, Visit&& visit) {
  if (!hasPlainDomain(address)) {
    for (const std::string& spelling : spellingsOf(address)) {
      if (visit(std::string_view(spelling))) return true;
    }
    return false;
  }
  if (visit(address)) return true;
  std::string dotted;
  dotted.reserve(address.size() + 1);
  dotted.append(address).push_back('.');
  return visit(std::string_view(dotted));
}

// A pattern compared with normal addresses: each label of its domain that holds no "*" in the
// normal form, and no trailing dot.
std::string normalPattern(std::string_view pattern);

}  // namespace noctaris
