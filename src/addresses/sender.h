#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "store/store.h"

namespace noctaris {

// The sender address of a From text for the junk check: the longest run of characters around the
// last at sign that holds none of the delimiters (double quote, "<", ">", "(", ")", blank), so
// "Taro <taro@example.jp>" gives "taro@example.jp". Tab, comma, semicolon and the full-width
// blank are not delimiters and stay in the result. Empty when the text has no at sign.
std::u32string addchk(std::u32string_view fromText);

// True when the address does not count as registered: it is not in メール, or it also stands in
// the harvest's work list リストアップ. Letter case of ASCII letters does not matter.
bool mailadd(Store& store, std::string_view address);

// The address and the display name that registration takes from a From text, either empty when
// there is none: the address holds an at sign.
std::pair<std::u32string, std::u32string> senderOf(std::u32string_view fromText);

// Registers the sender of a From text: a new address is inserted with its display name (one
// blank when it has none); a registered address whose name is Null or one blank gets the name
// found here; any other stored name, the empty one included, is kept. The address that addchk
// takes from the same text is registered the same way when it differs, so that the junk check
// finds the sender registered. A text without an at sign stores nothing and runs no query.
void mailreg(Store& store, std::u32string_view fromText);

}  // namespace noctaris
