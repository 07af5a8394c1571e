// Hostile header texts go through the decoding of MIME encoded words on their way to the windows
// and the notices. Whatever the input: a text without "=?" comes back unchanged; decoding adds no
// control character (C0, DEL) that the input did not hold; a UTF-8 input stays UTF-8 and gains
// no C1 character, bidirectional override or isolate; and the output stays within a small
// multiple of the input (no character set turns a byte into more than a few characters).

#include <string>

#include "common/text.h"
#include "fuzz_support.h"
#include "mailbox/mime_words.h"

using noctaris::fuzz::expect;

namespace {

std::size_t controlBytes(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  return count;
}

std::size_t steeringCharacters(std::string_view utf8) {
  std::size_t count = 0;
  for (char32_t c : noctaris::toU32(utf8)) {
    count += (c >= 0x80 && c <= 0x9F) || c == 0x200E || c == 0x200F ||
             (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = noctaris::fuzz::bytesOf(data, size);
  const std::string shown = noctaris::decodeMimeWords(text);
  if (text.find("=?") == std::string_view::npos) {
    expect(shown == text, "a text without encoded words is shown as it stands");
  }
  expect(controlBytes(shown) <= controlBytes(text), "decoding adds no control character");
  expect(shown.size() <= 16 * text.size(), "the decoded text stays within bounds");
  if (noctaris::isUtf8(text)) {
    expect(noctaris::isUtf8(shown), "a UTF-8 text stays UTF-8");
    expect(steeringCharacters(shown) <= steeringCharacters(text),
           "decoding adds no C1 character, override or isolate");
  }
  return 0;
}
