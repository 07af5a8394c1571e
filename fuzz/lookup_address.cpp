// The junk check's sender address of any From text is empty when the text has no at sign, and
// otherwise the whole run of characters between delimiters that holds the last at sign.

#include <string>
#include <vector>

#include "addresses/sender.h"
#include "fuzz_support.h"
#include "mailbox/cp932_text.h"

using noctaris::fuzz::expect;

namespace {

bool isDelimiter(char32_t c) {
  return std::u32string_view(U"\"><)( ").find(c) != std::u32string_view::npos;
}

// The text cut at every delimiter; the last piece that holds an at sign.
std::u32string reference(std::u32string_view text) {
  std::vector<std::u32string> pieces(1);
  for (char32_t c : text) {
    if (isDelimiter(c)) {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  std::u32string found;
  for (const std::u32string& piece : pieces) {
    if (piece.find(U'@') != std::u32string::npos) found = piece;
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // From texts come from CP932 mail files.
  const std::u32string text =
      noctaris::Cp932Text::fromBytes(noctaris::fuzz::bytesOf(data, size)).chars();
  const std::u32string address = noctaris::lookupAddressOf(text);
  expect(address == reference(text), "the run around the last at sign");
  expect(address.empty() == (text.find(U'@') == std::u32string::npos),
         "an address exactly when the text holds an at sign");
  return 0;
}
