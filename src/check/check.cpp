#include "check/check.h"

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
#include "check/mailbox_files.h"
#include "check/provider_verdict.h"
#include "check/returned_mails.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/read_ahead.h"
#include "common/text.h"
#include "files/descriptors.h"
#include "files/late_lines.h"
#include "files/whole_file.h"
#include "mailbox/crlf_lines.h"
#include "mailbox/mailbox.h"
#include "mailbox/mailbox_lock.h"

namespace noctaris {

namespace {

using check_detail::MailboxFiles;

constexpr std::u32string_view kCounterKey = U"Total=";

// Mail files whose From texts are read ahead of the decisions, and how much of them at most.
constexpr std::size_t kReadAheadMails = 256;
constexpr std::size_t kReadAheadBytes = 16 << 20;
// Answers of the store kept at most, by address.
constexpr std::size_t kKeptAnswers = 1 << 16;

std::string_view lineIn(std::string_view content, const LineRange& line) {
  return content.substr(line.begin, line.end - line.begin);
}

// A mail's From lines, the addresses looked up for it and its provider's verdict that its sender
// is forged (when the check follows it), worked out on the reading threads.
struct MailSenders {
  FromLines from;
  std::vector<std::string> addresses;
  std::optional<ForgedSender> forged;
};

// The bytes that a mail's senders hold, as far as they grow with the mail (its Authentication-
// Results field is dropped once the verdict is read).
std::size_t sizeOf(const MailSenders& senders) {
  const FromLines& from = senders.from;
  std::size_t size =
      from.fromText.bytes().size() + (from.otherField ? from.otherField->bytes().size() : 0);
  for (const std::string& address : senders.addresses) size += address.size();
  if (senders.forged) size += senders.forged->server.size() + senders.forged->domain.size();
  return size;
}

// One reading of ENTRY.LST: its entry lines, and the From texts of their mails, read ahead in
// entry order on threads of their own from the moment it is made while the entries are decided
// in order. A mail file that cannot be read fails at its own entry. providerVerdict: the mails'
// Authentication-Results fields are read for the verdict.
class InboxEntries {
 public:
  InboxEntries(const OpenFolder& inbox, const std::filesystem::path& inboxIndex,
               bool providerVerdict)
      : bytes_(readFileBytes(inboxIndex)),
        lines_(lineRanges(bytes_)),
        senders_(lines_.size(),
                 [this, &inbox, providerVerdict](std::size_t i) {
                   MailSenders senders{check_detail::fromLinesOf(inbox, entryLine(i)), {}, {}};
                   senders.addresses = lookupAddressesOf(senders.from);
                   if (providerVerdict) senders.forged = forgedSenderOf(senders.from);
                   senders.from.authenticationResults.reset();
                   return senders;
                 },
                 sizeOf, {readingThreads(), kReadAheadMails, kReadAheadBytes}) {}
  InboxEntries(const InboxEntries&) = delete;
  InboxEntries& operator=(const InboxEntries&) = delete;

  // Exactly the bytes that the lines come from, which the run compares with the file again
  // before replacing it.
  const std::string& bytes() const { return bytes_; }
  std::size_t size() const { return lines_.size(); }
  std::string_view line(std::size_t i) const { return lineIn(bytes_, lines_[i]); }
  Cp932Text entryLine(std::size_t i) const { return Cp932Text::fromBytes(line(i)); }
  // The senders of entry i, once each, in entry order; throws the failure of its mail file.
  MailSenders takeSenders(std::size_t i) { return senders_.take(i); }

 private:
  const std::string bytes_;
  const std::vector<LineRange> lines_;
  ReadAhead<MailSenders> senders_;
};

// One run of the check, or of its trial, for a session: the files it works on, what it has done,
// and the last line it read, which names the mail file to move aside when one fails.
class CheckRun {
 public:
  CheckRun(const AppState& m, CheckSession& session) : m_(m), session_(session), files_(m) {}

  // The check, under the mailbox lock from the first read to the last replacement. Returns the
  // failure to show; none when the run completed.
  std::optional<Error> check() {
    std::optional<MailboxLock> lock;
    try {
      lock = MailboxLock::take(m_.inboxFolder, m_.lockWait);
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
  bool rewriteCounter();

  // Decides every entry once, in order, on its mail's From field and From text: a mail is kept
  // when any of their addresses (lookupAddressesOf) is registered or matched by a pattern, and
  // junk otherwise (a mail without a From line has none). A mail whose provider judged its sender
  // forged is junk whatever its addresses, unless the user returned it before. keep(i, entry line)
  // takes a kept mail, junk(i, row) the row that lists a junk mail. The last line read is the entry
  // whose mail file failed, and the last entry once all are decided.
  template <typename Keep, typename Junk>
  void decide(Store& db, InboxEntries& entries, Keep&& keep, Junk&& junk) {
    {
      // The lookups see one state of the store and take its lock once, and so give one answer
      // per address, which is kept for the address's next mails. The patterns are read once.
      const Store::Snapshot lookups(db);
      const PatternList patterns = PatternList::read(db);
      const std::unordered_set<std::string> returned =
          m_.providerVerdict ? returnedMailNames(db) : std::unordered_set<std::string>();
      auto forgedSender = [&](MailSenders& senders, const Cp932Text& line) {
        std::optional<ForgedSender> forged = std::move(senders.forged);
        if (forged) {
          const std::optional<std::string> name = mailFileNameOf(line);
          if (name && returned.contains(*name)) forged.reset();
        }
        return forged;
      };
      std::unordered_map<std::string, bool> unregistered;
      auto isUnknownSender = [&](std::string address) {
        if (unregistered.size() >= kKeptAnswers) unregistered.clear();
        auto [answer, fresh] = unregistered.try_emplace(std::move(address), false);
        if (fresh)
          answer->second = isUnregistered(db, answer->first) && !patterns.matches(answer->first);
        return answer->second;
      };
      auto isJunk = [&](MailSenders& senders) {
        for (std::string& address : senders.addresses) {
          if (!isUnknownSender(std::move(address))) return false;
        }
        return true;
      };
      for (std::size_t i = 0; i < entries.size(); ++i) {
        Cp932Text line = entries.entryLine(i);
        MailSenders senders;
        try {
          senders = entries.takeSenders(i);
        } catch (...) {
          lastLineRead_ = std::move(line);
          throw;
        }
        std::optional<ForgedSender> forged = forgedSender(senders, line);
        if (forged || isJunk(senders)) {
          FromLines& from = senders.from;
          junk(i, JunkMail{titleOf(line), std::move(from.fromText), std::move(line), false,
                           std::move(from.otherField), std::move(forged)});
        } else {
          keep(i, line);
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
    } catch (const Error& e) {
      switch (e.kind()) {
        case ErrorKind::MailFileNotFound:
          return Error(check_detail::checkFailedAt(lastLineRead_), e.kind(), e.what());
        case ErrorKind::FileNotFound:  // an index or the counter file, named
          return Error(msg::checkFileMissing(e.what()), e.kind());
        default:
          return Error(std::string(msg::kMailboxNotSet), e.kind(), e.what());
      }
    } catch (const std::bad_alloc&) {
      return Error(std::string(msg::kOutOfMemory));
    } catch (const std::exception& e) {
      return Error(std::string(msg::kMailboxNotSet), ErrorKind::Failure, e.what());
    }
  }

  const AppState& m_;
  CheckSession& session_;
  const MailboxFiles files_;
  Cp932Text lastLineRead_;
  CheckResult result_;
};

// One pass over the inbox: sorts every entry line into dum.tmp (kept) or dum.dat (after the old
// trash lines, moved) and replaces Trash.box, then ENTRY.LST. A moved mail whose trash line
// stands in Trash.box already (a run stopped between the two replacements put it there) gets no
// second one. Returns the rows of the moved mails; none, replacing nothing, when the mail client
// changed ENTRY.LST or Trash.box while they were read. Trash.box alone is replaced when the client
// rewrote ENTRY.LST in the moment between the two.
std::optional<std::vector<JunkMail>> CheckRun::sortInbox(Store& db, const OpenFolder& inbox) {
  InboxEntries entries(inbox, files_.inboxIndex, m_.providerVerdict);
  std::vector<JunkMail> rows;
  rows.reserve(entries.size());  // taken only as far as it is used

  LineWriter kept(files_.inboxScratch);
  const std::string trashBefore = readFileBytes(files_.trashIndex);
  LineWriter moved(files_.trashScratch);
  // The entry lines whose trash line stands in Trash.box or has been written by this run.
  const std::string prefix = trashLineOf(Cp932Text()).bytes();
  std::unordered_set<std::string_view> trashed;
  const std::vector<LineRange> trash = lineRanges(trashBefore);
  for (const LineRange& range : trash) {
    const std::string_view line = lineIn(trashBefore, range);
    moved.write(line);
    if (line.starts_with(prefix)) trashed.insert(line.substr(prefix.size()));
  }
  followLastLine(trashBefore, trash);

  decide(
      db, entries, [&](std::size_t, const Cp932Text& line) { kept.write(line); },
      [&](std::size_t i, JunkMail&& row) {
        if (trashed.insert(entries.line(i)).second) moved.write(trashLineOf(row.entryLine));
        rows.push_back(std::move(row));
      });
  moved.close();
  kept.close();

  check_detail::callSeam(session_.beforeReplace);
  if (!fileHolds(files_.inboxIndex, entries.bytes()) ||
      !fileHolds(files_.trashIndex, trashBefore)) {
    return std::nullopt;
  }
  // Trash.box first: a failure in between leaves the moved mails in both files, never in neither.
  if (!replaceUnlessRewritten(files_.trashScratch, files_.trashIndex, trashBefore) ||
      !replaceUnlessRewritten(files_.inboxScratch, files_.inboxIndex, entries.bytes())) {
    return std::nullopt;
  }
  return rows;
}

// Recounts the new inbox index and writes the count into every counter line of ENTRY.INI.
// The session's countWritten receives the count once per line of ENTRY.INI, so an empty file
// leaves it. False, ENTRY.INI untouched, when the mail client rewrote it meanwhile.
bool CheckRun::rewriteCounter() {
  Cp932Text line;
  std::size_t count = 0;
  {
    LineReader entries(files_.inboxIndex);
    while (entries.next(line)) {
      if (!line.empty()) ++count;
      std::swap(lastLineRead_, line);
    }
  }
  const Cp932Text counterLine = Cp932Text::fromUtf8(toUtf8(kCounterKey) + std::to_string(count));

  const std::string iniBefore = readFileBytes(files_.counterFile);
  LineReader ini(iniBefore, files_.counterFile);
  LineWriter out(files_.inboxScratch);
  while (ini.next(line)) {
    lastLineRead_ = line;
    if (line.contains(kCounterKey)) {
      line = counterLine;
      lastLineRead_ = line;
    }
    session_.countWritten = count;
    out.write(line);
  }
  out.close();
  ini.close();
  return replaceUnlessRewritten(files_.inboxScratch, files_.counterFile, iniBefore);
}

std::optional<Error> CheckRun::moveAndRecount() {
  check_detail::settleReplacedFiles(files_);
  Store& db = check_detail::storeOf(m_);
  const OpenFolder inbox(m_.inboxFolder);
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
  session_.listedCount = session_.junkList.count();
  result_.completed = true;
  return std::nullopt;
}

// The rows that the check would list replace the session's list once every mail is decided, as
// the check lists them once the index files are replaced; the list is marked as a trial.
std::optional<Error> CheckRun::decideOnly() {
  Store& db = check_detail::storeOf(m_);
  const OpenFolder inbox(m_.inboxFolder);
  InboxEntries entries(inbox, files_.inboxIndex, m_.providerVerdict);
  const std::string trash = readFileBytes(files_.trashIndex);
  followLastLine(trash, lineRanges(trash));
  std::vector<JunkMail> rows;
  std::optional<std::size_t> lastKept;
  decide(
      db, entries, [&](std::size_t i, const Cp932Text&) { lastKept = i; },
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

// The value of the last counter line of ENTRY.INI; empty without one, and when the file is
// missing or cannot be read.
std::string counterValue(const AppState& m) {
  if (!check_detail::mailboxReady(m)) return {};
  try {
    Cp932Text value;
    Cp932Text line;
    LineReader ini(MailboxFiles(m).counterFile);
    while (ini.next(line)) {
      if (line.contains(kCounterKey)) value = line.mid(7);
    }
    return value.utf8();
  } catch (const std::exception&) {
    return {};
  }
}

// A check's frame: one run at a time per session, nothing opened for a mailbox that is not set,
// and the failure shown only once the run is over (a message that waits for the user holds up
// no other run).
template <typename Run>
CheckResult runCheck(const AppState& m, CheckSession& session, Prompter& prompter, const Run& run) {
  if (session.running) return {};
  check_detail::RunningGuard guard(session.running);

  if (!check_detail::mailboxReady(m)) {
    prompter.inform(msg::kMailboxNotSet);
    return {};
  }
  CheckRun checkRun(m, session);
  if (const std::optional<Error> failure = run(checkRun)) {
    prompter.informFailure(failure->text(), failure->cause());
  }
  return checkRun.result();
}

// The automatic check's messages, marked open while the user reads them.
class AutomaticCheckMessages : public Prompter {
 public:
  AutomaticCheckMessages(Prompter& prompter, bool& open) : prompter_(prompter), open_(open) {}
  void inform(std::string_view text) override {
    check_detail::RunningGuard open(open_);
    prompter_.inform(text);
  }
  void informFailure(std::string_view text, std::string_view cause) override {
    check_detail::RunningGuard open(open_);
    prompter_.informFailure(text, cause);
  }
  bool askYesNo(std::string_view text) override {
    check_detail::RunningGuard open(open_);
    return prompter_.askYesNo(text);
  }

 private:
  Prompter& prompter_;
  bool& open_;
};

}  // namespace

CheckResult runJunkCheck(AppState& m, CheckSession& session, Prompter& prompter) {
  return runCheck(m, session, prompter, [](CheckRun& run) { return run.check(); });
}

CheckResult previewJunkCheck(const AppState& m, CheckSession& session, Prompter& prompter) {
  return runCheck(m, session, prompter, [](CheckRun& run) { return run.preview(); });
}

std::optional<CheckResult> onCheckTimerTick(AppState& m, CheckSession& session, bool paused,
                                            double now, Prompter& prompter) {
  if (m.interval <= 0 || paused) return std::nullopt;
  const double elapsed = roundHalfEven(now) - static_cast<double>(m.starttime);
  if (!(elapsed / static_cast<double>(m.interval) > static_cast<double>(m.checkcount))) {
    return std::nullopt;
  }
  // One check at a time: a due tick while another check or its message is open waits for a
  // later tick, unless the open message is this timer's own.
  if (session.running) {
    if (session.automaticMessageOpen) ++m.checkcount;
    return std::nullopt;
  }
  // Counted before the check, so that the ticks during its message find this one done.
  ++m.checkcount;
  // Before the first check, a counter file without a counter line counts as unchanged.
  const std::string written = session.countWritten ? std::to_string(*session.countWritten) : "";
  if (counterValue(m) == written) return std::nullopt;
  AutomaticCheckMessages messages(prompter, session.automaticMessageOpen);
  return runJunkCheck(m, session, messages);
}

}  // namespace noctaris
