#include "check/automatic_check.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>

#include "check/mailbox_files.h"
#include "common/error.h"
#include "mailbox/mailbox_lock.h"

namespace noctaris {

namespace {

using check_detail::MailboxFiles;

// What identifies a file's content without reading it: a replaced or grown file differs.
std::optional<std::tuple<ino_t, off_t, std::int64_t, long>> stateOf(
    const std::filesystem::path& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return std::tuple(st.st_ino, st.st_size, static_cast<std::int64_t>(st.st_mtim.tv_sec),
                    st.st_mtim.tv_nsec);
}

// Carries the lines that the mail client wrote late into the files that runs replaced (as a check
// does before it reads), unless another run holds the mailbox lock: that run carries them. True
// when ENTRY.LST changed meanwhile. A failure is left for the check to name.
bool carryLateLines(const AppState& appState) {
  if (!check_detail::mailboxReady(appState)) return false;
  try {
    const std::optional<MailboxLock> lock =
        MailboxLock::take(appState.inboxFolder, std::chrono::milliseconds(0));
    if (!lock) return false;
    const MailboxFiles files(appState);
    const auto before = stateOf(files.inboxIndex);
    check_detail::settleReplacedFiles(files);
    return stateOf(files.inboxIndex) != before;
  } catch (const Error&) {
    return false;
  }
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
  void informError(const Error& error) override {
    check_detail::RunningGuard open(open_);
    prompter_.informError(error);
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

std::optional<CheckResult> runDueCheck(AppState& appState, CheckSession& session,
                                       Prompter& prompter) {
  // Before the first check, a counter file without a counter line counts as unchanged.
  const std::string written = session.countWritten ? std::to_string(*session.countWritten) : "";
  // Lines that the mail client wrote late into replaced files change no counter: they are carried
  // at every due tick, and the inbox is checked when they brought any.
  if (check_detail::counterValue(appState) == written && !carryLateLines(appState))
    return std::nullopt;
  AutomaticCheckMessages messages(prompter, appState.timer.messageOpen);
  return runJunkCheck(appState, session, messages);
}

std::optional<CheckResult> onCheckTimerTick(AppState& appState, CheckSession& session, bool paused,
                                            double now, Prompter& prompter) {
  if (!appState.timer.tickDue(paused, now, session.running)) return std::nullopt;
  return runDueCheck(appState, session, prompter);
}

}  // namespace noctaris
