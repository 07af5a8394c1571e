/*
 * Builds the From text a listed junk mail shows, and appends rows to the junk list by moving them
 * rather than copying.
 */
#include "check/junk_list.h"

#include <iterator>

#include "common/messages.h"
#include "mailbox/mime_words.h"

namespace noctaris {

std::string shownFromText(const JunkMail& mail, bool decode) {
  std::string text = decode ? decodeMimeWords(mail.fromText.utf8()) : mail.fromText.utf8();
  // The mark goes in front of the text, whether or not the MIME words were decoded.
  if (mail.withoutSender) text.insert(0, msg::kWithoutSender);
  return text;
}

void JunkList::add(std::vector<JunkMail>&& rows) {
  // When the list is empty, it takes over the caller's whole vector, and the caller is left
  // holding the old empty one.
  if (rows_.empty()) {
    rows_.swap(rows);  // no copy of a long list
    return;
  }
  rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
               std::make_move_iterator(rows.end()));
}

}  // namespace noctaris
