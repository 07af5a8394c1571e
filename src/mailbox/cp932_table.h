#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "mailbox/cp932_text.h"

namespace noctaris {

class IconvConverter;

// What Cp932Text reads and writes with: the decoding of every CP932 byte and pair, made once
// from glibc's CP932 converter, so that decoding needs no iconv call.

// The private character that stands for a byte that does not decode.
constexpr bool isRawChar(char32_t c) {
  return c >= Cp932Text::kRawByteBase && c < Cp932Text::kRawByteBase + 0x100;
}

constexpr char32_t rawChar(unsigned char b) {
  return Cp932Text::kRawByteBase + b;
}

// The decoding table: what every single byte and every lead byte + trail byte pair decodes to.
struct Cp932Table {
  std::array<char32_t, 256>
      single{};                      // a byte on its own; the raw character when it does not decode
  std::array<bool, 256> lead{};      // the byte starts at least one pair that decodes
  std::unique_ptr<char32_t[]> pair;  // [lead << 8 | trail]; 0 where the pair does not decode
  std::array<bool, 0x80> ascii{};    // the ASCII character is its own byte, both ways

  Cp932Table();

  // True when every character of text is ASCII and stands for its own byte.
  template <typename Char>
  bool allAscii(std::basic_string_view<Char> text) const {
    for (Char c : text) {
      const auto code = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(c));
      if (code >= 0x80 || !ascii[code]) return false;
    }
    return true;
  }

  // The character that starts at p[i] (of n bytes); returns its length in bytes.
  std::size_t decodeAt(const unsigned char* p, std::size_t n, std::size_t i, char32_t& c) const {
    const unsigned char b = p[i];
    if (lead[b] && i + 1 < n) {
      if (char32_t two = pair[b << 8 | p[i + 1]]; two != 0) {
        c = two;
        return 2;
      }
    }
    // A single byte; a lead byte without a valid trail byte stands alone as its raw character.
    c = single[b];
    return 1;
  }

  // A code of c whose first byte does not join the undecodable byte rawLead written before it
  // (several characters have two codes, 0xFA4A and 0x8754 both being "Ⅰ"); none when c has none.
  std::optional<std::string> codeAfter(unsigned char rawLead, char32_t c) const;

 private:
  void decodePairs(IconvConverter& decoder, unsigned char b);
  void setPair(unsigned char b, std::size_t t, char32_t c);
};

// The table, made on first use (thread-safe; made again if making it threw).
const Cp932Table& cp932Table();

// The CP932 bytes of one character, or empty when CP932 has none for it.
std::string encodeOne(char32_t c);

}  // namespace noctaris
