#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "addresses/own_address_set.h"
#include "harvest/recipients.h"
#include "mailbox/trashed_mails.h"

namespace noctaris {

// A mail file below the mailbox folder: its folder relative to the mailbox folder (empty for the
// mailbox folder itself, its parts parted by the path separator, no separator at its end) and
// its name.
struct MailPlace {
  std::string_view folder;
  std::string_view name;
};

// The folder of a mail file relative to the mailbox folder root (which ends with the separator):
// folder without root and without its own separator at the end.
std::string_view relativeFolder(std::string_view root, std::string_view folder);

// True for the inbox folder and the folders below it: the mail that others sent.
bool isInInbox(std::string_view relativeFolder);

// The one rule of what the user sent, for the recipients that are registered (the harvest of
// recipients and the look after each automatic check):
// a mail is the user's own when every mailbox of its From field (senders) is an own address, it
// stands in a folder other than the inbox, no trash line names it (neither a mail that the check
// moved nor one that the user threw away), and its header names no server it came through
// (MailHeader::cameThroughServer). Mail that came from anybody else came through a server, which
// wrote those fields on top of what it received. readHeader is called only when the rest holds.
// The mail's header when the user sent it; none otherwise.
std::optional<MailHeader> sentMailHeader(MailPlace place, const std::vector<std::string>& senders,
                                         const OwnAddresses& own, const TrashedMails& trashed,
                                         const std::function<MailHeader()>& readHeader);

// The rule without its own addresses, for the proposal of them: the header of a mail that the
// user may have sent, by where it stands and what its header shows; none otherwise.
std::optional<MailHeader> unsentMailHeader(MailPlace place, const TrashedMails& trashed,
                                           const std::function<MailHeader()>& readHeader);

}  // namespace noctaris
