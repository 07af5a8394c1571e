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
// A mailbox names no address (an empty one) when its address is empty ("<>"), has no at sign,
// or is not one that mail comes from: a local part of atoms and dots or one quoted string, and a
// domain of mail (isMailDomain).
// None when the value is not a mailbox list: two addresses without a comma between them, words
// before or after a bare address, an at sign in a display name, words or an address after the
// angle brackets, a second pair of angle brackets, an angle bracket, a quoted string or a
// comment left open, two at signs outside a quoted local part, a backslash outside quotes and
// comments before a byte that some readers would take as escaped and others not (a quote, an
// angle bracket), a group in a group, a NUL anywhere.
// The value is read twice where its bytes allow two readings: as bytes, as mail servers read it
// (every byte of 0x80 and above is a character of its own, a backslash in a quoted string or a
// comment escapes the byte after it), and with raw Japanese names, as mail clients of old wrote
// them (a raw ISO-2022-JP run, from ESC to ESC ( B, is taken as it stands, and a Shift_JIS
// character, in a value that is not UTF-8, is one character whatever its second byte: "@", a
// backslash). Where the two readings give other mailboxes, or one of them none, the value names
// none: the server that judged the mail read another sender than a reader of names would.
std::optional<std::vector<FieldMailbox>> readAddressList(std::string_view value);

// One of the two readings of readAddressList alone: as bytes, or with raw Japanese names (the
// Shift_JIS characters only in a value that is not UTF-8).
enum class FieldReading { kBytes, kJapaneseNames };
std::optional<std::vector<FieldMailbox>> readAddressListAs(std::string_view value,
                                                           FieldReading reading);

// The addresses of a From field's value: those of readAddressList's mailboxes that name one;
// none for a value that is not a mailbox list.
std::vector<std::string> addressesOfFromField(std::string_view field);

// True for the domain of an address that mail comes from, taken as it stands: labels of ASCII
// letters, digits and hyphens, or U-labels valid under IDNA 2008 without mapping (no full-width
// letters, zero-width characters, soft hyphens, ideographic full stops, compatibility letters);
// one trailing dot may follow. What the user types is mapped elsewhere (normalDomain).
bool isMailDomain(std::string_view domain);

// True for an address that names a mailbox a mail can come from: a local part and a domain
// around one at sign, no blank, no control byte, no escape byte.
bool isRealAddress(std::string_view address);

}  // namespace noctaris
