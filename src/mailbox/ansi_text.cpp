#include "mailbox/ansi_text.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/messages.h"
#include "common/text.h"

namespace noctaris {

namespace {

constexpr bool isRawChar(char32_t c) {
  return c >= AnsiText::kRawByteBase && c < AnsiText::kRawByteBase + 0x100;
}

constexpr char32_t rawChar(unsigned char b) {
  return AnsiText::kRawByteBase + b;
}

// One iconv conversion descriptor, closed with the object.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw Error(std::string(msg::kCodecUnavailable) + std::generic_category().message(errno));
    }
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Converts all of in; false when iconv rejects it or leaves part of it.
  bool convert(std::string_view in, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // initial state
    char buffer[32];
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
        inLeft != 0 ||
        iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
      return false;
    }
    out.assign(buffer, outPtr);
    return true;
  }

 private:
  iconv_t cd_;
};

// The one character that CP932 bytes decode to; none when they do not decode to exactly one
// character, or decode to a raw character (a decoded character must never pass for a raw byte).
std::optional<char32_t> decodeOne(Iconv& decoder, std::string_view bytes) {
  std::string out;
  if (!decoder.convert(bytes, out) || out.size() != 4) return std::nullopt;
  auto byte = [&](int i) { return static_cast<char32_t>(static_cast<unsigned char>(out[i])); };
  char32_t c = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;  // UTF-32LE
  if (isRawChar(c)) return std::nullopt;
  return c;
}

// The decoding table, built once from glibc's CP932 converter: what every single byte and every
// lead byte + trail byte pair decodes to. Decoding then needs no iconv call.
struct Cp932Table {
  std::array<char32_t, 256>
      single{};                      // a byte on its own; the raw character when it does not decode
  std::array<bool, 256> lead{};      // the byte starts at least one pair that decodes
  std::unique_ptr<char32_t[]> pair;  // [lead << 8 | trail]; 0 where the pair does not decode
  std::vector<std::pair<char32_t, std::uint16_t>> codes;  // every pair's character, by character

  Cp932Table() : pair(new char32_t[0x10000]()) {
    Iconv decoder("UTF-32LE", "CP932");
    for (int b = 0; b < 0x100; ++b) {
      const char one[1] = {static_cast<char>(b)};
      if (auto c = decodeOne(decoder, std::string_view(one, 1))) {
        single[b] = *c;
        continue;
      }
      single[b] = rawChar(static_cast<unsigned char>(b));
      // Not a character of its own: it may lead double-byte characters.
      for (int t = 0; t < 0x100; ++t) {
        const char two[2] = {static_cast<char>(b), static_cast<char>(t)};
        if (auto c = decodeOne(decoder, std::string_view(two, 2)); c && *c != 0) {
          pair[b << 8 | t] = *c;
          lead[b] = true;
          codes.emplace_back(*c, static_cast<std::uint16_t>(b << 8 | t));
        }
      }
    }
    std::sort(codes.begin(), codes.end());
  }

  // A code of c whose first byte does not join the undecodable byte rawLead written before it
  // (several characters have two codes, 0xFA4A and 0x8754 both being "Ⅰ"); none when c has none.
  std::optional<std::string> codeAfter(unsigned char rawLead, char32_t c) const {
    auto it =
        std::lower_bound(codes.begin(), codes.end(), std::pair<char32_t, std::uint16_t>{c, 0});
    for (; it != codes.end() && it->first == c; ++it) {
      const auto first = static_cast<unsigned char>(it->second >> 8);
      if (pair[rawLead << 8 | first] == 0) {
        return std::string{static_cast<char>(first), static_cast<char>(it->second & 0xFF)};
      }
    }
    return std::nullopt;
  }
};

const Cp932Table& table() {
  static const Cp932Table instance;  // thread-safe initialization; retried if it threw
  return instance;
}

// The CP932 bytes of one character, or empty when CP932 has none for it.
std::string encodeOne(char32_t c) {
  thread_local Iconv encoder("CP932", "UTF-32LE");
  const char in[4] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8 & 0xFF),
                      static_cast<char>(c >> 16 & 0xFF), static_cast<char>(c >> 24 & 0xFF)};
  std::string out;
  if (!encoder.convert(std::string_view(in, 4), out)) out.clear();
  return out;
}

}  // namespace

void AnsiText::appendDecoded(std::string_view bytes) {
  const Cp932Table& t = table();
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max() - bytes_.size()) {
    throw Error(std::string(msg::kTextTooLong));
  }
  if (starts_.empty()) starts_.push_back(0);
  const auto base = static_cast<std::uint32_t>(bytes_.size());
  bytes_.append(bytes);
  chars_.reserve(chars_.size() + bytes.size());
  starts_.reserve(starts_.size() + bytes.size());
  starts_.pop_back();  // the old end becomes the start of the first new character
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    starts_.push_back(base + static_cast<std::uint32_t>(i));
    unsigned char b = p[i];
    if (t.lead[b] && i + 1 < n) {
      char32_t c = t.pair[b << 8 | p[i + 1]];
      if (c != 0) {
        chars_.push_back(c);
        i += 2;
        continue;
      }
    }
    // A single byte; a lead byte without a valid trail byte stands alone as its raw character.
    chars_.push_back(t.single[b]);
    ++i;
  }
  starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
}

AnsiText AnsiText::fromBytes(std::string_view bytes) {
  AnsiText text;
  text.appendDecoded(bytes);
  return text;
}

AnsiText AnsiText::fromUtf8(std::string_view utf8) {
  const Cp932Table& t = table();
  AnsiText text;
  // An undecodable lead byte just written: a trail byte after it would join it into a character.
  int rawLead = -1;
  for (char32_t c : toU32(utf8)) {
    std::string bytes;
    if (isRawChar(c)) {
      bytes.assign(1, static_cast<char>(c - kRawByteBase));
    } else if (bytes = encodeOne(c); bytes.empty()) {
      bytes = "?";
    } else if (rawLead >= 0 && t.pair[rawLead << 8 | static_cast<unsigned char>(bytes[0])] != 0) {
      // The usual code would read back as another character together with that byte.
      bytes = t.codeAfter(static_cast<unsigned char>(rawLead), c).value_or(bytes);
    }
    // Each character is decoded again from its own bytes, so that the characters are what the
    // bytes read back as (glibc encodes "¥" as 0x5C, which reads as "\").
    text.appendDecoded(bytes);
    const auto first = static_cast<unsigned char>(bytes[0]);
    rawLead = isRawChar(c) && t.lead[first] ? first : -1;
  }
  return text;
}

std::string AnsiText::utf8() const {
  return toUtf8(chars_);
}

AnsiText AnsiText::mid(std::size_t pos, std::size_t n) const {
  AnsiText part;
  if (pos == 0 || pos > chars_.size()) return part;
  const std::size_t first = pos - 1;
  const std::size_t count = std::min(n, chars_.size() - first);
  if (count == 0) return part;
  const std::uint32_t begin = starts_[first];
  const std::uint32_t end = starts_[first + count];
  part.bytes_ = bytes_.substr(begin, end - begin);
  part.chars_ = chars_.substr(first, count);
  part.starts_.reserve(count + 1);
  for (std::size_t k = first; k <= first + count; ++k) part.starts_.push_back(starts_[k] - begin);
  return part;
}

std::size_t AnsiText::find(std::u32string_view needle, std::size_t from) const {
  if (from > chars_.size()) return npos;
  std::size_t at = std::u32string_view(chars_).find(needle, from);
  return at == std::u32string_view::npos ? npos : at;
}

bool AnsiText::startsWith(std::u32string_view prefix) const {
  return std::u32string_view(chars_).substr(0, prefix.size()) == prefix;
}

AnsiText AnsiText::operator+(const AnsiText& other) const {
  if (other.empty()) return *this;
  if (empty()) return other;
  if (other.bytes_.size() > std::numeric_limits<std::uint32_t>::max() - bytes_.size()) {
    throw Error(std::string(msg::kTextTooLong));
  }
  AnsiText sum;
  sum.bytes_ = bytes_ + other.bytes_;
  sum.chars_ = chars_ + other.chars_;
  sum.starts_.reserve(starts_.size() + other.starts_.size() - 1);
  sum.starts_.assign(starts_.begin(), starts_.end() - 1);
  const auto shift = static_cast<std::uint32_t>(bytes_.size());
  for (std::uint32_t s : other.starts_) sum.starts_.push_back(s + shift);
  return sum;
}

}  // namespace noctaris
