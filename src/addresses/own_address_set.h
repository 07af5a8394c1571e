#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace noctaris {

// True for a text that can be one of the user's own addresses: a bare address as a mail's From
// field gives it, with nothing around it. Its local part is a dot-atom (no "*", which would read
// as a pattern, no quotes, no blank, no control byte); its domain, with or without one trailing
// dot, is a name of at least two labels once in its ASCII form (letters, digits and inner hyphens,
// each label at most 63 characters). "Taro <me@example.jp>", "me@example.jp,", "*@example.jp"
// and "nonsense" are none.
bool isOwnAddressText(std::string_view text);

// The words of a text of own addresses as the user writes them: one a line, blanks, commas and
// semicolons parting them as well.
std::vector<std::string_view> ownAddressWordsOf(std::string_view text);

// The own addresses of a setting's text: one a line (blanks, commas and semicolons part them as
// well), each that isOwnAddressText takes, once by ownAddressKey, in their order. Of what an
// older version stored, a word in angle brackets is read without them; other words that are no
// address are left out.
std::vector<std::string> ownAddressesOf(std::string_view setting);

// The key under which an address is one of the own addresses: the address with its domain in the
// normal form (normalAddress) and its ASCII letters in lower case, so that every spelling under
// which the check finds a registered address (ASCII case, a trailing dot, Unicode or punycode)
// gives the same key.
std::string ownAddressKey(std::string_view address);

// The user's own addresses, compared as the check compares a registered address with a sender:
// by ownAddressKey. Looking one up takes the same time however many there are.
class OwnAddresses {
 public:
  OwnAddresses() = default;
  explicit OwnAddresses(const std::vector<std::string>& addresses);

  bool empty() const { return keys_.empty(); }
  bool contains(std::string_view address) const;
  // True for a mail's senders that are all own addresses, at least one.
  bool containsAll(const std::vector<std::string>& senders) const;
  // Drops the own addresses from addresses, keeping the order of the others.
  void removeFrom(std::vector<std::string>& addresses) const;

 private:
  std::unordered_set<std::string> keys_;
};

}  // namespace noctaris
