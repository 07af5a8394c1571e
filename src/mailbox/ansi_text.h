#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace noctaris {

// A text of the mail client's files, in the system's ANSI code page (CP932). It keeps the bytes
// as read together with the characters they decode to, so that positions count characters and
// every part of a text carries its original bytes back: a line that the system does not change
// is written with exactly the bytes it was read with, even where two codes share one character
// (0xFA4A and 0x8754 both read as "Ⅰ") or a byte does not decode at all (it reads as the private
// character U+F780 + byte).
class AnsiText {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  static constexpr char32_t kRawByteBase = 0xF780;

  AnsiText() = default;
  // Decodes CP932 bytes.
  static AnsiText fromBytes(std::string_view bytes);
  // Encodes UTF-8 text: a private character U+F780 + b becomes the byte b again; a character that
  // CP932 cannot encode becomes "?". After an undecodable lead byte, a character with two codes
  // takes the one that does not join that byte.
  static AnsiText fromUtf8(std::string_view utf8);

  const std::string& bytes() const { return bytes_; }
  const std::u32string& chars() const { return chars_; }
  std::string utf8() const;

  std::size_t length() const { return chars_.size(); }
  bool empty() const { return chars_.empty(); }

  // Characters pos .. pos+n-1 that exist (pos counts from 1), with their original bytes.
  AnsiText mid(std::size_t pos, std::size_t n = npos) const;
  // Index (from 0) of the first occurrence of needle at or after character index from, or npos.
  std::size_t find(std::u32string_view needle, std::size_t from = 0) const;
  bool contains(std::u32string_view needle) const { return find(needle) != npos; }
  bool startsWith(std::u32string_view prefix) const;

  AnsiText operator+(const AnsiText& other) const;
  // Same bytes (and so the same characters).
  bool operator==(const AnsiText& other) const { return bytes_ == other.bytes_; }

 private:
  // Decodes bytes and appends them as characters of their own.
  void appendDecoded(std::string_view bytes);

  std::string bytes_;
  std::u32string chars_;
  std::vector<std::uint32_t> starts_;  // byte offset of each character, and the end
};

}  // namespace noctaris
