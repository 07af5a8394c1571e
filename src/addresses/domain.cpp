/*
 * Turns a domain's many spellings into one form for comparison. normalDomain drops one trailing
 * dot, folds ASCII case, and converts UTF-8 names to ASCII through libidn2, keeping the folded
 * text when that fails. normalAddress and normalPattern apply it after the last at sign; in a
 * pattern, labels holding "*" are only case-folded. spellingsOf adds the Unicode form back, each
 * with and without the dot, and hasPlainDomain tells when those spellings are just the address and
 * the address with a dot.
 */
#include "addresses/domain.h"

#include <idn2.h>

#include <algorithm>
#include <memory>

#include "common/text.h"

namespace noctaris {

namespace {

constexpr std::string_view kAcePrefix = "xn--";

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

struct IdnFree {
  void operator()(char* text) const { idn2_free(text); }
};

// The result of a libidn2 conversion; empty when it fails.
template <typename Convert>
std::string converted(const std::string& input, Convert convert) {
  char* output = nullptr;
  // A failed conversion yields an empty string, which every caller here takes as "keep the input".
  if (convert(input.c_str(), &output) != IDN2_OK || output == nullptr) return {};
  // The libidn2 buffer is freed here, after the copy below is made.
  const std::unique_ptr<char, IdnFree> owned(output);
  return std::string(output);
}

std::string_view withoutTrailingDot(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  return domain;
}

}  // namespace

// normalPattern gives it one label at a time as well.
std::string normalDomain(std::string_view domain) {
  domain = withoutTrailingDot(domain);
  const std::string folded = foldAscii(domain);
  // ASCII text needs no conversion; text with a NUL would be cut short by c_str, and invalid UTF-8
  // cannot be converted, so both keep their folded letters.
  if (isAscii(domain) || domain.find('\0') != std::string_view::npos || !isUtf8(domain)) {
    return folded;
  }
  std::string ascii = converted(folded, [](const char* in, char** out) {
    return idn2_to_ascii_8z(in, out, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  });
  return ascii.empty() ? folded : foldAscii(ascii);
}

namespace {

// The Unicode form of a normal domain; the domain itself when it has no ASCII-encoded label.
std::string unicodeDomain(const std::string& normal) {
  // Without "xn--" anywhere no label is ASCII-encoded, so libidn2 is not called.
  if (normal.find(kAcePrefix) == std::string::npos) return normal;
  std::string unicode = converted(
      normal, [](const char* in, char** out) { return idn2_to_unicode_8z8z(in, out, 0); });
  return unicode.empty() ? normal : unicode;
}

}  // namespace

std::string normalAddress(std::string_view address) {
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  return std::string(address.substr(0, at + 1)) + normalDomain(address.substr(at + 1));
}

std::vector<std::string> spellingsOf(std::string_view address) {
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos) return {std::string(address)};
  const std::string local(address.substr(0, at + 1));
  const std::string normal = normalDomain(address.substr(at + 1));
  const std::string unicode = unicodeDomain(normal);
  std::vector<std::string> spellings;
  for (const std::string* domain : {&normal, &unicode}) {
    for (const char* end : {"", "."}) {
      std::string spelling = local + *domain + end;
      if (std::find(spellings.begin(), spellings.end(), spelling) == spellings.end()) {
        spellings.push_back(std::move(spelling));
      }
    }
  }
  return spellings;
}

bool hasPlainDomain(std::string_view address) {
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos) return false;
  const std::string_view domain = address.substr(at + 1);
  return !domain.ends_with('.') && domain.find(kAcePrefix) == std::string_view::npos &&
         isAscii(domain) &&
         std::all_of(domain.begin(), domain.end(), [](char c) { return foldAscii(c) == c; });
}

std::string normalPattern(std::string_view pattern) {
  const std::size_t at = pattern.rfind('@');
  if (at == std::string_view::npos) return foldAscii(pattern);
  std::string normal = foldAscii(pattern.substr(0, at + 1));
  const std::string_view domain = withoutTrailingDot(pattern.substr(at + 1));
  std::size_t begin = 0;
  for (;;) {
    const std::size_t dot = domain.find('.', begin);
    // On the last label dot is npos, so npos - begin takes the rest; "*.Example.COM" becomes
    // "*.example.com".
    const std::string_view label = domain.substr(begin, dot - begin);
    normal += label.find('*') == std::string_view::npos ? normalDomain(label) : foldAscii(label);
    if (dot == std::string_view::npos) break;
    normal += '.';
    begin = dot + 1;
  }
  return normal;
}

}  // namespace noctaris
