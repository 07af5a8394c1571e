#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "files/descriptors.h"
#include "store/store.h"

namespace noctaris {

// The mails that the user returned to the inbox although their mail provider judged the sender
// forged, by the name of their mail file in the inbox folder: the check keeps them as the white
// list decides.
std::unordered_set<std::string> returnedMailNames(Store& db);

// Remembers a returned mail by its file name.
void rememberReturnedMail(Store& db, std::string_view mailFileName);

// Forgets the returned mails whose files are no longer in the inbox folder, in one transaction.
void forgetGoneReturnedMails(Store& db, const OpenFolder& inbox);

}  // namespace noctaris
