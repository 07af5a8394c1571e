#include "check/mailbox_files.h"

#include <memory>
#include <unordered_set>

#include "common/error.h"
#include "common/messages.h"
#include "files/content_mark.h"
#include "files/descriptors.h"
#include "files/late_lines.h"
#include "files/leftovers.h"
#include "mailbox/crlf_lines.h"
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

namespace {

std::uint64_t hashOf(std::string_view line) {
  return ContentMark::of(line).hash();
}

// Adds the hash of each line of file to lines, a trash line that the check wrote by its entry
// line; a missing file has none.
void addLinesOf(const std::filesystem::path& file, std::unordered_set<std::uint64_t>& lines) {
  const std::string moved = trashLineOf(AnsiText()).bytes();
  try {
    LineReader reader(file);
    for (AnsiText line; reader.next(line);) {
      std::string_view bytes = line.bytes();
      if (bytes.starts_with(moved)) bytes.remove_prefix(moved.size());
      lines.insert(hashOf(bytes));
    }
  } catch (const FileNotFound&) {
  }
}

}  // namespace

void settleReplacedFiles(const MailboxFiles& files) {
  const StandingLines inIndexes = [&files] {
    auto lines = std::make_shared<std::unordered_set<std::uint64_t>>();
    addLinesOf(files.entryLst, *lines);
    addLinesOf(files.trashBox, *lines);
    const std::string moved = trashLineOf(AnsiText()).bytes();
    return [lines, moved](std::string_view line) {
      if (line.starts_with(moved)) line.remove_prefix(moved.size());
      return lines->contains(hashOf(line));
    };
  };
  // The counter line is the run's own: it is written anew.
  const StandingLines inCounterFile = [&files] {
    auto lines = std::make_shared<std::unordered_set<std::uint64_t>>();
    addLinesOf(files.entryIni, *lines);
    return [lines](std::string_view line) {
      return lines->contains(hashOf(line)) || line.find("Total=") != std::string_view::npos;
    };
  };
  noctaris::settleReplacedFiles(
      {{files.trashBox, inIndexes}, {files.entryLst, inIndexes}, {files.entryIni, inCounterFile}});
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
