#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "check/junk_list.h"

namespace noctaris {

// The desktop notice after an automatic check moved mail: how many mails, and from whom.
struct MovedMailNotice {
  std::string title;
  std::string text;  // plain text: a sender's name is never markup
};

// The notice for the last `moved` mails of the list, which the check has just added: the count,
// then the first few distinct senders as senderShownName gives them and how many others.
MovedMailNotice movedMailNotice(const JunkList& list, std::size_t moved);

// A sender as a notice names it, from the From text as the junk list shows it (encoded words
// decoded): the display name without its quotes, else the address, else the whole text; a name
// too long for a notice line is cut off with "…", and a line break inside it is shown as a symbol.
// A mail without a From line gets a text that says so.
std::string senderShownName(std::string_view fromText);

}  // namespace noctaris
