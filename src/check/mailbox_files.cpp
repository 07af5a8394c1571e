#include "check/mailbox_files.h"

#include <memory>
#include <unordered_set>

#include "check/last_moves.h"
#include "check/unfinished_lines.h"
#include "common/error.h"
#include "common/messages.h"
#include "files/content_mark.h"
#include "files/descriptors.h"
#include "files/late_lines.h"
#include "files/leftovers.h"
#include "mailbox/crlf_lines.h"
#include "mailbox/foreign_mailbox.h"
#include "mailbox/mailbox.h"

namespace noctaris::check_detail {

MailboxFiles::MailboxFiles(const AppState& appState)
    : inboxIndex(appState.inboxFolder + "ENTRY.LST"),
      counterFile(appState.inboxFolder + "ENTRY.INI"),
      trashIndex(appState.mailboxFolder + "Trash.box"),
      inboxScratch(appState.inboxFolder + "dum.tmp"),
      trashScratch(appState.inboxFolder + "dum.dat"),
      unfinishedLines(appState.inboxFolder + kUnfinishedLinesFileName) {}

bool mailboxReady(const AppState& appState) {
  return isMailboxFolder(appState.mailboxFolder) && isMailboxFolder(appState.inboxFolder);
}

Error mailboxNotReady(const AppState& appState,
                      const std::function<std::string(std::string_view)>& textOf) {
  auto worded = [&textOf](std::string_view text) {
    return textOf ? textOf(text) : std::string(text);
  };
  if (std::optional<std::string> foreign = foreignMailboxMessage(appState.mailboxFolder)) {
    return Error(worded(*foreign));
  }
  return unusableMailboxFolder(appState.mailboxFolder, worded(msg::kMailboxNotSet));
}

namespace {

std::uint64_t hashOf(std::string_view line) {
  return ContentMark::of(line).hash();
}

// Adds the hash of each line of file to lines, a trash line that the check wrote by its entry
// line; a missing file has none.
void addLinesOf(const std::filesystem::path& file, std::unordered_set<std::uint64_t>& lines) {
  const std::string moved = trashLineOf(Cp932Text()).bytes();
  try {
    LineReader reader(file);
    for (Cp932Text line; reader.next(line);) {
      std::string_view bytes = line.bytes();
      if (bytes.starts_with(moved)) bytes.remove_prefix(moved.size());
      lines.insert(hashOf(bytes));
    }
  } catch (const Error& e) {
    if (!e.isMissingFile()) throw;
  }
}

}  // namespace

void settleReplacedFiles(const MailboxFiles& files) {
  const StandingLines inIndexes = [&files] {
    auto lines = std::make_shared<std::unordered_set<std::uint64_t>>();
    addLinesOf(files.inboxIndex, *lines);
    addLinesOf(files.trashIndex, *lines);
    const std::string moved = trashLineOf(Cp932Text()).bytes();
    return [lines, moved](std::string_view line) {
      if (line.starts_with(moved)) line.remove_prefix(moved.size());
      return lines->contains(hashOf(line));
    };
  };
  // The counter line is the run's own: it is written anew.
  const StandingLines inCounterFile = [&files] {
    auto lines = std::make_shared<std::unordered_set<std::uint64_t>>();
    addLinesOf(files.counterFile, *lines);
    return [lines](std::string_view line) {
      return lines->contains(hashOf(line)) || line.find("Total=") != std::string_view::npos;
    };
  };
  noctaris::settleReplacedFiles({{files.trashIndex, inIndexes, true},
                                 {files.inboxIndex, inIndexes, true},
                                 {files.counterFile, inCounterFile},
                                 {files.unfinishedLines, {}},
                                 {files.unfinishedLines.parent_path() / kLastMovesFileName, {}}});
}

namespace {

// Reads the From lines; a mail file that cannot be a mail counts as a missing one.
template <typename Read>
FromLines readFromLines(const Cp932Text& entryLine, bool namesFile, const Read& read) {
  if (!namesFile) {
    throw Error(msg::fileFailure(mailNameOf(entryLine).utf8(), msg::kCannotOpen, msg::kNamesNoFile),
                ErrorKind::MailFileNotFound);
  }
  try {
    return read();
  } catch (const Error& e) {
    if (!e.isMissingFile() && e.kind() != ErrorKind::NotPlainFile) throw;
    throw Error(e.text(), ErrorKind::MailFileNotFound);
  }
}

}  // namespace

FromLines fromLinesOf(const std::string& inboxFolder, const Cp932Text& entryLine) {
  const std::optional<std::filesystem::path> file = mailFileOf(inboxFolder, entryLine);
  return readFromLines(entryLine, file.has_value(), [&] { return noctaris::fromLinesOf(*file); });
}

FromLines fromLinesOf(const OpenFolder& inbox, const Cp932Text& entryLine) {
  const std::optional<std::string> name = mailFileNameOf(entryLine);
  return readFromLines(entryLine, name.has_value(),
                       [&] { return noctaris::fromLinesOf(inbox, *name); });
}

std::string checkFailedAt(const Cp932Text& line) {
  constexpr std::size_t kShownLength = 200;  // characters of the line shown at most
  return msg::checkFailed(line.mid(kMailFileColumn, kShownLength).utf8());
}

Store& storeOf(const AppState& appState) {
  if (!appState.db) throw Error(std::string(msg::kStoreNotOpen));
  return *appState.db;
}

}  // namespace noctaris::check_detail
