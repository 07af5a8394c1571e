#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace noctaris {

// A text of the mail client's files, in the system's ANSI code page (CP932). It keeps the bytes
// as read together with the characters they decode to, so that positions count characters and
// every part of a text carries its original bytes back: a line that the system does not change
// is written with exactly the bytes it was read with, even where two codes share one character
// (0xFA4A and 0x8754 both read as "Ⅰ") or a byte does not decode at all (it reads as the private
// character U+F780 + byte).
class Cp932Text {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  static constexpr char32_t kRawByteBase = 0xF780;

  Cp932Text() = default;
  Cp932Text(const Cp932Text& other);
  Cp932Text(Cp932Text&& other) noexcept;
  Cp932Text& operator=(const Cp932Text& other);
  Cp932Text& operator=(Cp932Text&& other) noexcept;
  ~Cp932Text();

  // Decodes CP932 bytes.
  static Cp932Text fromBytes(std::string_view bytes);
  static Cp932Text fromBytes(const char* bytes) { return fromBytes(std::string_view(bytes)); }
  static Cp932Text fromBytes(std::string&& bytes);
  // The UTF-8 text of CP932 bytes, decoded as fromBytes(bytes).utf8() would be, without making a
  // text of them.
  static std::string utf8Of(std::string_view bytes);
  // True when every byte is an ASCII character that CP932 reads as itself: the bytes are their
  // own UTF-8 text.
  static bool isPlainAscii(std::string_view bytes);
  // Encodes UTF-8 text: a private character U+F780 + b becomes the byte b again; a character that
  // CP932 cannot encode becomes "?". After an undecodable lead byte, a character with two codes
  // takes the one that does not join that byte.
  static Cp932Text fromUtf8(std::string_view utf8);

  const std::string& bytes() const { return bytes_; }
  const std::u32string& chars() const { return decoded().chars; }
  std::string utf8() const;
  // Appends the text as UTF-8 to out.
  void appendUtf8(std::string& out) const;

  std::size_t length() const;
  bool empty() const { return bytes_.empty(); }

  // Calls visit(c, begin, end) for every character in order, with the byte range [begin, end)
  // it was read from, without keeping the characters: a long text is walked in little memory.
  void visitChars(const std::function<void(char32_t, std::size_t, std::size_t)>& visit) const;

  // Characters pos .. pos+n-1 that exist (pos counts from 1), with their original bytes.
  Cp932Text mid(std::size_t pos, std::size_t n = npos) const;
  // The characters whose bytes lie in [begin, end); both are where a character begins (or the
  // end of the text).
  Cp932Text slice(std::size_t begin, std::size_t end = npos) const;
  // The byte offset of the first (last) character c, an ASCII character; npos when there is none.
  std::size_t firstOf(char c) const;
  std::size_t lastOf(char c) const;
  // Index (from 0) of the first occurrence of needle at or after character index from, or npos.
  std::size_t find(std::u32string_view needle, std::size_t from = 0) const;
  bool contains(std::u32string_view needle) const { return find(needle) != npos; }
  bool startsWith(std::u32string_view prefix) const;

  Cp932Text operator+(const Cp932Text& other) const;
  // Same bytes (and so the same characters).
  bool operator==(const Cp932Text& other) const { return bytes_ == other.bytes_; }

 private:
  struct Decoded {
    std::u32string chars;
    std::vector<std::uint32_t> starts;  // byte offset of each character, and the end
    // The characters are what the bytes decode to. A text joined from parts may differ: an
    // undecodable lead byte at the end of one part stays a character of its own even where the
    // next part's first byte would make a pair with it.
    bool fromBytes = true;
  };

  explicit Cp932Text(std::string bytes) : bytes_(std::move(bytes)) {}
  Cp932Text(std::string bytes, Decoded decoded);
  // The characters, decoded from the bytes when first asked for.
  const Decoded& decoded() const;
  std::size_t offsetOf(char c, bool first) const;
  // Decodes bytes and appends them as characters of their own.
  static void appendDecoded(Decoded& decoded, std::string_view bytes, std::size_t base);

  std::string bytes_;
  // Set once, when the characters are first needed (or at once for a joined text that differs
  // from its bytes' decoding); atomic, so that threads may read one text at the same time. Most
  // texts are only ever carried and compared as bytes and never pay for their characters.
  mutable std::atomic<const Decoded*> decoded_{nullptr};
};

}  // namespace noctaris
