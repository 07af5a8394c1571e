// The addresses of any From field: each holds an at sign and is no longer than the field, there
// are no more of them than at signs, and nothing past the field is read (the field is a block of
// its own, so a read past it is a finding). On a plain "Name <a@b>" or a bare "a@b" they agree
// with the old rule of the last at sign.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "addresses/from_field.h"
#include "addresses/sender.h"
#include "fuzz_support.h"
#include "mailbox/cp932_text.h"

using noctaris::addressesOfFromField;
using noctaris::fuzz::expect;

namespace {

bool isAtom(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-/=?^_`{|}~.").find(static_cast<char>(c)) !=
             std::string_view::npos;
}

bool isNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
}

// The old rule on a From text of plain bytes.
std::string oldRule(const std::string& fromText) {
  return noctaris::lookupAddressOfUtf8(noctaris::Cp932Text::fromBytes(fromText));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = noctaris::fuzz::bytesOf(data, size);
  const std::unique_ptr<char[]> block(new char[size]);
  std::copy(input.begin(), input.end(), block.get());
  const std::vector<std::string> addresses =
      addressesOfFromField(std::string_view(block.get(), size));
  for (const std::string& address : addresses) {
    expect(address.find('@') != std::string::npos, "every address holds an at sign");
    expect(address.size() <= size, "no address is longer than the field");
  }
  expect(addresses.size() <= static_cast<std::size_t>(std::count(input.begin(), input.end(), '@')),
         "no more addresses than at signs");

  // The plain forms, made of the input's atom and name bytes.
  std::string atoms;
  std::string name;
  for (unsigned char c : input) {
    if (isAtom(c)) atoms += static_cast<char>(c);
    if (isNameByte(c)) name += static_cast<char>(c);
  }
  if (atoms.size() < 2) return 0;
  const std::string address =
      atoms.substr(0, atoms.size() / 2) + "@" + atoms.substr(atoms.size() / 2);
  for (const std::string& field : {" " + name + " <" + address + ">", " " + address}) {
    expect(addressesOfFromField(field) == std::vector<std::string>{address},
           "the address of a plain form");
    expect(oldRule(field) == address, "the old rule agrees on a plain form");
  }
  return 0;
}
