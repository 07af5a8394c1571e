#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "addresses/sender.h"
#include "app/app_state.h"
#include "check/junk_list.h"
#include "common/prompter.h"
#include "mailbox/cp932_text.h"
#include "mailbox/mailbox.h"

namespace noctaris {

// What the main window keeps between checks besides the list itself.
struct CheckSession {
  JunkList junkList;
  // The count that the last check wrote into ENTRY.INI; none before the first. The automatic
  // check runs only when the counter file says otherwise.
  std::optional<std::size_t> countWritten;
  // The number of listed mails as last counted: when a check completed or the list was cleared.
  // A check that fails after its mails have moved lists them but leaves this.
  std::size_t listedCount = 0;
  bool running = false;  // a check or a restore (or a message or question of it) is open
  // The list shows what a trial check would move: mails that stand in the inbox still, which the
  // next check's list replaces and a double click does not return.
  bool trial = false;
  // Called just before the index files are replaced (tests use it to act as the mail client).
  std::function<void()> beforeReplace;
  // Told, when set, why each mail of a check or a trial is kept or moved, in entry order.
  std::function<void(const Cp932Text& entryLine, const SenderDecision& decision)> explain;
};

struct CheckResult {
  bool completed = false;  // every file was replaced and the counter rewritten
  std::size_t moved = 0;   // mails moved to the trash index by this run
};

// The check and the restores hold the mailbox lock (MailboxLock) from their first read to their
// last replacement. While another run (another window, noctaris-cli) holds it, they wait up to
// appState.lockWait, then change no file and say that the mailbox is busy. Messages are shown once
// the lock is given back.

// The junk check run: moves the mails of unregistered senders, and (when appState.providerVerdict)
// the mails whose provider judged the sender forged and which the user did not return before, from
// ENTRY.LST to Trash.box, lists them (the forged ones marked), forgets the returned mails whose
// files are gone, and recounts the inbox into ENTRY.INI. Failures are shown through the prompter.
// When the mail client changes ENTRY.LST or Trash.box during the run, it starts over; if they
// keep changing, it changes no file and says the mailbox is busy. Does nothing while running.
CheckResult runJunkCheck(AppState& appState, CheckSession& session, Prompter& prompter);

// The junk check as a trial: decides every mail as runJunkCheck does and lists the mails that it
// would move (result.moved of them, in session.junkList in place of what it listed, marked as a
// trial), but opens every file for reading only and changes nothing: no index file, no scratch
// file, no lock file, nothing in the store. Its failures are those of runJunkCheck, shown the
// same way; the counts are left as they are.
CheckResult previewJunkCheck(const AppState& appState, CheckSession& session, Prompter& prompter);

// The restore of listed mail `index` (a double click on its row): asks, returns the entry to
// ENTRY.LST, drops its trash lines, registers the sender and marks the row. True when restored.
// Does nothing for an index past the list (the view's empty last row), a restored row, or while
// a check runs; holds session.running itself while it asks and works.
bool restoreListedMail(AppState& appState, CheckSession& session, std::size_t index,
                       Prompter& prompter);

// The restore of a mail of the trash listing (forEachTrashRow): reads its mail file again, then
// asks and restores as restoreListedMail does, and marks the junk list's rows of the same entry
// line restored too. A mail whose file is gone is named in a message and stays, as restoreByName
// leaves it. Does nothing for a mail marked restored, or while a check runs. True when restored.
bool restoreTrashMail(AppState& appState, CheckSession& session, const JunkMail& mail,
                      Prompter& prompter);

// The restores in their steps, for a front end that asks on its own thread and returns the mail
// off it: the mail to return with the question to ask about it (none when it returns nothing, as
// restoreListedMail and restoreTrashMail decide; the trash listing's mail is read again, its
// failures shown), then, after Yes, the restore itself (restoreEntry), then the marks.
struct RestoreRequest {
  JunkMail mail;
  std::string question;
};
std::optional<RestoreRequest> restoreRequestOf(const CheckSession& session, JunkMail mail);
std::optional<RestoreRequest> listedRestoreRequest(const CheckSession& session, std::size_t index);
std::optional<RestoreRequest> trashRestoreRequest(const AppState& appState,
                                                  const CheckSession& session, const JunkMail& mail,
                                                  Prompter& prompter);
bool restoreAnswered(AppState& appState, const RestoreRequest& request, Prompter& prompter,
                     const std::function<void()>& beforeReplace = {});
// Several mails returned in one step (the junk list's selection, the undo of a check): under one
// lock, the mails whose trash line still stands in Trash.box (one that the user or the mail
// client dealt with since stays where it is) go back with one rewrite of ENTRY.LST, which appends
// each entry line that stands there not yet, and one of Trash.box, which drops their trash lines.
// With registerSenders their senders are registered first, in one transaction, as restoreEntry
// registers one (a forged mail remembered as returned); without, nobody is registered and nothing
// remembered, so that the next check decides them again. Returns the indexes in mails of those
// returned; a failure is shown through the prompter, and returns none.
std::vector<std::size_t> restoreMails(AppState& appState, const std::vector<JunkMail>& mails,
                                      bool registerSenders, Prompter& prompter,
                                      const std::function<void()>& beforeReplace = {});
// Marks the junk list's rows of this entry line restored.
void markRestored(CheckSession& session, const Cp932Text& entryLine);

// Registers the sender of a mail from its From lines (registerSenderOf) and returns an entry line
// to the inbox: the line is appended to ENTRY.LST (unless it stands there already), then the trash
// lines that equal the one the check writes for it (trashLineOf) are dropped, other lines stay.
// Lines that the mail client appends meanwhile are kept; a file that it rewrites otherwise is read
// again (tried again, as the check does). A failure is shown through the prompter, naming the file;
// false then, and running the restore again finishes it. An empty entry line does nothing.
// A mail whose provider judged its sender forged (forgedSenderOf) is remembered as returned by the
// user, with the registration, so that later checks keep it; so is a listed mail moved on that
// verdict (JunkMail::forged), and one that restoreByName or restoreTrashMail returns.
// beforeReplace: as CheckSession's.
bool restoreEntry(AppState& appState, const Cp932Text& entryLine, const FromLines& from,
                  Prompter& prompter, const std::function<void()>& beforeReplace = {});

// The restore by mail name (the command line). For each distinct name in turn: the entry line of
// the last trash line whose mail name (characters 1 to 8 of the entry line) is exactly the name
// returns to the inbox, the sender of its mail file registered first, as restoreEntry does.
// A name that no trash line has, or whose mail file is to be moved aside, is named in a message
// and passed over; a failure of the mailbox is shown and ends the run. One lock for all names.
struct NamedRestore {
  std::vector<JunkMail> restored;  // the restored mails, in the order of the names
  bool complete = false;           // every name was restored
};
NamedRestore restoreByName(AppState& appState, const std::vector<std::string>& names,
                           Prompter& prompter);

}  // namespace noctaris
