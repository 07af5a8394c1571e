/*
 * Holds a text's CP932 bytes and, on demand, the characters they decode to with each character's
 * byte start, kept behind an atomic pointer so that concurrent readers share one decoding.
 * Characters decoded from the bytes are only a cache: copies drop them, and most operations decode
 * on the fly through cp932Table without building it. Characters made by fromUtf8 or by joining
 * texts (fromBytes false) are part of the value, because they can differ from what the whole bytes
 * decode to. Every operation that finds such characters goes by them and keeps them in its result.
 * Byte offsets are held in 32 bits, which checkLength enforces.
 */
#include "mailbox/cp932_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/messages.h"
#include "common/text.h"
#include "mailbox/cp932_table.h"

namespace noctaris {

namespace {

// Every path that builds starts or joins bytes calls this first, so that each offset and the end
// fit the 32-bit starts.
void checkLength(std::size_t bytes) {
  if (bytes > std::numeric_limits<std::uint32_t>::max()) {
    throw Error(std::string(msg::kTextTooLong));
  }
}

const unsigned char* unsignedBytes(std::string_view bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}

}  // namespace

// The text owns the new Decoded; the destructor or a move assignment frees it.
Cp932Text::Cp932Text(std::string bytes, Decoded decoded)
    : bytes_(std::move(bytes)), decoded_(new Decoded(std::move(decoded))) {}

Cp932Text::Cp932Text(const Cp932Text& other) : bytes_(other.bytes_) {
  // Characters decoded from the bytes are decoded again when needed; those of a joined text are
  // part of its value.
  const Decoded* d = other.decoded_.load(std::memory_order_acquire);
  // Kept characters are copied, since the copied bytes alone would not give them back.
  if (d && !d->fromBytes) decoded_.store(new Decoded(*d), std::memory_order_release);
}

Cp932Text::Cp932Text(Cp932Text&& other) noexcept
    : bytes_(std::move(other.bytes_)), decoded_(other.decoded_.exchange(nullptr)) {
  // The moved-from text is left empty with no characters, so its bytes and characters still agree
  // and its destructor frees nothing.
  other.bytes_.clear();
}

Cp932Text& Cp932Text::operator=(const Cp932Text& other) {
  // Building a copy and moving it in applies the copy constructor's rule: cached characters are
  // dropped, kept ones copied.
  if (this != &other) *this = Cp932Text(other);
  return *this;
}

Cp932Text& Cp932Text::operator=(Cp932Text&& other) noexcept {
  if (this != &other) {
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
    // The other's pointer is taken, nulling it, and the one this text held is deleted.
    delete decoded_.exchange(other.decoded_.exchange(nullptr));
  }
  return *this;
}

Cp932Text::~Cp932Text() {
  delete decoded_.load(std::memory_order_acquire);
}

// Appends the characters of bytes that sit at byte offset base in the whole text. starts holds one
// entry per character plus the end: "A" and then a pair, at base 0, give 0, 1, 3; a next part at
// base 3 pops that 3 and pushes it again as the start of its first character.
void Cp932Text::appendDecoded(Decoded& decoded, std::string_view bytes, std::size_t base) {
  const Cp932Table& t = cp932Table();
  checkLength(base + bytes.size());
  if (!decoded.starts.empty()) decoded.starts.pop_back();  // the old end starts the new part
  // At most one character per byte, so these reserves cover the whole part.
  decoded.chars.reserve(decoded.chars.size() + bytes.size());
  decoded.starts.reserve(decoded.starts.size() + bytes.size() + 1);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c;
    decoded.starts.push_back(static_cast<std::uint32_t>(base + i));
    i += t.decodeAt(p, bytes.size(), i, c);
    decoded.chars.push_back(c);
  }
  decoded.starts.push_back(static_cast<std::uint32_t>(base + bytes.size()));
}

// Lock-free lazy decoding: two threads may both decode, but only one result is stored; the loser's
// copy is freed by its unique_ptr, and both return the stored one.
const Cp932Text::Decoded& Cp932Text::decoded() const {
  if (const Decoded* d = decoded_.load(std::memory_order_acquire)) return *d;
  auto made = std::make_unique<Decoded>();
  appendDecoded(*made, bytes_, 0);
  const Decoded* expected = nullptr;
  if (decoded_.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) {
    return *made.release();
  }
  return *expected;  // another thread was first
}

Cp932Text Cp932Text::fromBytes(std::string_view bytes) {
  checkLength(bytes.size());
  return Cp932Text(std::string(bytes));
}

Cp932Text Cp932Text::fromBytes(std::string&& bytes) {
  checkLength(bytes.size());
  return Cp932Text(std::move(bytes));
}

Cp932Text Cp932Text::fromUtf8(std::string_view utf8) {
  const Cp932Table& t = cp932Table();
  // ASCII that stands for its own bytes decodes back unchanged, so the bytes are the UTF-8 bytes
  // and no characters need keeping.
  if (t.allAscii(utf8)) return fromBytes(utf8);
  std::string bytes;
  Decoded decoded;
  decoded.fromBytes = false;
  // An undecodable lead byte just written: a trail byte after it would join it into a character.
  int rawLead = -1;
  for (char32_t c : toU32(utf8)) {
    std::string code;
    if (isRawChar(c)) {
      // A private raw character is written as its byte again.
      code.assign(1, static_cast<char>(c - kRawByteBase));
    } else if (code = encodeOne(c); code.empty()) {
      code.assign(1, '?');
    } else if (rawLead >= 0 && t.pair[rawLead << 8 | static_cast<unsigned char>(code[0])] != 0) {
      // The usual code would read back as another character together with that byte.
      code = t.codeAfter(static_cast<unsigned char>(rawLead), c).value_or(code);
    }
    // Each character is decoded again from its own bytes, so that the characters are what the
    // bytes read back as (glibc encodes "¥" as 0x5C, which reads as "\").
    appendDecoded(decoded, code, bytes.size());
    // The kept characters are those each code reads as on its own, which is why this text keeps
    // them rather than decoding its bytes.
    bytes += code;
    const auto first = static_cast<unsigned char>(code[0]);
    // Example: raw character U+F780 + 0x81 is written as byte 0x81; if 0x81 leads pairs, the next
    // character's code is checked against pair[0x81 << 8 | its first byte].
    rawLead = isRawChar(c) && t.lead[first] ? first : -1;
  }
  return Cp932Text(std::move(bytes), std::move(decoded));
}

// Calls visit with each character and its byte range [begin, end), from kept or cached characters
// when there are any, otherwise decoding without filling the cache.
void Cp932Text::visitChars(
    const std::function<void(char32_t, std::size_t, std::size_t)>& visit) const {
  if (const Decoded* d = decoded_.load(std::memory_order_acquire)) {
    for (std::size_t k = 0; k < d->chars.size(); ++k)
      visit(d->chars[k], d->starts[k], d->starts[k + 1]);
    return;
  }
  const Cp932Table& t = cp932Table();
  const unsigned char* p = unsignedBytes(bytes_);
  for (std::size_t i = 0; i < bytes_.size();) {
    char32_t c;
    const std::size_t length = t.decodeAt(p, bytes_.size(), i, c);
    visit(c, i, i + length);
    i += length;
  }
}

std::string Cp932Text::utf8() const {
  std::string out;
  appendUtf8(out);
  return out;
}

namespace {

// Appends CP932 bytes decoded, as UTF-8.
void appendDecodedUtf8(std::string& out, std::string_view bytes) {
  const Cp932Table& t = cp932Table();
  if (t.allAscii(bytes)) {
    out += bytes;
    return;
  }
  // A capacity guess of one and a half output bytes per input byte; the result does not depend on
  // it.
  out.reserve(out.size() + bytes.size() + bytes.size() / 2);
  const unsigned char* p = unsignedBytes(bytes);
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c;
    i += t.decodeAt(p, bytes.size(), i, c);
    noctaris::appendUtf8(out, c);
  }
}

}  // namespace

bool Cp932Text::isPlainAscii(std::string_view bytes) {
  return cp932Table().allAscii(bytes);
}

std::string Cp932Text::utf8Of(std::string_view bytes) {
  std::string out;
  appendDecodedUtf8(out, bytes);
  return out;
}

void Cp932Text::appendUtf8(std::string& out) const {
  if (const Decoded* d = decoded_.load(std::memory_order_acquire)) {
    for (char32_t c : d->chars) noctaris::appendUtf8(out, c);
    return;
  }
  appendDecodedUtf8(out, bytes_);
}

// Counts by decoding without building the cache when there are no characters yet.
std::size_t Cp932Text::length() const {
  if (const Decoded* d = decoded_.load(std::memory_order_acquire)) return d->chars.size();
  const Cp932Table& t = cp932Table();
  const unsigned char* p = unsignedBytes(bytes_);
  std::size_t count = 0;
  for (std::size_t i = 0; i < bytes_.size(); ++count) {
    char32_t c;
    i += t.decodeAt(p, bytes_.size(), i, c);
  }
  return count;
}

// pos counts from 1; pos 0, n 0 or pos past the end give an empty text.
Cp932Text Cp932Text::mid(std::size_t pos, std::size_t n) const {
  if (pos == 0 || n == 0) return Cp932Text();
  const Decoded* d = decoded_.load(std::memory_order_acquire);
  if (d && !d->fromBytes) {
    if (pos > d->chars.size()) return Cp932Text();
    const std::size_t first = pos - 1;
    const std::size_t count = std::min(n, d->chars.size() - first);
    const std::uint32_t begin = d->starts[first];
    const std::uint32_t end = d->starts[first + count];
    Decoded part;
    part.fromBytes = false;
    part.chars = d->chars.substr(first, count);
    part.starts.reserve(count + 1);
    for (std::size_t k = first; k <= first + count; ++k)
      part.starts.push_back(d->starts[k] - begin);
    // Example: starts 0, 1, 3, 4 with pos 2 and n 2 give first 1, count 2, bytes [1, 4) and
    // rebased starts 0, 2, 3.
    return Cp932Text(bytes_.substr(begin, end - begin), std::move(part));
  }
  // A part of what the bytes decode to is what its own bytes decode to: it begins where a
  // character begins, and its last character ends the same way with or without what follows.
  const Cp932Table& t = cp932Table();
  const unsigned char* p = unsignedBytes(bytes_);
  std::size_t begin = bytes_.size();
  std::size_t i = 0;
  // k numbers the character at byte i; begin is set on reaching pos and the loop stops once n
  // characters follow it. With n npos, k - pos never reaches n, so the part runs to the end.
  for (std::size_t k = 1; i < bytes_.size(); ++k) {
    if (k == pos) begin = i;
    if (k >= pos && k - pos == n) break;
    char32_t c;
    i += t.decodeAt(p, bytes_.size(), i, c);
  }
  // begin stays at the byte count when pos lies past the last character.
  if (begin >= bytes_.size()) return Cp932Text();
  return Cp932Text(bytes_.substr(begin, i - begin));
}

// Takes byte offsets [begin, end). With kept characters, it takes the characters whose starts fall
// in that range: starts 0, 1, 3, 4 with begin 2 and end 4 give the character at byte 3 alone.
Cp932Text Cp932Text::slice(std::size_t begin, std::size_t end) const {
  end = std::min(end, bytes_.size());
  if (begin >= end) return Cp932Text();
  const Decoded* d = decoded_.load(std::memory_order_acquire);
  if (!d || d->fromBytes) return Cp932Text(bytes_.substr(begin, end - begin));
  const auto first = std::lower_bound(d->starts.begin(), d->starts.end(), begin);
  const auto last = std::lower_bound(first, d->starts.end(), end);
  return mid(static_cast<std::size_t>(first - d->starts.begin()) + 1,
             static_cast<std::size_t>(last - first));
}

std::size_t Cp932Text::firstOf(char c) const {
  return offsetOf(c, true);
}

std::size_t Cp932Text::lastOf(char c) const {
  return offsetOf(c, false);
}

// Returns a byte offset, not a character index; npos when c does not occur as a character of its
// own.
std::size_t Cp932Text::offsetOf(char c, bool first) const {
  const auto wanted = static_cast<char32_t>(static_cast<unsigned char>(c));
  const Decoded* d = decoded_.load(std::memory_order_acquire);
  if (d && !d->fromBytes) {
    const std::u32string_view chars(d->chars);
    const std::size_t at = first ? chars.find(wanted) : chars.rfind(wanted);
    return at == std::u32string_view::npos ? npos : d->starts[at];
  }
  const Cp932Table& t = cp932Table();
  if (wanted < 0x40 && t.ascii[wanted]) {
    // A byte below 0x40 is never part of a double-byte character: the bytes tell.
    const std::size_t at = first ? bytes_.find(c) : bytes_.rfind(c);
    return at == std::string::npos ? npos : at;
  }
  const unsigned char* p = unsignedBytes(bytes_);
  std::size_t found = npos;
  // Scans every character, keeping the last match unless the first is wanted.
  for (std::size_t i = 0; i < bytes_.size();) {
    char32_t decoded;
    const std::size_t length = t.decodeAt(p, bytes_.size(), i, decoded);
    if (decoded == wanted) {
      found = i;
      if (first) break;
    }
    i += length;
  }
  return found;
}

// Returns a character index and builds the cache when there is none.
std::size_t Cp932Text::find(std::u32string_view needle, std::size_t from) const {
  const std::u32string& chars = decoded().chars;
  if (from > chars.size()) return npos;
  std::size_t at = std::u32string_view(chars).find(needle, from);
  return at == std::u32string_view::npos ? npos : at;
}

bool Cp932Text::startsWith(std::u32string_view prefix) const {
  const Decoded* d = decoded_.load(std::memory_order_acquire);
  if ((!d || d->fromBytes) && cp932Table().allAscii(prefix)) {
    // ASCII bytes are characters of their own, so the bytes tell.
    if (prefix.size() > bytes_.size()) return false;
    for (std::size_t k = 0; k < prefix.size(); ++k) {
      if (static_cast<unsigned char>(bytes_[k]) != prefix[k]) return false;
    }
    return true;
  }
  // substr clamps, so a prefix longer than the text compares unequal.
  return std::u32string_view(decoded().chars).substr(0, prefix.size()) == prefix;
}

Cp932Text Cp932Text::operator+(const Cp932Text& other) const {
  // An empty side returns the other as it is, kept characters included.
  if (other.empty()) return *this;
  if (empty()) return other;
  checkLength(bytes_.size() + other.bytes_.size());
  const Decoded* a = decoded_.load(std::memory_order_acquire);
  const Decoded* b = other.decoded_.load(std::memory_order_acquire);
  if ((!a || a->fromBytes) && (!b || b->fromBytes)) {
    // The sum's bytes decode to the two parts' characters unless this text ends with an
    // undecodable lead byte that the other's first byte would make a pair with.
    const Cp932Table& t = cp932Table();
    const auto last = static_cast<unsigned char>(bytes_.back());
    const auto first = static_cast<unsigned char>(other.bytes_.front());
    // Joining also needs the last character to be that single byte: for example, a text ending in
    // a lone lead byte, read as its raw character, followed by a text whose first byte is a valid
    // trail byte would otherwise read back as one pair.
    const bool joins = t.lead[last] && t.pair[last << 8 | first] != 0 &&
                       decoded().starts[decoded().chars.size() - 1] + 1 == bytes_.size();
    if (!joins) return Cp932Text(bytes_ + other.bytes_);
  }
  const Decoded& left = decoded();
  const Decoded& right = other.decoded();
  Decoded sum;
  sum.fromBytes = false;
  sum.chars = left.chars + right.chars;
  sum.starts.reserve(left.starts.size() + right.starts.size() - 1);
  // Left's end entry is dropped; right's first start plus shift takes its place.
  sum.starts.assign(left.starts.begin(), left.starts.end() - 1);
  const auto shift = static_cast<std::uint32_t>(bytes_.size());
  for (std::uint32_t s : right.starts) sum.starts.push_back(s + shift);
  return Cp932Text(bytes_ + other.bytes_, std::move(sum));
}

}  // namespace noctaris
