#include "check/check.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "addresses/patterns.h"
#include "addresses/sender.h"
#include "check/inbox_entries.h"
#include "check/last_moves.h"
#include "check/mailbox_files.h"
#include "check/returned_mails.h"
#include "check/unfinished_lines.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/read_ahead.h"
#include "common/stop_request.h"
#include "common/text.h"
#include "files/content_mark.h"
#include "files/descriptors.h"
#include "files/late_lines.h"
#include "files/whole_file.h"
#include "mailbox/crlf_lines.h"
#include "mailbox/mailbox.h"
#include "mailbox/mailbox_lock.h"

namespace noctaris {

namespace {

using check_detail::decidedLines;
using check_detail::InboxEntries;
using check_detail::lineIn;
using check_detail::MailboxFiles;
using check_detail::MailSenders;

constexpr std::u32string_view kCounterKey = U"Total=";

// One run of the check, or of its trial, for a session: the files it works on, what it has done,
// and the last line it read, which names the mail file to move aside when one fails.
class CheckRun {
 public:
  CheckRun(const AppState& appState, CheckSession& session)
      : appState_(appState),
        session_(session),
        files_(appState),
        unfinished_(appState.inboxFolder) {}

  // The check, under the mailbox lock from the first read to the last replacement. Returns the
  // failure to show; none when the run completed.
  std::optional<Error> check() {
    std::optional<MailboxLock> lock;
    try {
      lock = MailboxLock::take(appState_.inboxFolder, appState_.lockWait);
    } catch (const Error& e) {
      return e;  // the lock file cannot be used: named, so that the user can remove it
    }
    if (!lock) return Error(std::string(msg::kMailboxBusy));
    return failureOf([this] { return moveAndRecount(); });
  }

  // The check's reading alone: the same files read in the same order and every mail decided the
  // same way, with nothing written and no lock taken, so that a mailbox that may not be written
  // can be tried too.
  std::optional<Error> preview() {
    return failureOf([this] { return decideOnly(); });
  }

  const CheckResult& result() const { return result_; }

 private:
  std::optional<Error> moveAndRecount();
  std::optional<Error> decideOnly();
  std::optional<std::vector<JunkMail>> sortInbox(Store& db, const OpenFolder& inbox);
  void followTrashTail();
  bool sortTrash(const InboxEntries& entries, const std::vector<std::size_t>& movedEntries,
                 const std::vector<JunkMail>& rows, ContentMark& before);
  bool rewriteCounter();
  std::size_t countEntries();

  // Decides every entry once, in order, on its mail's From field: a mail is kept when every
  // mailbox of it is registered or matched by a pattern (SenderJudge), and junk otherwise (a
  // mail without a From field or without a valid mailbox has no sender). A mail whose provider
  // judged the sender forged is junk whoever the sender is, unless the user returned that very
  // mail before (ReturnedMails: its name and its content); so is a mail without a sender, which
  // stays once the user returned it. An empty line names no mail: it stays. keep(i, entry line)
  // takes a kept mail, junk(i, row) the row that lists a junk mail; the session's explain hears
  // every decision. The last line read is the entry whose mail file failed, and the last entry
  // once all are decided.
  template <typename Keep, typename Junk>
  void decide(Store& db, const OpenFolder& inbox, InboxEntries& entries, Keep&& keep, Junk&& junk) {
    {
      // The lookups see one state of the store and take its lock once, and so give one answer
      // per address, which is kept for the address's next mails. The patterns are read once.
      const Store::Snapshot lookups(db);
      const PatternList patterns = PatternList::read(db);
      SenderJudge judge(db, patterns);
      ReturnedMails returned(db, inbox);
      for (std::size_t i = 0; i < entries.size(); ++i) {
        // Nothing has been replaced yet: a stop ends the run here, whatever the inbox's size.
        stopIfRequested();
        Cp932Text line = entries.entryLine(i);
        MailSenders senders;
        try {
          senders = entries.takeSenders(i);
        } catch (...) {
          lastLineRead_ = std::move(line);
          throw;
        }
        if (line.empty()) {
          keep(i, line);
          continue;
        }
        if (senders.reading.forged && returned.holds(line)) senders.reading.forged.reset();
        SenderDecision::Outcome outcome = judge.outcomeOf(senders.reading);
        // A mail without a sender that the user returned stays: nobody could be registered.
        if ((outcome == SenderDecision::Outcome::kNoField ||
             outcome == SenderDecision::Outcome::kNoMailbox) &&
            returned.holds(line)) {
          outcome = SenderDecision::Outcome::kKept;
        }
        if (session_.explain) session_.explain(line, judge.decide(senders.reading));
        if (outcome == SenderDecision::Outcome::kKept) {
          keep(i, line);
        } else {
          FromLines& from = senders.from;
          std::optional<ForgedSender> forged;
          if (outcome == SenderDecision::Outcome::kForged) {
            forged = std::move(senders.reading.forged);
          }
          const bool withoutSender = outcome == SenderDecision::Outcome::kNoField ||
                                     outcome == SenderDecision::Outcome::kNoMailbox;
          junk(i, JunkMail{titleOf(line), std::move(from.fromText), std::move(line), false,
                           std::move(from.field), std::move(forged), withoutSender});
        }
      }
    }
    if (entries.size() > 0) lastLineRead_ = entries.entryLine(entries.size() - 1);
  }

  // The last line read follows the lines of a file read whole: its last line, when it has one.
  void followLastLine(std::string_view content, const std::vector<LineRange>& lines) {
    if (!lines.empty()) lastLineRead_ = Cp932Text::fromBytes(lineIn(content, lines.back()));
  }

  // Runs the steps of a run, which return a failure they find themselves; the failure to show
  // for one that they throw. Every file of the steps is closed by the time it is caught here.
  template <typename Steps>
  std::optional<Error> failureOf(const Steps& steps) {
    try {
      return steps();
    } catch (const Stopped&) {
      throw;  // a stop asked for is no failure of the mailbox
    } catch (const Error& e) {
      switch (e.kind()) {
        case ErrorKind::MailFileNotFound:
          return Error(check_detail::checkFailedAt(lastLineRead_), e.kind(), e.text());
        case ErrorKind::FileNotFound:  // an index or the counter file, named
          return Error(msg::checkFileMissing(e.text()), e.kind());
        default:
          return namedFailure(e);
      }
    } catch (const std::bad_alloc&) {
      return Error(std::string(msg::kOutOfMemory));
    } catch (const std::exception& e) {
      return Error(std::string(msg::kMailboxNotSet), ErrorKind::Failure, e.what());
    }
  }

  // Any other failure: a full disk, a store that is busy, read-only or damaged and a mailbox that
  // may not be written are named (the store's by its own message); the rest is a mailbox not set
  // up right. The failure beneath is the cause.
  static Error namedFailure(const Error& e) {
    const FailureClass what = e.failureClass();
    if (e.storeCode() != 0 && what != FailureClass::Other) {
      return Error(e.text(), e.kind(), e.cause());
    }
    std::string_view text = msg::kMailboxNotSet;
    if (what == FailureClass::DiskFull) text = msg::kMailboxDiskFull;
    if (what == FailureClass::ReadOnly) text = msg::kMailboxReadOnly;
    return Error(std::string(text), e.kind(), e.text());
  }

  const AppState& appState_;
  CheckSession& session_;
  const MailboxFiles files_;
  UnfinishedLines unfinished_;
  Cp932Text lastLineRead_;
  CheckResult result_;
};

// One pass over the inbox: sorts every entry line into dum.tmp (kept) or dum.dat (after the old
// trash lines, moved) and replaces Trash.box, then ENTRY.LST, each only when it changes. Every
// line keeps its own terminator; an unfinished last line that waits for the mail client stays
// last, byte for byte. A moved mail whose trash line stands in Trash.box already (a run stopped
// between the two replacements put it there) gets no second one. Trash.box is read a line at a
// time, and only when a mail moves: else only its last lines (for the unfinished one, and the
// line that a failure names). Returns the rows of the moved mails; none, replacing nothing, when
// the mail client changed ENTRY.LST while it was read, or rewrote Trash.box. Trash.box alone is
// replaced when the client rewrote ENTRY.LST in the moment between the two.
std::optional<std::vector<JunkMail>> CheckRun::sortInbox(Store& db, const OpenFolder& inbox) {
  InboxEntries entries(inbox, files_.inboxIndex, unfinished_, appState_.providerVerdict);
  LineWriter kept(files_.inboxScratch);
  std::vector<JunkMail> rows;
  std::vector<std::size_t> movedEntries;
  // Trash.box is there before a mail is decided, as when it was read first.
  followTrashTail();
  decide(
      db, inbox, entries,
      [&](std::size_t i, const Cp932Text& line) { kept.write(line, entries.lineEnd(i)); },
      [&](std::size_t i, JunkMail&& row) {
        rows.push_back(std::move(row));
        movedEntries.push_back(i);
      });
  kept.writeUnfinished(entries.pending());
  kept.close();

  bool trashChanged = false;
  ContentMark trashBefore;
  if (!rows.empty()) trashChanged = sortTrash(entries, movedEntries, rows, trashBefore);

  // The last point where a stop leaves everything as it was; from here the run goes to its end.
  stopIfRequested();
  check_detail::callSeam(session_.beforeReplace);
  if (!fileHolds(files_.inboxIndex, entries.bytes())) return std::nullopt;
  // Trash.box first: a failure in between leaves the moved mails in both files, never in neither.
  if ((trashChanged &&
       !replaceUnlessRewritten(files_.trashScratch, files_.trashIndex, trashBefore)) ||
      (!rows.empty() &&
       !replaceUnlessRewritten(files_.inboxScratch, files_.inboxIndex, entries.bytes()))) {
    return std::nullopt;
  }
  return rows;
}

// Notes the last lines of Trash.box as a pass that moves nothing reads them: its unfinished last
// line, and the last line read.
void CheckRun::followTrashTail() {
  const std::string tail = lastLinesOf(files_.trashIndex, 2);
  std::string_view pending;
  followLastLine(tail, decidedLines(tail, "Trash.box", unfinished_, pending));
}

// Copies the trash lines, a line at a time, into dum.dat, then the trash line of each moved
// mail (entries' lines movedEntries, listed by rows) that stands there in no trash line; the
// unfinished last line, when it waits for the mail client, stays last. before marks what was
// read. True when a trash line was added.
bool CheckRun::sortTrash(const InboxEntries& entries, const std::vector<std::size_t>& movedEntries,
                         const std::vector<JunkMail>& rows, ContentMark& before) {
  // The entry lines whose trash line stands in Trash.box or has been written by this run.
  std::unordered_set<std::string_view> moving, trashed;
  for (const std::size_t i : movedEntries) moving.insert(entries.line(i));
  const std::string prefix = trashLineOf(Cp932Text()).bytes();
  LineWriter moved(files_.trashScratch);
  LineReader trash(files_.trashIndex);
  trash.markInto(before);
  // Each line is written once the next is read: the last one may be unfinished.
  Cp932Text line, last;
  std::string lastEnd;
  bool any = false;
  auto take = [&](const Cp932Text& line, std::string_view end) {
    moved.write(line, end);
    if (line.bytes().starts_with(prefix)) {
      const auto found = moving.find(std::string_view(line.bytes()).substr(prefix.size()));
      if (found != moving.end()) trashed.insert(*found);
    }
  };
  while (trash.next(line)) {
    if (any) take(last, lastEnd);
    std::swap(last, line);
    lastEnd = trash.lineEnd();
    any = true;
  }
  std::string pending;
  if (any) {
    // The last line and its terminator, as decidedLines finds an unfinished one.
    std::string bytes = last.bytes() + lastEnd;
    std::string_view waits;
    const std::vector<LineRange> decided = decidedLines(bytes, "Trash.box", unfinished_, waits);
    if (decided.empty()) {
      pending = std::move(bytes);
    } else {
      take(last, lastEnd);
    }
  }
  bool added = false;
  for (std::size_t n = 0; n < movedEntries.size(); ++n) {
    if (trashed.insert(entries.line(movedEntries[n])).second) {
      moved.write(trashLineOf(rows[n].entryLine));
      added = true;
    }
  }
  moved.writeUnfinished(pending);
  moved.close();
  return added;
}

// Recounts the new inbox index and writes the count into every counter line of ENTRY.INI, each
// keeping its terminator; ENTRY.INI is replaced only when that changes it. The session's
// countWritten receives the count once per decided line of ENTRY.INI, so an empty file leaves it.
// False, ENTRY.INI untouched, when the mail client rewrote it meanwhile.
bool CheckRun::rewriteCounter() {
  const std::size_t count = countEntries();
  const std::string counterLine = toUtf8(kCounterKey) + std::to_string(count);

  const std::string iniBefore = readFileBytes(files_.counterFile);
  std::string_view pending;
  LineWriter out(files_.inboxScratch);
  bool changed = false;
  for (const LineRange& range : decidedLines(iniBefore, "ENTRY.INI", unfinished_, pending)) {
    Cp932Text line = Cp932Text::fromBytes(lineIn(iniBefore, range));
    if (line.contains(kCounterKey)) {
      changed = changed || line.bytes() != counterLine;
      line = Cp932Text::fromUtf8(counterLine);
    }
    lastLineRead_ = line;
    session_.countWritten = count;
    out.write(line, std::string_view(iniBefore).substr(range.end, range.next - range.end));
  }
  out.writeUnfinished(pending);
  out.close();
  return !changed || replaceUnlessRewritten(files_.inboxScratch, files_.counterFile, iniBefore);
}

// The non-empty decided lines of ENTRY.LST as it stands; the last line read follows them.
std::size_t CheckRun::countEntries() {
  const std::string entries = readFileBytes(files_.inboxIndex);
  std::string_view pending;
  const std::vector<LineRange> lines = decidedLines(entries, "ENTRY.LST", unfinished_, pending);
  followLastLine(entries, lines);
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [](const LineRange& line) { return line.end > line.begin; }));
}

std::optional<Error> CheckRun::moveAndRecount() {
  check_detail::settleReplacedFiles(files_);
  Store& db = check_detail::storeOf(appState_);
  const OpenFolder inbox(appState_.inboxFolder);
  forgetGoneReturnedMails(db, inbox);
  std::optional<std::vector<JunkMail>> moved;
  for (int attempt = 0; attempt < check_detail::kTries && !moved; ++attempt) {
    lastLineRead_ = Cp932Text();
    moved = sortInbox(db, inbox);
  }
  if (!moved) return Error(std::string(msg::kMailboxBusy));
  // The rows are listed only now that their mails stand in Trash.box, in place of a trial's.
  result_.moved = moved->size();
  const bool replacesTrial = std::exchange(session_.trial, false);
  if (replacesTrial) session_.junkList.clear();
  session_.junkList.add(std::move(*moved));
  // The trial's count goes with its rows, even when the counter file fails below.
  if (replacesTrial) session_.listedCount = session_.junkList.count();
  bool counted = false;
  for (int attempt = 0; attempt < check_detail::kTries && !counted; ++attempt) {
    counted = rewriteCounter();
  }
  if (!counted) return Error(std::string(msg::kMailboxBusy));
  unfinished_.save();
  if (result_.moved > 0) {
    rememberLastMoves(appState_.inboxFolder, session_.junkList.rows(),
                      session_.junkList.count() - result_.moved);
  }
  session_.listedCount = session_.junkList.count();
  result_.completed = true;
  return std::nullopt;
}

// The rows that the check would list replace the session's list once every mail is decided, as
// the check lists them once the index files are replaced; the list is marked as a trial.
std::optional<Error> CheckRun::decideOnly() {
  Store& db = check_detail::storeOf(appState_);
  const OpenFolder inbox(appState_.inboxFolder);
  InboxEntries entries(inbox, files_.inboxIndex, unfinished_, appState_.providerVerdict);
  followTrashTail();
  std::vector<JunkMail> rows;
  std::optional<std::size_t> lastKept;
  decide(
      db, inbox, entries, [&](std::size_t i, const Cp932Text&) { lastKept = i; },
      [&](std::size_t, JunkMail&& row) { rows.push_back(std::move(row)); });
  result_.moved = rows.size();
  session_.junkList.clear();
  session_.junkList.add(std::move(rows));
  session_.trial = true;
  session_.listedCount = session_.junkList.count();
  // The check recounts the kept entry lines, then reads the counter file: a counter file that
  // cannot be read fails here alike.
  if (lastKept) lastLineRead_ = entries.entryLine(*lastKept);
  readFileBytes(files_.counterFile);
  result_.completed = true;
  return std::nullopt;
}

// A check's frame: one run at a time per session, nothing opened for a mailbox that is not set,
// and the failure shown only once the run is over (a message that waits for the user holds up
// no other run).
template <typename Run>
CheckResult runCheck(const AppState& appState, CheckSession& session, Prompter& prompter,
                     const Run& run) {
  if (session.running) return {};
  check_detail::RunningGuard guard(session.running);

  if (!check_detail::mailboxReady(appState)) {
    informFailure(prompter, check_detail::mailboxNotReady(appState));
    return {};
  }
  CheckRun checkRun(appState, session);
  if (const std::optional<Error> failure = run(checkRun)) {
    prompter.informFailure(failure->text(), failure->cause());
  }
  return checkRun.result();
}

}  // namespace

CheckResult runJunkCheck(AppState& appState, CheckSession& session, Prompter& prompter) {
  return runCheck(appState, session, prompter, [](CheckRun& run) { return run.check(); });
}

CheckResult previewJunkCheck(const AppState& appState, CheckSession& session, Prompter& prompter) {
  return runCheck(appState, session, prompter, [](CheckRun& run) { return run.preview(); });
}

// Beside the counter line's writing, whose key it reads by.
std::string check_detail::counterValue(const AppState& appState) {
  if (!check_detail::mailboxReady(appState)) return {};
  try {
    Cp932Text value;
    Cp932Text line;
    LineReader ini(MailboxFiles(appState).counterFile);
    while (ini.next(line)) {
      // The characters after the counter key, counted as if the line began with it.
      if (line.contains(kCounterKey)) value = line.mid(kCounterKey.size() + 1);
    }
    return value.utf8();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace noctaris
