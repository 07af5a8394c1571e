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

// A pattern compared with normal addresses: each label of its domain that holds no "*" in the
// normal form, and no trailing dot.
std::string normalPattern(std::string_view pattern);

}  // namespace noctaris
