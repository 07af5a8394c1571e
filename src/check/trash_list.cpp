#include "check/trash_list.h"

#include <utility>

#include "check/mailbox_files.h"
#include "common/error.h"
#include "common/messages.h"
#include "mailbox/lines.h"
#include "mailbox/mailbox.h"

namespace noctaris {

std::vector<AnsiText> movedEntries(const std::filesystem::path& trashBox) {
  std::vector<AnsiText> entries;
  AnsiText line;
  LineReader trash(trashBox);
  while (trash.next(line)) {
    // An empty entry line names no mail.
    if (line.startsWith(kTrashPrefix) && line.length() > kTrashPrefix.size()) {
      entries.push_back(line.mid(kTrashPrefix.size() + 1));
    }
  }
  return entries;
}

std::vector<JunkRow> trashList(const Module1& m) {
  if (!check_detail::mailboxReady(m)) throw Error(std::string(msg::kMailboxNotSet));
  std::vector<JunkRow> rows;
  for (AnsiText& entry : movedEntries(check_detail::MailboxFiles(m).trashBox)) {
    FromLines from;
    try {
      from = check_detail::fromLinesOf(m.inboxpath, entry);
    } catch (const FileNotFound&) {
      // listed all the same: it still stands in the trash index
    }
    rows.push_back(JunkRow{datachk(entry), std::move(from.fromText), std::move(entry), false,
                           std::move(from.otherField)});
  }
  return rows;
}

}  // namespace noctaris
