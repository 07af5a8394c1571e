/*
 * Builds a mark by cutting the bytes, however they arrive, into 8-byte words taken low byte first
 * and mixing each word into state_. The bytes of an unfinished word wait in pending_, so the same
 * bytes give the same hash whether they come in one piece or many. A mark made by read() carries
 * no state and only gives back the hash it was made with.
 */
#include "files/content_mark.h"

#include <bit>
#include <cstring>

namespace noctaris {

namespace {

constexpr std::uint64_t kMixIn = 0x9e3779b97f4a7c15ULL;
constexpr std::uint64_t kMixOut = 0xbf58476d1ce4e5b9ULL;

// One word into the state: fast, and every bit of the word reaches every bit of the hash.
std::uint64_t mixWord(std::uint64_t state, std::uint64_t word) {
  return std::rotl(state ^ (word * kMixIn), 27) * kMixOut;
}

}  // namespace

ContentMark ContentMark::of(std::string_view bytes) {
  ContentMark mark;
  mark.add(bytes);
  return mark;
}

ContentMark ContentMark::read(std::uint64_t length, std::uint64_t hash) {
  ContentMark mark;
  mark.length_ = length;
  mark.readHash_ = hash;
  return mark;
}

void ContentMark::add(std::string_view bytes) {
  auto addByte = [&](unsigned char byte) {
    pending_ |= static_cast<std::uint64_t>(byte) << (8 * (length_ % 8));
    if (++length_ % 8 == 0) {
      state_ = mixWord(state_, pending_);
      pending_ = 0;
    }
  };
  std::size_t i = 0;
  // Fills the waiting word byte by byte until length_ is a multiple of 8, so the loop below mixes
  // only whole words; with length_ 5, three bytes go here first.
  for (; i < bytes.size() && length_ % 8 != 0; ++i) addByte(static_cast<unsigned char>(bytes[i]));
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    // Reads each word low byte first on any host, the order in which addByte packs pending_.
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    state_ = mixWord(state_, word);
    length_ += 8;
  }
  for (; i < bytes.size(); ++i) addByte(static_cast<unsigned char>(bytes[i]));
}

std::uint64_t ContentMark::hash() const {
  if (readHash_) return *readHash_;
  // Folding in length_ keeps contents that differ only by trailing zero bytes apart: "a" and "a\0"
  // leave the same pending_ but lengths 1 and 2.
  std::uint64_t h = mixWord(state_, pending_ ^ kMixOut) ^ length_;
  h = (h ^ (h >> 30)) * kMixOut;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
  return h ^ (h >> 31);
}

}  // namespace noctaris
