// The mailboxes of any address-list field: each address is the mailbox's own, never text from a
// comment or a quoted string. Every at sign that parts an address is one of the field's own at
// signs, and nothing past the field is read (the field is a block of its own, so a read past it
// is a finding). A comment or a quoted string put anywhere between the words of a field gives no
// address any of its text, save a quoted string that is the local part of an address. On a plain
// "Name <a@b>" or a bare "a@b" the reader and the old rule of the last at sign agree.
// A field's reading as bytes and its reading with raw Japanese names give the same mailboxes,
// or the reader gives none; and where it gives some, they are those of the field with every byte
// of 0x80 and above and every ESC put as a letter: those bytes part nothing for a mail server.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "addresses/from_field.h"
#include "addresses/sender.h"
#include "fuzz_support.h"
#include "mailbox/cp932_text.h"

using noctaris::addressesOfFromField;
using noctaris::FieldMailbox;
using noctaris::FieldReading;
using noctaris::readAddressList;
using noctaris::readAddressListAs;
using noctaris::fuzz::expect;

namespace {

// The byte that marks the text put in comments and quoted strings; the rest of the field has none.
constexpr char kMark = '\x7f';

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

// The address without its quoted strings (the field's own bytes hold no quote nor backslash).
std::string unquoted(const std::string& address) {
  std::string text;
  bool quoted = false;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (address[i] == '"') {
      quoted = !quoted;
    } else if (quoted && address[i] == '\\') {
      ++i;
    } else if (!quoted) {
      text += address[i];
    }
  }
  return text;
}

void expectOwnMailboxes(std::string_view field) {
  const std::optional<std::vector<FieldMailbox>> mailboxes = readAddressList(field);
  if (!mailboxes) return;
  for (const FieldMailbox& mailbox : *mailboxes) {
    if (mailbox.address.empty()) continue;
    expect(mailbox.at < field.size() && field[mailbox.at] == '@',
           "an address is parted by one of the field's at signs");
    const std::string outside = unquoted(mailbox.address);
    expect(outside.find(kMark) == std::string::npos,
           "no address takes text from a comment or a quoted string");
    const std::size_t at = outside.find('@');
    expect(at != std::string::npos && outside.find('@', at + 1) == std::string::npos,
           "one at sign outside quotes");
    expect(mailbox.address.size() <= field.size(), "no address is longer than the field");
  }
}

using Mailboxes = std::optional<std::vector<FieldMailbox>>;

bool sameMailboxes(const Mailboxes& a, const Mailboxes& b) {
  if (!a || !b) return !a && !b;
  return std::equal(a->begin(), a->end(), b->begin(), b->end(),
                    [](const FieldMailbox& x, const FieldMailbox& y) {
                      return x.address == y.address && x.at == y.at;
                    });
}

void expectOneReading(std::string_view field) {
  const Mailboxes read = readAddressList(field);
  if (!read) return;
  expect(sameMailboxes(read, readAddressListAs(field, FieldReading::kBytes)),
         "the mailboxes read are those of the reading as bytes");
  expect(sameMailboxes(read, readAddressListAs(field, FieldReading::kJapaneseNames)),
         "the mailboxes read are those of the reading with raw Japanese names");
  std::string letters(field);
  for (char& c : letters) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\x1b') c = 'x';
  }
  const Mailboxes plain = readAddressList(letters);
  expect(plain.has_value() && plain->size() == read->size(),
         "bytes of 0x80 and above and ESC part no mailboxes");
  for (std::size_t i = 0; plain && i < std::min(plain->size(), read->size()); ++i) {
    const FieldMailbox& mailbox = (*read)[i];
    // (A domain of these bytes may be no domain of mail when put as letters, and the reverse.)
    expect(mailbox.address.empty() || (*plain)[i].address.empty() || (*plain)[i].at == mailbox.at,
           "bytes of 0x80 and above and ESC move no at sign");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = noctaris::fuzz::bytesOf(data, size);
  const std::unique_ptr<char[]> block(new char[size]);
  std::copy(input.begin(), input.end(), block.get());
  const std::string_view field(block.get(), size);
  expectOneReading(field);
  const std::vector<std::string> addresses = addressesOfFromField(field);
  for (const std::string& address : addresses) {
    expect(address.find('@') != std::string::npos, "every address holds an at sign");
  }
  if (const std::optional<std::vector<FieldMailbox>> mailboxes = readAddressList(field)) {
    for (const FieldMailbox& mailbox : *mailboxes) {
      expect(mailbox.address.empty() || (mailbox.at < size && field[mailbox.at] == '@'),
             "an address is parted by one of the field's at signs");
    }
  }

  // The field's bytes without those that open or close comments, quoted strings or raw JIS
  // runs, with a marked comment and a marked quoted string put between two of its words.
  std::string plain;
  for (char c : input) {
    if (std::string_view("\"()\\\x1b").find(c) == std::string_view::npos && c != kMark) {
      plain += c;
    }
  }
  const std::size_t cut = size > 0 ? static_cast<unsigned char>(input[0]) % (plain.size() + 1) : 0;
  for (const std::string& put :
       {std::string(" (x@\x7fpoison.example) "), std::string(" \"y@\x7fpoison.example\" ")}) {
    expectOwnMailboxes(plain.substr(0, cut) + put + plain.substr(cut));
  }

  // The plain forms, made of the input's atom and name bytes: a local part of atoms and a domain
  // of letters and digits.
  std::string atoms;
  std::string name;
  std::string domain;
  for (unsigned char c : input) {
    if (isAtom(c)) atoms += static_cast<char>(c);
    if (isNameByte(c)) name += static_cast<char>(c);
    if (isNameByte(c) && c != ' ' && domain.size() < 63) domain += static_cast<char>(c);
  }
  if (atoms.empty() || domain.empty()) return 0;
  const std::string address = atoms + "@" + domain;
  for (const std::string& plainField : {" " + name + " <" + address + ">", " " + address}) {
    expect(addressesOfFromField(plainField) == std::vector<std::string>{address},
           "the address of a plain form");
    expect(oldRule(plainField) == address, "the old rule agrees on a plain form");
  }
  return 0;
}
