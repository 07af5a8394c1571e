// Registration's split of any From text ends, and gives an address only with an at sign in it,
// and no double quote in either the address or the display name.

#include "addresses/sender.h"
#include "fuzz_support.h"
#include "mailbox/cp932_text.h"

using noctaris::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u32string text =
      noctaris::Cp932Text::fromBytes(noctaris::fuzz::bytesOf(data, size)).chars();
  const auto [address, name] = noctaris::senderOf(text);
  expect(address.empty() || address.find(U'@') != std::u32string::npos,
         "a registered address holds an at sign");
  expect(name.find(U'@') == std::u32string::npos, "a display name holds no at sign");
  expect(address.find(U'"') == std::u32string::npos && name.find(U'"') == std::u32string::npos,
         "no double quote is registered");
  return 0;
}
