/*
 * Places a mail file relative to the mailbox folder and applies the rule of sent mail.
 * unsentMailHeader rules out the inbox, trashed files and mail that came through a server, and
 * reads the header only when the place allows it; sentMailHeader first requires that every sender
 * be an own address.
 */
#include "harvest/sent_mail.h"

#include "common/text.h"
#include "mailbox/mailbox.h"

namespace noctaris {

namespace {

constexpr std::string_view kInboxFolder = "Inbox.box";

}  // namespace

std::string_view relativeFolder(std::string_view root, std::string_view folder) {
  // A folder outside root keeps its whole path. For root "/m/", the folder "/m/Sent/" gives
  // "Sent", and "/m/" gives empty.
  if (folder.starts_with(root)) folder.remove_prefix(root.size());
  while (folder.ends_with(kSeparator)) folder.remove_suffix(1);
  return folder;
}

bool isInInbox(std::string_view relativeFolder) {
  // Compared in any letter case: the mailbox may lie on a file system that ignores it.
  const std::string_view first = relativeFolder.substr(0, relativeFolder.find(kSeparator));
  return foldAscii(first) == foldAscii(kInboxFolder);
}

std::optional<MailHeader> unsentMailHeader(MailPlace place, const TrashedMails& trashed,
                                           const std::function<MailHeader()>& readHeader) {
  // Both tests come before readHeader, so a file in the inbox or in the trash is never opened.
  if (isInInbox(place.folder) || trashed.contains(place.folder, place.name)) return std::nullopt;
  MailHeader header = readHeader();
  if (header.cameThroughServer) return std::nullopt;
  return header;
}

std::optional<MailHeader> sentMailHeader(MailPlace place, const std::vector<std::string>& senders,
                                         const OwnAddresses& own, const TrashedMails& trashed,
                                         const std::function<MailHeader()>& readHeader) {
  // The sender test comes first, so mail from anybody else is never opened.
  if (!own.containsAll(senders)) return std::nullopt;
  return unsentMailHeader(place, trashed, readHeader);
}

}  // namespace noctaris
