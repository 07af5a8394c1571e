#include <algorithm>
#include <exception>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "addresses/own_address_set.h"
#include "addresses/sender.h"
#include "app/settings.h"
#include "check/check.h"
#include "check/mailbox_files.h"
#include "check/returned_mails.h"
#include "check/trash_list.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/stop_request.h"
#include "common/text.h"
#include "files/content_mark.h"
#include "files/late_lines.h"
#include "mailbox/crlf_lines.h"
#include "mailbox/mailbox.h"
#include "mailbox/mailbox_lock.h"
#include "mailbox/mime_words.h"

namespace noctaris {

namespace {

using check_detail::MailboxFiles;

// False for a mail that the check moves for want of a sender: no From field, or one that names
// no mailbox. Registering it cannot keep it; only the memory of its return does.
bool hasSender(const FromLines& from) {
  return readSender(from).state == SenderReading::State::kMailboxes;
}

// Runs work(files) under the mailbox lock, the replaced files settled first. False, once the
// failure or the busy mailbox is told, when the mailbox is not set up, the lock could not be had,
// work failed, or work returned false (the mail client kept rewriting a file). The lock goes with
// the try block, before a message waits for the user.
template <typename Work>
bool underMailboxLock(AppState& appState, Prompter& prompter, Work&& work) {
  if (!check_detail::mailboxReady(appState)) {
    informFailure(prompter, check_detail::mailboxNotReady(appState, msg::restoreFailed));
    return false;
  }
  std::string failure;
  try {
    const std::optional<MailboxLock> lock =
        MailboxLock::take(appState.inboxFolder, appState.lockWait);
    if (lock) {
      const MailboxFiles files(appState);
      check_detail::settleReplacedFiles(files);
      if (work(files)) return true;
    }
    failure = msg::kRestoreBusy;
  } catch (const Stopped&) {
    throw;
  } catch (const std::exception& e) {
    failure = msg::restoreFailed(failureText(e));
  }
  prompter.inform(failure);
  return false;
}

// Rewrites target through scratch line by line, as it is read: edit(line, end, out) writes what
// takes the line's place (end: its terminator), and finish(out) what follows the last whole line;
// finish returns false when nothing changed, the file then staying as it is. An unfinished last
// line, which the mail client may still be writing, follows all that, byte for byte. Lines that
// the mail client appends meanwhile follow the new content; when it rewrites target otherwise, the
// rewrite starts over; false when it kept doing so, target then untouched. Only a line at a time
// is held, whatever the size of the file.
template <typename Edit, typename Finish>
bool rewriteLines(const std::filesystem::path& target, const std::filesystem::path& scratch,
                  Edit edit, Finish finish, const std::function<void()>& beforeReplace) {
  for (int attempt = 0; attempt < check_detail::kTries; ++attempt) {
    ContentMark before;
    {
      LineReader lines(target);
      lines.markInto(before);
      LineWriter out(scratch);
      Cp932Text line;
      bool unfinished = false;
      while (!unfinished && lines.next(line)) {
        unfinished = lines.lineEnd().empty();
        if (!unfinished) edit(line, lines.lineEnd(), out);
      }
      if (!finish(out)) return true;
      if (unfinished) out.writeUnfinished(line.bytes());
      out.close();
    }
    check_detail::callSeam(beforeReplace);
    if (replaceUnlessRewritten(scratch, target, before)) return true;
  }
  return false;
}

// Returns entryLine to ENTRY.LST (unless it stands there already) and drops its trash lines: the
// lines that equal the one the check writes for it, byte for byte. A line of another form (of
// another account, or of another mail that merely contains the entry line) belongs to the mail
// client and stays; at worst a mail then stands in both indexes, never in neither. The inbox index
// first: a failure in between leaves the mail in both files, and a second restore finds it in
// ENTRY.LST and does not add it again. False when the mail client kept rewriting a file.
bool returnEntry(const MailboxFiles& files, const Cp932Text& entryLine,
                 const std::function<void()>& beforeReplace) {
  bool listed = false;
  const bool inboxDone = rewriteLines(
      files.inboxIndex, files.inboxScratch,
      [&](const Cp932Text& line, std::string_view end, LineWriter& out) {
        listed = listed || line == entryLine;
        out.write(line, end);
      },
      [&](LineWriter& out) {
        if (listed) return false;
        out.write(entryLine);
        return true;
      },
      beforeReplace);
  const Cp932Text trashLine = trashLineOf(entryLine);
  bool dropped = false;
  return inboxDone && rewriteLines(
                          files.trashIndex, files.trashScratch,
                          [&](const Cp932Text& line, std::string_view end, LineWriter& out) {
                            if (line == trashLine) {
                              dropped = true;
                            } else {
                              out.write(line, end);
                            }
                          },
                          [&](LineWriter&) { return dropped; }, beforeReplace);
}

// Registers a mail's sender but an own address (a junk mail in the own name would stay then),
// and remembers the mail as returned by the user when its provider judged the sender forged, or
// when it has no sender that a check could find registered. Inside the caller's transaction.
void registerReturnedSender(AppState& appState, Store& db, const OwnAddresses& own,
                            const FromLines& from, const Cp932Text& entryLine, bool forged) {
  SenderRegistration sender = registrationOf(from);
  own.removeFrom(sender.addresses);
  registerSender(db, sender);
  const std::optional<std::string> name = mailFileNameOf(entryLine);
  if ((forged || !hasSender(from)) && name) {
    const std::optional<std::filesystem::path> file = mailFileOf(appState.inboxFolder, entryLine);
    rememberReturnedMail(db, *name, file ? mailContentOf(*file) : std::nullopt);
  }
}

// Restores a mail: registers its sender (registerReturnedSender), then returns entryLine as
// returnEntry does.
// The sender comes first so that a run stopped at any point (killed, a full disk) leaves a
// restore that running it again finishes: the trash line is the last thing to go. The addresses
// of one sender are registered together or not at all. False when the mail client kept rewriting
// a file.
bool registerAndReturn(AppState& appState, const MailboxFiles& files, const Cp932Text& entryLine,
                       const FromLines& from, bool forged,
                       const std::function<void()>& beforeReplace) {
  Store& db = check_detail::storeOf(appState);
  Store::Transaction registration(db);
  registerReturnedSender(appState, db,
                         OwnAddresses(ownAddressesOf(settings::kOwnAddresses.read(db))), from,
                         entryLine, forged);
  registration.commit();
  return returnEntry(files, entryLine, beforeReplace);
}

// The entry line of the last trash line that the check wrote for the mail named name: its mail
// name, characters 1 to 8 of the entry line, is exactly name.
std::optional<Cp932Text> trashEntryFor(const MailboxFiles& files, std::string_view name) {
  const std::u32string wanted = toU32(name);
  std::optional<Cp932Text> last;
  forEachMovedEntry(files.trashIndex, [&](Cp932Text&& entry) {
    if (mailNameOf(entry).chars() == wanted) last = std::move(entry);
  });
  return last;
}

// restoreEntry, remembering the mail as returned by the user when forged is set.
bool restoreMail(AppState& appState, const Cp932Text& entryLine, const FromLines& from, bool forged,
                 Prompter& prompter, const std::function<void()>& beforeReplace) {
  // An empty entry line names no mail.
  if (entryLine.empty()) return false;
  return underMailboxLock(appState, prompter, [&](const MailboxFiles& files) {
    return registerAndReturn(appState, files, entryLine, from, forged, beforeReplace);
  });
}

// Asks whether to return a mail, then returns it and registers its sender (restoreAnswered).
// A restored mail, a mail without entry line, and any mail while a check runs do nothing.
bool askAndRestore(AppState& appState, CheckSession& session, JunkMail mail, Prompter& prompter) {
  std::optional<RestoreRequest> request = restoreRequestOf(session, std::move(mail));
  if (!request) return false;
  // An automatic check waits while the question is open and the files are rewritten.
  check_detail::RunningGuard guard(session.running);
  if (!prompter.askYesNo(request->question)) return false;
  return restoreAnswered(appState, *request, prompter, session.beforeReplace);
}

// The restore by name under one lock: the mails it restored, and the messages for the names it
// passed over and for the failure that ended it, shown once the lock is given back.
class NamedRestoreRun {
 public:
  explicit NamedRestoreRun(AppState& appState) : appState_(appState), files_(appState) {}

  void restore(const std::vector<std::string>& names) {
    // The lock goes with the try block, before the messages are shown.
    try {
      const std::optional<MailboxLock> lock =
          MailboxLock::take(appState_.inboxFolder, appState_.lockWait);
      if (!lock || !restoreEach(names)) failures_.push_back(std::string(msg::kRestoreBusy));
    } catch (const Stopped&) {
      throw;
    } catch (const std::exception& e) {
      failures_.push_back(msg::restoreFailed(failureText(e)));
    }
  }

  NamedRestore result() {
    result_.complete = failures_.empty();
    return std::move(result_);
  }
  const std::vector<std::string>& failures() const { return failures_; }
  // The restored mails that registered no address, since they name no valid sender.
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  // Each distinct name in turn; false when the mail client kept rewriting a file.
  bool restoreEach(const std::vector<std::string>& names) {
    check_detail::settleReplacedFiles(files_);
    std::vector<std::string> done;  // each name once
    for (const std::string& name : names) {
      if (std::find(done.begin(), done.end(), name) != done.end()) continue;
      done.push_back(name);
      std::optional<Cp932Text> entry = trashEntryFor(files_, name);
      if (!entry) {
        failures_.push_back(msg::notInTrash(name));
        continue;
      }
      FromLines from;
      try {
        from = check_detail::fromLinesOf(appState_.inboxFolder, *entry);
      } catch (const Error& e) {
        if (!e.isMissingFile()) throw;
        failures_.push_back(msg::mailFileMissing(name, e.text()));
        continue;
      }
      const SenderReading reading = readSender(from);
      std::optional<ForgedSender> forged = forgedSenderOf(from, reading);
      if (!registerAndReturn(appState_, files_, *entry, from, forged.has_value(), {})) return false;
      if (!appState_.providerVerdict) forged.reset();
      const bool withoutSender = reading.state != SenderReading::State::kMailboxes;
      if (withoutSender) notes_.push_back(msg::restoredWithoutSender(name));
      result_.restored.push_back(JunkMail{titleOf(*entry), std::move(from.fromText), *entry, true,
                                          std::move(from.field), std::move(forged), withoutSender});
    }
    return true;
  }

  AppState& appState_;
  const MailboxFiles files_;
  NamedRestore result_;
  std::vector<std::string> failures_;
  std::vector<std::string> notes_;
};

}  // namespace

bool restoreEntry(AppState& appState, const Cp932Text& entryLine, const FromLines& from,
                  Prompter& prompter, const std::function<void()>& beforeReplace) {
  return restoreMail(appState, entryLine, from, forgedSenderOf(from).has_value(), prompter,
                     beforeReplace);
}

NamedRestore restoreByName(AppState& appState, const std::vector<std::string>& names,
                           Prompter& prompter) {
  if (!check_detail::mailboxReady(appState)) {
    informFailure(prompter, check_detail::mailboxNotReady(appState, msg::restoreFailed));
    return {};
  }
  NamedRestoreRun run(appState);
  run.restore(names);
  NamedRestore result = run.result();
  for (const std::string& note : run.notes()) prompter.inform(note);
  for (const std::string& failure : run.failures()) prompter.inform(failure);
  return result;
}

std::optional<RestoreRequest> restoreRequestOf(const CheckSession& session, JunkMail mail) {
  if (session.running || mail.restored || mail.entryLine.empty()) return std::nullopt;
  // The question shows the sender readably; the registration takes the mail's From field as read.
  const std::string from = decodeMimeWords(mail.fromText.utf8());
  std::string question = mail.withoutSender
                             ? msg::restoreQuestionWithoutSender(mail.title.utf8(), from)
                             : msg::restoreQuestion(mail.title.utf8(), from);
  return RestoreRequest{std::move(mail), std::move(question)};
}

std::optional<RestoreRequest> listedRestoreRequest(const CheckSession& session, std::size_t index) {
  // The empty last row of the view does nothing; nor does a trial's row, whose mail stands in the
  // inbox.
  if (session.trial || index >= session.junkList.count()) return std::nullopt;
  return restoreRequestOf(session, session.junkList.row(index));
}

std::optional<RestoreRequest> trashRestoreRequest(const AppState& appState,
                                                  const CheckSession& session, const JunkMail& mail,
                                                  Prompter& prompter) {
  if (session.running || mail.restored) return std::nullopt;
  // The mail file as it is now, as restoreByName reads it: an entry whose file is gone would
  // name no mail in the inbox.
  JunkMail current = mail;
  if (check_detail::mailboxReady(appState)) {
    try {
      FromLines from = check_detail::fromLinesOf(appState.inboxFolder, mail.entryLine);
      const SenderReading reading = readSender(from);
      current.forged = forgedSenderOf(from, reading);
      current.withoutSender = reading.state != SenderReading::State::kMailboxes;
      current.fromText = std::move(from.fromText);
      current.fromField = std::move(from.field);
    } catch (const Error& e) {
      if (!e.isMissingFile()) {
        prompter.informFailure(msg::restoreFailed(e.text()), e.cause());
      } else {
        prompter.inform(msg::mailFileMissing(mailNameOf(mail.entryLine).utf8(), e.text()));
      }
      return std::nullopt;
    } catch (const std::exception& e) {
      prompter.inform(msg::restoreFailed(failureText(e)));
      return std::nullopt;
    }
  }
  return restoreRequestOf(session, std::move(current));
}

bool restoreAnswered(AppState& appState, const RestoreRequest& request, Prompter& prompter,
                     const std::function<void()>& beforeReplace) {
  FromLines from(request.mail.fromText);
  from.field = request.mail.fromField;
  return restoreMail(appState, request.mail.entryLine, from, request.mail.forged.has_value(),
                     prompter, beforeReplace);
}

void markRestored(CheckSession& session, const Cp932Text& entryLine) {
  for (std::size_t i = 0; i < session.junkList.count(); ++i) {
    if (session.junkList.row(i).entryLine == entryLine) session.junkList.markRestored(i);
  }
}

bool restoreListedMail(AppState& appState, CheckSession& session, std::size_t index,
                       Prompter& prompter) {
  // The empty last row of the view does nothing; nor does a trial's row, whose mail stands in the
  // inbox.
  if (session.trial || index >= session.junkList.count()) return false;
  if (!askAndRestore(appState, session, session.junkList.row(index), prompter)) return false;
  session.junkList.markRestored(index);
  return true;
}

bool restoreTrashMail(AppState& appState, CheckSession& session, const JunkMail& mail,
                      Prompter& prompter) {
  std::optional<RestoreRequest> request = trashRestoreRequest(appState, session, mail, prompter);
  if (!request || !askAndRestore(appState, session, std::move(request->mail), prompter))
    return false;
  markRestored(session, mail.entryLine);
  return true;
}

}  // namespace noctaris

namespace noctaris {

namespace {

// The mails among `mails` whose trash line stands in Trash.box now: their indexes, each entry
// line once.
std::vector<std::size_t> mailsInTrash(const MailboxFiles& files,
                                      const std::vector<JunkMail>& mails) {
  std::unordered_map<std::string, std::size_t> wanted;
  for (std::size_t i = 0; i < mails.size(); ++i) {
    if (!mails[i].entryLine.empty()) wanted.emplace(trashLineOf(mails[i].entryLine).bytes(), i);
  }
  std::vector<std::size_t> found;
  LineReader lines(files.trashIndex);
  Cp932Text line;
  while (!wanted.empty() && lines.next(line)) {
    if (lines.lineEnd().empty()) break;  // unfinished: the mail client's, still being written
    const auto at = wanted.find(line.bytes());
    if (at == wanted.end()) continue;
    found.push_back(at->second);
    wanted.erase(at);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Returns the entry lines to ENTRY.LST (each that stands there not yet, in their order) and drops
// their trash lines from Trash.box, one rewrite of each file, as returnEntry does for one.
bool returnEntries(const MailboxFiles& files, const std::vector<Cp932Text>& entryLines,
                   const std::function<void()>& beforeReplace) {
  std::unordered_set<std::string> toAppend;
  for (const Cp932Text& entry : entryLines) toAppend.insert(entry.bytes());
  const bool inboxDone = rewriteLines(
      files.inboxIndex, files.inboxScratch,
      [&](const Cp932Text& line, std::string_view end, LineWriter& out) {
        toAppend.erase(line.bytes());
        out.write(line, end);
      },
      [&](LineWriter& out) {
        bool wrote = false;
        for (const Cp932Text& entry : entryLines) {
          if (toAppend.erase(entry.bytes()) == 0) continue;
          out.write(entry);
          wrote = true;
        }
        return wrote;
      },
      beforeReplace);
  if (!inboxDone) return false;
  std::unordered_set<std::string> trashLines;
  for (const Cp932Text& entry : entryLines) trashLines.insert(trashLineOf(entry).bytes());
  bool dropped = false;
  return rewriteLines(
      files.trashIndex, files.trashScratch,
      [&](const Cp932Text& line, std::string_view end, LineWriter& out) {
        if (trashLines.count(line.bytes()) > 0) {
          dropped = true;
        } else {
          out.write(line, end);
        }
      },
      [&](LineWriter&) { return dropped; }, beforeReplace);
}

}  // namespace

std::vector<std::size_t> restoreMails(AppState& appState, const std::vector<JunkMail>& mails,
                                      bool registerSenders, Prompter& prompter,
                                      const std::function<void()>& beforeReplace) {
  if (mails.empty()) return {};
  std::vector<std::size_t> returned;
  const bool done = underMailboxLock(appState, prompter, [&](const MailboxFiles& files) {
    returned = mailsInTrash(files, mails);
    // The senders first, all or none, as for one mail: the trash lines are the last to go.
    if (registerSenders) {
      Store& db = check_detail::storeOf(appState);
      Store::Transaction registration(db);
      const OwnAddresses own(ownAddressesOf(settings::kOwnAddresses.read(db)));
      for (std::size_t i : returned) {
        FromLines from(mails[i].fromText);
        from.field = mails[i].fromField;
        registerReturnedSender(appState, db, own, from, mails[i].entryLine,
                               mails[i].forged.has_value());
      }
      registration.commit();
    }
    std::vector<Cp932Text> entryLines;
    for (std::size_t i : returned) entryLines.push_back(mails[i].entryLine);
    return returnEntries(files, entryLines, beforeReplace);
  });
  if (!done) return {};
  return returned;
}

}  // namespace noctaris
