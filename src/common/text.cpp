/*
 * Converts between UTF-8 and UTF-32, checks UTF-8 strictly, trims blanks, folds ASCII case, and
 * reads numbers from text and rounds them to integers. toU32 decodes leniently: a bad lead, a
 * cut-off sequence or a bad continuation byte each yield one U+FFFD and the scan moves on one
 * byte, while overlong forms and surrogates decode as they stand. utf8Length and isUtf8 reject
 * those, so a text can decode with no replacement character yet fail isUtf8. parseNumber checks
 * its whole grammar before std::from_chars reads the value.
 */
#include "common/text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace noctaris {

std::u32string toU32(std::string_view utf8) {
  std::u32string out;
  // Each step consumes at least one byte and adds one character, so the output never has more
  // characters than the input has bytes.
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto b = static_cast<unsigned char>(utf8[i]);
    // The lead's top bits give the number of continuation bytes: 0xE3 (1110 0011) gives 2, while a
    // continuation byte or 0xF8 and above gives -1.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + extra >= utf8.size()) {
      // Not UTF-8: keep the byte as the replacement character rather than fail.
      out.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    // The mask keeps the lead's payload bits; for E3 81 82, c starts at 0x3, becomes 0xC1, then
    // 0x3042.
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      auto t = static_cast<unsigned char>(utf8[i + k]);
      if ((t & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (t & 0x3F);
    }
    if (!ok) {
      out.push_back(U'\uFFFD');
      // Moving on by one byte lets a valid byte after a broken lead still decode: E3 41 gives
      // U+FFFD, then 'A'.
      ++i;
      continue;
    }
    out.push_back(c);
    i += extra + 1;
  }
  return out;
}

std::size_t utf8Length(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t k) {
    // Past the end it gives -1, which fails every range test below, so a cut-off sequence yields
    // 0.
    return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : -1;
  };
  const int lead = byte(0);
  if (lead < 0) return 0;
  if (lead < 0x80) return 1;
  // The second byte's range narrows for the leads that would give overlong forms, surrogates or
  // values above U+10FFFF.
  std::size_t length = 0;
  int low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 80 80 fails here because 0x80 is below the raised lower bound 0xA0.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k, low = 0x80, high = 0xBF) {
    const int b = byte(k);
    if (b < low || b > high) return 0;
  }
  return length;
}

bool isUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8Length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// U+3042 gives E3 81 82: c >> 12 is 3, (c >> 6) & 0x3F is 1, and c & 0x3F is 2.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string toUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) appendUtf8(out, c);
  return out;
}

// The result views the caller's text and lives only as long as it; an all-blank text gives an
// empty view.
template <typename View>
static View trimBlanksOf(View text) {
  std::size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  return text.substr(b, e - b);
}

std::string foldAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = foldAscii(c);
  return out;
}

std::u32string_view trimBlanks(std::u32string_view text) {
  return trimBlanksOf(text);
}
std::string_view trimBlanks(std::string_view text) {
  return trimBlanksOf(text);
}

std::optional<double> parseNumber(std::string_view text) {
  text = trimBlanks(text);
  std::size_t i = 0;
  auto digitsAt = [&](std::size_t& k) {
    std::size_t start = k;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
    return k - start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = digitsAt(i);
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits += digitsAt(i);
  }
  // Digits on both sides of the point count together, so ".5" and "5." read, while "." and "+" do
  // not.
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digitsAt(i) == 0) return std::nullopt;
  }
  // Anything left over fails, such as "12abc" or "1 2", since blanks are trimmed only at the ends.
  if (i != text.size()) return std::nullopt;
  // from_chars takes no leading '+'.
  std::string_view body = text[0] == '+' ? text.substr(1) : text;
  double value = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // An out-of-range result becomes infinity with the text's sign: "-1e999" gives negative
  // infinity.
  if (ec == std::errc::result_out_of_range) {
    return body[0] == '-' ? -std::numeric_limits<double>::infinity()
                          : std::numeric_limits<double>::infinity();
  }
  if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
  return value;
}

double roundHalfEven(double value) {
  // In the default rounding mode nearbyint rounds ties to even: 2.5 gives 2, 3.5 gives 4.
  return std::nearbyint(value);
}

template <typename Int>
static std::optional<Int> toInt(double value) {
  double r = roundHalfEven(value);
  // The negated test also rejects NaN, for which every comparison is false; 32767.5 rounds to
  // 32768, which does not fit int16 and gives none.
  if (!(r >= std::numeric_limits<Int>::min() && r <= std::numeric_limits<Int>::max())) {
    return std::nullopt;
  }
  return static_cast<Int>(r);
}

std::optional<std::int32_t> toInt32(double value) {
  return toInt<std::int32_t>(value);
}
std::optional<std::int16_t> toInt16(double value) {
  return toInt<std::int16_t>(value);
}

std::string shortestDecimal(double value) {
  char buffer[64];
  // With no format given, to_chars writes the shortest text that reads back exactly.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

}  // namespace noctaris
