#include "mailbox/cp932_table.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/iconv_converter.h"

namespace noctaris {

namespace {

// The one character that CP932 bytes decode to; none when they do not decode to exactly one
// character, or decode to a raw character (a decoded character must never pass for a raw byte).
std::optional<char32_t> decodeOne(IconvConverter& decoder, std::string_view bytes) {
  std::string out;
  if (!decoder.convert(bytes, out) || out.size() != 4) return std::nullopt;
  auto byte = [&](int i) { return static_cast<char32_t>(static_cast<unsigned char>(out[i])); };
  char32_t c = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;  // UTF-32LE
  if (isRawChar(c)) return std::nullopt;
  return c;
}

}  // namespace

Cp932Table::Cp932Table() : pair(new char32_t[0x10000]()) {
  IconvConverter decoder("UTF-32LE", "CP932");
  IconvConverter encoder("CP932", "UTF-32LE");
  for (int b = 0; b < 0x100; ++b) {
    const char one[1] = {static_cast<char>(b)};
    if (auto c = decodeOne(decoder, std::string_view(one, 1))) {
      single[b] = *c;
      continue;
    }
    single[b] = rawChar(static_cast<unsigned char>(b));
    // Not a character of its own: it may lead double-byte characters.
    decodePairs(decoder, static_cast<unsigned char>(b));
  }
  for (int b = 0; b < 0x80; ++b) {
    const char in[4] = {static_cast<char>(b), 0, 0, 0};
    std::string out;
    ascii[b] = single[b] == static_cast<char32_t>(b) && !lead[b] &&
               encoder.convert(std::string_view(in, 4), out) &&
               out == std::string(1, static_cast<char>(b));
  }
}

// Every pair that starts with b. The pairs go to iconv together, which is many times faster
// than pair by pair (CP932 keeps no state from one character to the next); a pair that iconv
// rejects there does not decode, and the rest go on together. Anything else unexpected is
// tried alone.
void Cp932Table::decodePairs(IconvConverter& decoder, unsigned char b) {
  std::string bytes(0x200, static_cast<char>(b));
  for (int t = 0; t < 0x100; ++t) bytes[2 * t + 1] = static_cast<char>(t);
  std::string out;
  for (std::size_t t = 0; t < 0x100;) {
    bool rejected = false;
    const std::size_t taken =
        decoder.convertSome(std::string_view(bytes).substr(2 * t), out, rejected);
    // Taken whole, each pair is one character (UTF-32LE).
    const bool whole = taken % 2 == 0 && out.size() == taken * 2;
    const std::size_t pairs = whole ? taken / 2 : 0;
    for (std::size_t k = 0; k < pairs; ++k, ++t) {
      auto byte = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(out[4 * k + i]));
      };
      setPair(b, t, byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
    }
    if (t < 0x100) {
      if (!(whole && rejected)) {
        if (auto c = decodeOne(decoder, std::string_view(bytes).substr(2 * t, 2))) {
          setPair(b, t, *c);
        }
      }
      ++t;
    }
  }
}

void Cp932Table::setPair(unsigned char b, std::size_t t, char32_t c) {
  // A decoded character must never pass for a raw byte; U+0000 stands for no character.
  if (c == 0 || isRawChar(c)) return;
  pair[b << 8 | t] = c;
  lead[b] = true;
}

std::optional<std::string> Cp932Table::codeAfter(unsigned char rawLead, char32_t c) const {
  // Every pair's character with its code, by character: needed only here, made on first use.
  static const std::vector<std::pair<char32_t, std::uint16_t>> codes = [this] {
    std::vector<std::pair<char32_t, std::uint16_t>> all;
    for (std::uint32_t code = 0; code < 0x10000; ++code) {
      if (pair[code] != 0) all.emplace_back(pair[code], static_cast<std::uint16_t>(code));
    }
    std::sort(all.begin(), all.end());
    return all;
  }();
  auto it = std::lower_bound(codes.begin(), codes.end(), std::pair<char32_t, std::uint16_t>{c, 0});
  for (; it != codes.end() && it->first == c; ++it) {
    const auto first = static_cast<unsigned char>(it->second >> 8);
    if (pair[rawLead << 8 | first] == 0) {
      return std::string{static_cast<char>(first), static_cast<char>(it->second & 0xFF)};
    }
  }
  return std::nullopt;
}

const Cp932Table& cp932Table() {
  static const Cp932Table instance;
  return instance;
}

std::string encodeOne(char32_t c) {
  thread_local IconvConverter encoder("CP932", "UTF-32LE");
  const char in[4] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8 & 0xFF),
                      static_cast<char>(c >> 16 & 0xFF), static_cast<char>(c >> 24 & 0xFF)};
  std::string out;
  if (!encoder.convert(std::string_view(in, 4), out)) out.clear();
  return out;
}

}  // namespace noctaris
