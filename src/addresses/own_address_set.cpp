/*
 * Decides which texts can be the user's own addresses and keeps them as keys for comparing a
 * mail's senders. ownAddressesOf splits the setting with ownAddressWordsOf, keeps each word
 * isOwnAddressText accepts, and drops a word whose ownAddressKey was already seen. OwnAddresses
 * stores those same keys, so contains, containsAll and removeFrom match any spelling of an address
 * that gives the same key.
 */
#include "addresses/own_address_set.h"

#include <algorithm>
#include <cstring>

#include "addresses/domain.h"
#include "common/text.h"

namespace noctaris {

namespace {

constexpr std::size_t kLongestLabel = 63;
constexpr std::size_t kLongestDomain = 253;

// The characters of a dot-atom's atoms besides letters and digits ("*" left out).
bool isAtomCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x80) return true;  // a UTF-8 local part, checked as a whole
  // The c != '\0' test is needed because strchr finds the string's terminator when asked for a
  // NUL, which would otherwise pass as an atom character.
  return isAsciiAlnum(c) || (c != '\0' && std::strchr("!#$%&'+-/=?^_`{|}~", c) != nullptr);
}

bool isDotAtom(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  // isAtomCharacter passes every byte of 0x80 and above on its own, so a broken UTF-8 sequence is
  // refused only by this check on the whole text.
  if (text.find("..") != std::string_view::npos || !isUtf8(text)) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == '.' || isAtomCharacter(c); });
}

bool isLabel(std::string_view label) {
  return !label.empty() && label.size() <= kLongestLabel && label.front() != '-' &&
         label.back() != '-' && std::all_of(label.begin(), label.end(), [](char c) {
           return isAsciiAlnum(c) || c == '-';
         });
}

// A domain in its normal form that names a host of the internet: at least two labels.
bool isHostName(std::string_view normal) {
  if (normal.empty() || normal.size() > kLongestDomain) return false;
  std::size_t labels = 0;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t dot = normal.find('.', begin);
    // When no dot is left, dot is npos and substr takes the rest, so the last label is checked
    // too. An empty label from two dots fails here. "mail.example.jp" gives three labels; "jp"
    // gives one and is refused.
    if (!isLabel(normal.substr(begin, dot - begin))) return false;
    ++labels;
    if (dot == std::string_view::npos) break;
    begin = dot + 1;
  }
  return labels >= 2;
}

}  // namespace

bool isOwnAddressText(std::string_view text) {
  // The last at sign parts the address. An earlier one stays in the local part, where isDotAtom
  // refuses it.
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos || !isDotAtom(text.substr(0, at))) return false;
  std::string_view domain = text.substr(at + 1);
  // Only one trailing dot is dropped. With a second one, the domain still ends with a dot and is
  // refused below.
  if (domain.ends_with('.')) domain.remove_suffix(1);
  if (domain.empty() || domain.ends_with('.') || !isUtf8(domain)) return false;
  // A domain whose conversion fails keeps its own letters, which are no host name then.
  return isHostName(normalDomain(domain));
}

std::vector<std::string_view> ownAddressWordsOf(std::string_view text) {
  constexpr std::string_view kSeparators = " \t\r\n,;";
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t begin = text.find_first_not_of(kSeparators, at);
    if (begin == std::string_view::npos) break;
    const std::size_t end = std::min(text.find_first_of(kSeparators, begin), text.size());
    words.push_back(text.substr(begin, end - begin));
    at = end;
  }
  return words;
}

std::vector<std::string> ownAddressesOf(std::string_view setting) {
  std::vector<std::string> addresses;
  std::unordered_set<std::string> keys;
  for (std::string_view word : ownAddressWordsOf(setting)) {
    // An older version took "Taro <taro@example.jp>" as two words.
    if (word.size() > 2 && word.front() == '<' && word.back() == '>') {
      // Requiring more than two bytes keeps "<>" whole, so it fails the address check instead of
      // becoming an empty word.
      word = word.substr(1, word.size() - 2);
    }
    // When two spellings share one key, the first is kept as written.
    if (isOwnAddressText(word) && keys.insert(ownAddressKey(word)).second) {
      addresses.emplace_back(word);
    }
  }
  return addresses;
}

std::string ownAddressKey(std::string_view address) {
  return foldAscii(normalAddress(address));
}

OwnAddresses::OwnAddresses(const std::vector<std::string>& addresses) {
  keys_.reserve(addresses.size());
  for (const std::string& address : addresses) keys_.insert(ownAddressKey(address));
}

bool OwnAddresses::contains(std::string_view address) const {
  return !keys_.empty() && keys_.contains(ownAddressKey(address));
}

bool OwnAddresses::containsAll(const std::vector<std::string>& senders) const {
  // An empty sender list gives false, where all_of alone would give true.
  return !senders.empty() &&
         std::all_of(senders.begin(), senders.end(),
                     [&](const std::string& sender) { return contains(sender); });
}

void OwnAddresses::removeFrom(std::vector<std::string>& addresses) const {
  if (keys_.empty()) return;
  std::erase_if(addresses, [&](const std::string& address) { return contains(address); });
}

}  // namespace noctaris
