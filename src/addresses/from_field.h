#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace noctaris {

// The addresses of a From field's value (its lines unfolded), one per mailbox in their order,
// read as mail writes them: comments and quoted strings are skipped when looking for an address;
// a mailbox's address is the one in its last angle brackets, else its bare address; a group's
// name, the separators (comma, semicolon), white space and comments inside an address, an
// obsolete route and "mailto:" are no part of it. The local part is kept byte for byte (quotes
// included), however it breaks the rules. A mailbox without an at sign is left out.
// The field is read as bytes, since display names may be in any legacy encoding: a raw
// ISO-2022-JP run (from ESC to ESC ( B) is taken as it stands, and inside quotes and comments a
// Shift_JIS character whose second byte is a backslash escapes nothing.
std::vector<std::string> addressesOfFromField(std::string_view field);

}  // namespace noctaris
