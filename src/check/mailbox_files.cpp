#include "check/mailbox_files.h"

namespace noctaris::check_detail {

namespace fs = std::filesystem;

MailboxFiles::MailboxFiles(const Module1& m)
    : entryLst(m.inboxpath + "ENTRY.LST"),
      entryIni(m.inboxpath + "ENTRY.INI"),
      trashBox(m.mailpath + "Trash.box"),
      dumTmp(m.inboxpath + "dum.tmp"),
      dumDat(m.inboxpath + "dum.dat") {}

bool mailboxReady(const Module1& m) {
  if (m.mailpath.empty() || m.mailpath == "False" || m.inboxpath.empty()) return false;
  const fs::path folder(m.mailpath);
  const fs::path inbox(m.inboxpath);
  if (!folder.is_absolute() || !inbox.is_absolute()) return false;
  std::error_code ec;
  return fs::is_directory(folder, ec) && fs::is_directory(inbox, ec);
}

}  // namespace noctaris::check_detail
