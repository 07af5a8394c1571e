#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace noctaris {

// One mailbox of an address-list field: the bytes of its address, and where the at sign that
// parts it lies in the field's value.
struct FieldMailbox {
  std::string address;  // empty when the mailbox names none: "<>", "<Taro>", "Taro Yamada"
  std::size_t at = std::string_view::npos;  // npos when there is no address
};

// The mailboxes of an address-list field's value (From, To, Cc, Bcc; its lines unfolded), in
// their order: groups are opened (a group's name and an empty group name no mailbox); empty list
// elements (a trailing comma) are left out. Comments, quoted strings and display names never
// give an address: a mailbox's address is its angle address when it has one, else its bare
// address, the words of which join across blanks and comments only at a dot or an at sign
// ("jdoe@test . example"). In angle brackets an obsolete route or "mailto:" goes before it. The
// address is kept byte for byte (a quoted local part with its quotes, carriers' dots).
// None when the value is not a mailbox list: two addresses without a comma between them, an
// address in the text after the angle brackets, a second pair of angle brackets, two at signs
// outside a quoted local part, a group in a group.
// The value is read as bytes, since display names may be in any legacy encoding: a raw
// ISO-2022-JP run (from ESC to ESC ( B) is taken as it stands, and a Shift_JIS character (in a
// value that is not UTF-8) is one character whatever its second byte ("@", a backslash).
std::optional<std::vector<FieldMailbox>> readAddressList(std::string_view value);

// The addresses of a From field's value: those of readAddressList's mailboxes that name one;
// none for a value that is not a mailbox list.
std::vector<std::string> addressesOfFromField(std::string_view field);

// True for an address that names a mailbox a mail can come from: a local part and a domain
// around one at sign, no blank, no control byte, no escape byte.
bool isRealAddress(std::string_view address);

}  // namespace noctaris
