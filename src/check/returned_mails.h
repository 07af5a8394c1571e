#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "files/descriptors.h"
#include "mailbox/cp932_text.h"
#include "store/store.h"

namespace noctaris {

// The mails that the user returned to the inbox although their mail provider judged the sender
// forged, by the name of their mail file in the inbox folder: the check leaves them to the white
// list. The names are read from the store once, when first asked, so that a check without any
// forged mail never reads them.
class ReturnedMails {
 public:
  explicit ReturnedMails(Store& db) : db_(db) {}
  // True when the mail of the entry line was returned by the user.
  bool holds(const Cp932Text& entryLine);

 private:
  Store& db_;
  std::optional<std::unordered_set<std::string>> names_;
};

// Every remembered name.
std::unordered_set<std::string> returnedMailNames(Store& db);

// Remembers a returned mail by its file name.
void rememberReturnedMail(Store& db, std::string_view mailFileName);

// Forgets the returned mails whose files are no longer in the inbox folder, in one transaction: a
// later mail of the same name is judged anew.
void forgetGoneReturnedMails(Store& db, const OpenFolder& inbox);

}  // namespace noctaris
