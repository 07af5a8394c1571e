/*
 * Lists mails from the mailbox's index files: the check's own lines in the trash index are found
 * by their prefix, and each remainder is an entry line. isListedMail looks for a file name among
 * the inbox index entries and then among those moved entries. forEachTrashRow turns each moved
 * entry into a JunkMail row, reading the sender from the entry's mail file when that file can
 * still be read.
 */
#include "check/trash_list.h"

#include <utility>

#include "addresses/sender.h"
#include "check/mailbox_files.h"
#include "common/error.h"
#include "common/messages.h"
#include "mailbox/crlf_lines.h"
#include "mailbox/mailbox.h"

namespace noctaris {

void forEachMovedEntry(const std::filesystem::path& trashIndex,
                       const std::function<void(Cp932Text&& entry)>& take) {
  Cp932Text line;
  LineReader trash(trashIndex);
  while (trash.next(line)) {
    // An empty entry line names no mail.
    if (line.startsWith(kTrashPrefix) && line.length() > kTrashPrefix.size()) {
      take(line.mid(kTrashPrefix.size() + 1));
    }
  }
}

bool isListedMail(const AppState& appState, std::string_view fileName) {
  if (!check_detail::mailboxReady(appState)) throw check_detail::mailboxNotReady(appState);
  const check_detail::MailboxFiles files(appState);
  auto names = [&](const Cp932Text& entry) { return mailFileNameOf(entry) == fileName; };
  // The inbox index is read only until the first match, and the trash index only when the inbox
  // index held none.
  bool listed = false;
  try {
    Cp932Text line;
    LineReader inbox(files.inboxIndex);
    while (!listed && inbox.next(line)) listed = names(line);
  } catch (const Error& e) {
    // A missing inbox index lists nothing and the search goes on to the trash. Any other Error
    // still ends the call.
    if (!e.isMissingFile()) throw;
  }
  try {
    if (!listed)
      forEachMovedEntry(files.trashIndex,
                        [&](Cp932Text&& entry) { listed = listed || names(entry); });
  } catch (const Error& e) {
    if (!e.isMissingFile()) throw;
  }
  return listed;
}

void forEachTrashRow(const AppState& appState, const std::function<void(JunkMail&& row)>& take) {
  if (!check_detail::mailboxReady(appState)) throw check_detail::mailboxNotReady(appState);
  forEachMovedEntry(check_detail::MailboxFiles(appState).trashIndex, [&](Cp932Text&& entry) {
    FromLines from;
    bool read = true;
    try {
      from = check_detail::fromLinesOf(appState.inboxFolder, entry);
    } catch (const Error& e) {
      // listed all the same: it still stands in the trash index
      if (!e.isMissingFile()) throw;
      // A missing file leaves from default-built and marks the row as not read, so withoutSender
      // stays false.
      read = false;
    }
    const SenderReading reading = readSender(from);
    std::optional<ForgedSender> forged;
    if (appState.providerVerdict) forged = forgedSenderOf(from, reading);
    // A mail whose file is gone says nothing of its sender.
    const bool withoutSender = read && reading.state != SenderReading::State::kMailboxes;
    take(JunkMail{titleOf(entry), std::move(from.fromText), std::move(entry), false,
                  std::move(from.field), std::move(forged), withoutSender});
  });
}

}  // namespace noctaris
