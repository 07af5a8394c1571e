// Any bytes read as CP932 text keep exactly those bytes, also when the text is cut into two parts
// and joined, and every character carries the bytes it was read from. Encoded again from its
// characters alone, the text gives the same characters and the same bytes, except where a
// character has two codes (the NEC and the IBM rows share characters): the encoder picks one.

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mailbox/cp932_text.h"

using noctaris::Cp932Text;
using noctaris::fuzz::expect;

namespace {

bool isRaw(char32_t c) {
  return c >= Cp932Text::kRawByteBase && c < Cp932Text::kRawByteBase + 0x100;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = noctaris::fuzz::bytesOf(data, size);
  const Cp932Text text = Cp932Text::fromBytes(bytes);
  expect(text.bytes() == bytes, "the text keeps the bytes it was read from");

  const std::size_t cut = size == 0 ? 0 : data[0] % (text.length() + 1);
  const Cp932Text joined = text.mid(1, cut) + text.mid(cut + 1);
  expect(joined.bytes() == bytes && joined.chars() == text.chars(), "two parts join to the whole");

  std::vector<std::string> encoded;  // the bytes each character encodes to on its own
  for (std::size_t i = 1; i <= text.length(); ++i) {
    const Cp932Text one = text.mid(i, 1);
    const char32_t c = one.chars()[0];
    if (isRaw(c)) {
      expect(one.bytes() == std::string(1, static_cast<char>(c - Cp932Text::kRawByteBase)),
             "an undecodable byte stands for itself");
    }
    expect(Cp932Text::fromBytes(one.bytes()).chars() == one.chars(),
           "a character's own bytes read as that character");
    const Cp932Text again = Cp932Text::fromUtf8(one.utf8());
    expect(again.chars() == one.chars(), "a character encoded again is the same character");
    expect(again.bytes() == one.bytes() || !isRaw(c), "an undecodable byte is encoded as itself");
    encoded.push_back(again.bytes());
  }

  const Cp932Text again = Cp932Text::fromUtf8(text.utf8());
  expect(again.chars() == text.chars(), "decoded and encoded again, the characters are the same");
  for (std::size_t i = 1; i <= again.length(); ++i) {
    // Right after an undecodable lead byte a character may take its other code, the one that
    // does not pair with that byte.
    const bool afterRawByte = i > 1 && isRaw(again.chars()[i - 2]);
    expect(again.mid(i, 1).bytes() == encoded[i - 1] || afterRawByte,
           "decoded and encoded again, each character has its bytes");
  }
  return 0;
}
