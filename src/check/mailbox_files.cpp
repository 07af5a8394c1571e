#include "check/mailbox_files.h"

#include "common/error.h"
#include "common/messages.h"
#include "mailbox/lines.h"
#include "mailbox/mailbox.h"

namespace noctaris::check_detail {

MailboxFiles::MailboxFiles(const Module1& m)
    : entryLst(m.inboxpath + "ENTRY.LST"),
      entryIni(m.inboxpath + "ENTRY.INI"),
      trashBox(m.mailpath + "Trash.box"),
      dumTmp(m.inboxpath + "dum.tmp"),
      dumDat(m.inboxpath + "dum.dat") {}

bool mailboxReady(const Module1& m) {
  return isMailboxFolder(m.mailpath) && isMailboxFolder(m.inboxpath);
}

void removeLeftoverCopies(const MailboxFiles& files) {
  noctaris::removeLeftoverCopies({files.entryLst, files.entryIni, files.trashBox});
}

namespace {

// Reads the From lines; a mail file that cannot be a mail counts as a missing one.
template <typename Read>
FromLines readFromLines(const AnsiText& entryLine, bool namesFile, const Read& read) {
  if (!namesFile) {
    throw MailFileNotFound(
        msg::fileFailure(entryLine.mid(1, 8).utf8(), msg::kCannotOpen, msg::kNamesNoFile));
  }
  try {
    return read();
  } catch (const FileNotFound& e) {
    throw MailFileNotFound(e.what());
  } catch (const NotPlainFile& e) {
    throw MailFileNotFound(e.what());
  }
}

}  // namespace

FromLines fromLinesOf(const std::string& inboxpath, const AnsiText& entryLine) {
  const std::optional<std::filesystem::path> file = mailFileOf(inboxpath, entryLine);
  return readFromLines(entryLine, file.has_value(), [&] { return noctaris::fromLinesOf(*file); });
}

FromLines fromLinesOf(const OpenFolder& inbox, const AnsiText& entryLine) {
  const std::optional<std::string> name = mailFileNameOf(entryLine);
  return readFromLines(entryLine, name.has_value(),
                       [&] { return noctaris::fromLinesOf(inbox, *name); });
}

std::string checkFailedAt(const AnsiText& line) {
  return msg::checkFailed(line.mid(26, 200).utf8());
}

Store& storeOf(const Module1& m) {
  if (!m.db) throw Error(std::string(msg::kStoreNotOpen));
  return *m.db;
}

}  // namespace noctaris::check_detail
