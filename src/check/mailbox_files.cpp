/*
 * Names the mailbox files a check or restore works on and tells whether the mailbox can be used,
 * and if not, why. It settles earlier replacements of the index files by testing which lines
 * already stand in them. It reads an entry's From lines, turning every unreadable or unnamable
 * mail file into a MailFileNotFound error. It also words the check's failure message and hands out
 * the open store.
 */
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

// The folders are used as plain string prefixes, so they are expected to end with a separator.
// Trash.box lies in the mailbox folder; every other file, both scratch files included, lies in the
// inbox folder.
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
    // Without textOf, the text is used as it stands.
    return textOf ? textOf(text) : std::string(text);
  };
  // A folder that holds another program's mailbox is reported before any other reason.
  if (std::optional<std::string> foreign = foreignMailboxMessage(appState.mailboxFolder)) {
    return Error(worded(*foreign));
  }
  return unusableMailboxFolder(appState.mailboxFolder, worded(msg::kMailboxNotSet));
}

namespace {

std::uint64_t hashOf(std::string_view line) {
  // Lines are held and compared only by this 64-bit hash of their content, never by their text.
  return ContentMark::of(line).hash();
}

// Which of lines stand in files, read a line at a time: only the hashes of lines and of those
// found are held. A trash line that the check wrote counts by its entry line; and a line for
// which also holds, whatever the files hold. A missing file has no lines.
LineTest standingIn(const std::vector<std::filesystem::path>& files,
                    const std::vector<std::string_view>& lines,
                    const std::function<bool(std::string_view)>& also = {}) {
  // trashLineOf of an empty entry gives just the prefix the check puts before an entry line.
  // entryOf strips that prefix, so the trash line "<prefix>X" and the inbox line "X" hash alike.
  const std::string moved = trashLineOf(Cp932Text()).bytes();
  auto entryOf = [moved](std::string_view line) {
    if (line.starts_with(moved)) line.remove_prefix(moved.size());
    return line;
  };
  std::unordered_set<std::uint64_t> wanted;
  for (const std::string_view line : lines) wanted.insert(hashOf(entryOf(line)));
  // A shared_ptr lets the returned test, and every copy of it, share one found set without copying
  // it.
  auto found = std::make_shared<std::unordered_set<std::uint64_t>>();
  for (const std::filesystem::path& file : files) {
    // This break fires only when no lines were asked about, and then no file is read.
    if (wanted.empty()) break;
    try {
      LineReader reader(file);
      for (Cp932Text line; reader.next(line);) {
        const std::uint64_t hash = hashOf(entryOf(line.bytes()));
        if (wanted.contains(hash)) found->insert(hash);
      }
    } catch (const Error& e) {
      // A missing file simply has no lines; any other Error propagates.
      if (!e.isMissingFile()) throw;
    }
  }
  return [found, entryOf, also](std::string_view line) {
    // A line stands when its hash was found in a file, or when also accepts it.
    return found->contains(hashOf(entryOf(line))) || (also && also(line));
  };
}

}  // namespace

void settleReplacedFiles(const MailboxFiles& files) {
  // Both indexes are searched together, so a line that moved from one to the other still counts as
  // standing.
  const StandingLines inIndexes = [&files](const std::vector<std::string_view>& lines) {
    return standingIn({files.inboxIndex, files.trashIndex}, lines);
  };
  // The counter line is the run's own: it is written anew.
  const StandingLines inCounterFile = [&files](const std::vector<std::string_view>& lines) {
    return standingIn({files.counterFile}, lines, [](std::string_view line) {
      // Any line containing "Total=" counts as standing, so it is never carried over.
      return line.find("Total=") != std::string_view::npos;
    });
  };
  // The last-moves record is found beside the unfinished-lines file, since both live in the inbox
  // folder. Neither of those two files has a line test.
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
  // When the entry line names no file, the Error is thrown without any read being tried.
  if (!namesFile) {
    throw Error(msg::fileFailure(mailNameOf(entryLine).utf8(), msg::kCannotOpen, msg::kNamesNoFile),
                ErrorKind::MailFileNotFound);
  }
  try {
    return read();
  } catch (const Error& e) {
    // A missing file and one that is no plain file both become MailFileNotFound, keeping their
    // text. Every other Error is rethrown unchanged.
    if (!e.isMissingFile() && e.kind() != ErrorKind::NotPlainFile) throw;
    throw Error(e.text(), ErrorKind::MailFileNotFound);
  }
}

}  // namespace

FromLines fromLinesOf(const std::string& inboxFolder, const Cp932Text& entryLine) {
  const std::optional<std::filesystem::path> file = mailFileOf(inboxFolder, entryLine);
  // The lambda dereferences file only when it has a value, because readFromLines throws before
  // calling read otherwise.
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
  // The Error carries only the text, with no kind given.
  if (!appState.db) throw Error(std::string(msg::kStoreNotOpen));
  return *appState.db;
}

}  // namespace noctaris::check_detail
