#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace noctaris {

// What a run read of a file: how many bytes, and a hash of them, so that the file can be told to
// begin with those bytes later without keeping them. Bytes are added in pieces of any size.
class ContentMark {
 public:
  static ContentMark of(std::string_view bytes);
  void add(std::string_view bytes);
  std::uint64_t length() const { return length_; }
  std::uint64_t hash() const;
  // The same length and hash.
  bool operator==(const ContentMark& other) const {
    return length_ == other.length_ && hash() == other.hash();
  }
  // A mark read back from its length and hash.
  static ContentMark read(std::uint64_t length, std::uint64_t hash);

 private:
  std::uint64_t length_ = 0;
  std::uint64_t state_ = 0x6a09e667f3bcc908ULL;
  std::uint64_t pending_ = 0;  // the bytes of an unfinished word, low bytes first
  std::optional<std::uint64_t> readHash_;
};

}  // namespace noctaris
