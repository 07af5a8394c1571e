#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Character-level helpers over UTF-8 and UTF-32 texts, and numbers read from texts.
namespace noctaris {

std::u32string toU32(std::string_view utf8);

// The length (1 to 4) of the well-formed UTF-8 character that starts at text[at], or 0 when the
// bytes there are no UTF-8: a stray continuation byte, a cut-off sequence, an overlong form, a
// surrogate or a value above U+10FFFF.
std::size_t utf8Length(std::string_view text, std::size_t at);
bool isUtf8(std::string_view text);
std::string toUtf8(std::u32string_view text);
// Appends the UTF-8 bytes of c.
void appendUtf8(std::string& out, char32_t c);

// ASCII letters in lower case; every other byte as it is. The store and the mail headers ignore
// the case of ASCII letters only, whatever the locale says.
constexpr char foldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
std::string foldAscii(std::string_view text);
// An ASCII letter or digit, whatever the locale says of other bytes.
constexpr bool isAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Removes leading and trailing blanks (U+0020 only).
std::u32string_view trimBlanks(std::u32string_view text);
std::string_view trimBlanks(std::string_view text);

// The value of a text that reads as a number: optional blanks, a sign, digits with an optional
// decimal point and an optional exponent. Anything else (empty, "False", "なし") reads as none.
std::optional<double> parseNumber(std::string_view text);

// Rounds to the nearest whole number, a half to the even one.
double roundHalfEven(double value);

// A number converted to a whole number of the given width, rounding a half to even;
// none when it does not fit.
std::optional<std::int32_t> toInt32(double value);
std::optional<std::int16_t> toInt16(double value);

// The shortest decimal text that reads back as the same double ("1440", "12.5").
std::string shortestDecimal(double value);

}  // namespace noctaris
