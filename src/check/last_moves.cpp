/*
 * Keeps a record, in the inbox folder, of the entry lines the last moving check moved, and undoes
 * that check from it. rememberLastMoves replaces the record, and lastMoves reads it back.
 * undoRequest keeps the recorded entries whose trash line still stands in Trash.box, each entry
 * once, and words the question. undoAnswered returns those mails through restoreMails without
 * registering senders. It removes the record only if the record is unchanged since the undo began.
 */
#include "check/last_moves.h"

#include <exception>
#include <filesystem>
#include <unordered_set>

#include "check/check.h"
#include "check/mailbox_files.h"
#include "common/error.h"
#include "common/messages.h"
#include "files/atomic_replace.h"
#include "files/whole_file.h"
#include "mailbox/crlf_lines.h"
#include "mailbox/mailbox.h"

namespace noctaris {

namespace {

std::filesystem::path recordOf(const std::string& inboxFolder) {
  return std::filesystem::path(inboxFolder) / kLastMovesFileName;
}

// The trash lines among `wanted` that stand in Trash.box now.
std::unordered_set<std::string> standingTrashLines(const std::filesystem::path& trashIndex,
                                                   std::unordered_set<std::string> wanted) {
  std::unordered_set<std::string> found;
  LineReader lines(trashIndex);
  Cp932Text line;
  // Reading stops once every wanted line has been seen, so a long trash index is read only as far
  // as needed. Erasing from wanted makes each line count once.
  while (!wanted.empty() && lines.next(line)) {
    if (wanted.erase(line.bytes()) > 0) found.insert(line.bytes());
  }
  return found;
}

}  // namespace

void rememberLastMoves(const std::string& inboxFolder, const std::vector<JunkMail>& rows,
                       std::size_t first) {
  const std::filesystem::path record = recordOf(inboxFolder);
  // The record of the check before goes first: a record that cannot be written leaves none.
  std::error_code ignored;
  std::filesystem::remove(record, ignored);
  std::string bytes;
  // Rows before first are left out of the record. When first equals rows.size(), an empty record
  // is written.
  for (std::size_t i = first; i < rows.size(); ++i) {
    bytes += rows[i].entryLine.bytes();
    bytes += kLineEnd;
  }
  writeFileAtomically(record, bytes);
}

std::vector<Cp932Text> lastMoves(const std::string& inboxFolder) {
  std::vector<Cp932Text> entries;
  // Any Error while reading the record, whether a missing file or another, gives no entries rather
  // than a failure.
  try {
    LineReader lines(readFileBytes(recordOf(inboxFolder)), recordOf(inboxFolder));
    Cp932Text line;
    while (lines.next(line)) {
      // An empty line names no mail and is skipped.
      if (!line.empty()) entries.push_back(line);
    }
  } catch (const Error&) {
    return {};  // no record: nothing to undo
  }
  return entries;
}

std::optional<UndoRequest> undoRequest(const AppState& appState, Prompter& prompter) {
  if (!check_detail::mailboxReady(appState)) {
    informFailure(prompter, check_detail::mailboxNotReady(appState, msg::restoreFailed));
    return std::nullopt;
  }
  const std::vector<Cp932Text> entries = lastMoves(appState.inboxFolder);
  std::unordered_set<std::string> wanted;
  // The wanted lines are in the form the check writes into Trash.box for each entry, not the entry
  // lines themselves.
  for (const Cp932Text& entry : entries) wanted.insert(trashLineOf(entry).bytes());
  std::unordered_set<std::string> standing;
  try {
    standing = standingTrashLines(check_detail::MailboxFiles(appState).trashIndex, wanted);
  } catch (const Error& e) {
    prompter.informFailure(msg::restoreFailed(e.text()), e.cause());
    return std::nullopt;
  }
  UndoRequest request;
  std::unordered_set<std::string> taken;
  for (const Cp932Text& entry : entries) {
    // An entry is skipped when its trash line no longer stands, or when the record repeats it.
    // Repeated entries are also dropped by taken.
    if (standing.count(trashLineOf(entry).bytes()) == 0 || !taken.insert(entry.bytes()).second) {
      continue;
    }
    // Only the title and the entry line are filled. From text, From field and verdict stay empty,
    // which restoreMails does not read when registerSenders is false.
    JunkMail mail;
    mail.title = titleOf(entry);
    mail.entryLine = entry;
    request.mails.push_back(std::move(mail));
  }
  if (request.mails.empty()) {
    prompter.inform(msg::kNothingToUndo);
    return std::nullopt;
  }
  request.question = msg::undoQuestion(request.mails.size());
  return request;
}

std::vector<Cp932Text> undoAnswered(AppState& appState, const UndoRequest& request,
                                    Prompter& prompter,
                                    const std::function<void()>& beforeReplace) {
  // The record is read before restoring, so that comparing it afterwards shows whether a check
  // replaced it in the meantime.
  const std::vector<Cp932Text> recorded = lastMoves(appState.inboxFolder);
  std::vector<Cp932Text> returned;
  // With false, no sender is registered. The indexes returned are those of request.mails that went
  // back to the inbox.
  for (std::size_t i : restoreMails(appState, request.mails, false, prompter, beforeReplace)) {
    returned.push_back(request.mails[i].entryLine);
  }
  // Undone once: the record goes, unless a check meanwhile wrote another.
  if (!returned.empty() && lastMoves(appState.inboxFolder) == recorded) {
    std::error_code ignored;
    std::filesystem::remove(recordOf(appState.inboxFolder), ignored);
  }
  return returned;
}

}  // namespace noctaris
