// The real program stopped by Ctrl+C or SIGTERM, or failing in a way that no message of the system
// names; and watch, which follows its store and settings while it runs.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "common/messages.h"
#include "common/stop_request.h"
#include "mailbox/mailbox_lock.h"
#include "support/cli_fixture.h"
#include "support/processes.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

namespace fs = std::filesystem;
using test::CliOutcome;
using test::CliTest;
using test::readBytes;
using test::writeBytes;

// Tells when another process opens a file: a run that waits for the mailbox lock opens the lock
// file at every try. Watching a folder, only the files named name count.
class OpenWatch {
 public:
  explicit OpenWatch(const fs::path& watched, std::string name = {})
      : fd_(::inotify_init1(IN_CLOEXEC)), name_(std::move(name)) {
    EXPECT_GE(::inotify_add_watch(fd_, watched.c_str(), IN_OPEN), 0);
  }
  ~OpenWatch() { ::close(fd_); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // False when nobody opened it within a generous bound.
  bool wait() {
    alignas(inotify_event) char events[4096];
    for (;;) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 120'000) != 1) return false;
      const ssize_t got = ::read(fd_, events, sizeof events);
      if (got <= 0) return false;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (name_.empty() || (event->len > 0 && name_ == event->name)) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_;
  std::string name_;
};

// The status of a child once it has ended, or none when it runs on past a generous bound (it is
// killed then).
std::optional<int> endOf(pid_t child) {
  int status = 0;
  if (test::waitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; })) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ::kill(child, SIGKILL);
  test::waitChild(child);
  return std::nullopt;
}

class CliProcessTest : public CliTest {
 protected:
  std::string store() const { return (dir / "data.mdb").string(); }
  std::vector<std::string> mailboxFiles() const {
    return {readBytes(inbox() / "ENTRY.LST"), readBytes(dir / "Mail" / "Trash.box"),
            readBytes(inbox() / "ENTRY.INI")};
  }
  // noctaris-cli in this process on another store.
  static CliOutcome runOn(const fs::path& store, std::vector<std::string> args) {
    args.insert(args.begin(), {"--store", store.string()});
    std::istringstream in;
    std::ostringstream out, err;
    CliIo io{in, out, err};
    const int status = runCli(args, io);
    return {status, out.str(), err.str()};
  }
  // Starts watch and waits for its first check, which moves the stranger's mail.
  pid_t startWatch() {
    // What an earlier run printed must not pass for this one's check.
    fs::remove(out());
    fs::remove(err());
    const pid_t child = test::startCli({"--store", store(), "watch"}, out(), err());
    auto checked = [this] {
      return fs::exists(out()) && readBytes(out()).find("1件") != std::string::npos;
    };
    EXPECT_TRUE(test::waitFor(checked));
    return child;
  }
  fs::path out() const { return dir / "cli.out"; }
  fs::path err() const { return dir / "cli.err"; }
};

// A check that waits for the mailbox lock, which another run holds, stops waiting at once: it
// has read nothing and changed nothing.
TEST_F(CliProcessTest, ACheckWaitingForTheLockEndsOnCtrlCOrSigterm) {
  run({"settings", "--folder", mailbox()});
  const std::vector<std::string> before = mailboxFiles();
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    std::optional<int> status;
    // The wait lasts seconds; a signal that came only after it ended is sent again to a new run.
    for (int tries = 0; tries < 5 && (!status || *status == kExitRefused); ++tries) {
      const std::optional<MailboxLock> held = MailboxLock::take(inbox(), {});
      ASSERT_TRUE(held);
      OpenWatch opens(inbox() / kLockFileName);
      const pid_t child = test::startCli({"--store", store(), "check"}, out(), err());
      ASSERT_TRUE(opens.wait());
      ::kill(child, signal);
      status = endOf(child);
    }
    EXPECT_EQ(status, 128 + signal);
    EXPECT_EQ(readBytes(err()), std::string(msg::kStopped) + "\n");
    EXPECT_EQ(readBytes(out()), "");
    EXPECT_EQ(mailboxFiles(), before);
  }
  EXPECT_EQ(run({"check"}).status, kExitDone);  // nothing is left that stands in the way
}

// A check stopped (Ctrl+C, SIGTERM) while it reads the mails of a large inbox ends there: it has
// replaced no file and prints only that it stopped, not a count of what it did not do.
TEST_F(CliProcessTest, ACheckStoppedWhileItReadsTheMailsChangesAndPrintsNothing) {
  run({"settings", "--folder", mailbox()});
  std::string entries;
  for (int i = 0; i < 300'000; ++i) entries += "00000002:Buy now\r\n";
  writeBytes(inbox() / "ENTRY.LST", entries);
  const std::vector<std::string> before = mailboxFiles();
  struct Case {
    std::vector<std::string> args;
    int signal;
  } cases[] = {{{"check"}, SIGINT}, {{"check", "--dry-run"}, SIGTERM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    std::vector<std::string> args = {"--store", store()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    OpenWatch opens(inbox(), "00000002.ALM");
    const pid_t child = test::startCli(args, out(), err());
    ASSERT_TRUE(opens.wait());
    ::kill(child, c.signal);
    EXPECT_EQ(endOf(child), 128 + c.signal);
    EXPECT_EQ(readBytes(err()), std::string(msg::kStopped) + "\n");
    EXPECT_EQ(readBytes(out()), "");
    EXPECT_EQ(mailboxFiles(), before);
  }
}

// What a command prints comes once its work is done: a stop asked for then (here by the printing
// itself) finds an import registered, an export written and a check's mails moved, and each says
// that it finished, with status 0.
class StopWhenWritten : public std::stringbuf {
 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    requestStop(SIGTERM);
    return std::stringbuf::xsputn(s, n);
  }
  int_type overflow(int_type c) override {
    requestStop(SIGTERM);
    return std::stringbuf::overflow(c);
  }
};

TEST_F(CliProcessTest, ACommandThatFinishedBeforeAStopSaysItFinished) {
  run({"settings", "--folder", mailbox()});
  writeBytes(dir / "list.csv", "a@example.jp\r\nb@example.jp\r\n");
  const fs::path exported = dir / "out.csv";
  struct Case {
    std::vector<std::string> args;
    std::function<bool()> done;
  } cases[] = {
      {{"import", (dir / "list.csv").string()},
       [&] {
         return run({"search", "b@example.jp"}).out == "b@example.jp\n";
       }},
      {{"export", exported.string()}, [&] { return fs::exists(exported); }},
      {{"check"}, [&] { return readBytes(inbox() / "ENTRY.LST") == "00000001:Hello\r\n"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::vector<std::string> args = {"--store", store()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::istringstream in;
    StopWhenWritten outBuffer, errBuffer;
    std::ostream out(&outBuffer), err(&errBuffer);
    CliIo io{in, out, err};
    const int status = runCli(args, io);
    const bool asked = stopRequested();
    clearStopRequest();
    EXPECT_TRUE(asked);
    EXPECT_EQ(status, kExitDone) << errBuffer.str();
    EXPECT_NE(outBuffer.str(), "");
    EXPECT_EQ(errBuffer.str().find(msg::kStopped), std::string::npos) << errBuffer.str();
    EXPECT_TRUE(c.done());
  }
}

// A stop asked for before an import or a harvest could commit: the import registers nothing,
// the harvest keeps what it committed (nothing here) and says so.
TEST_F(CliProcessTest, AStopAskedForLeavesTheStoreWhole) {
  writeBytes(dir / "list.csv", "a@example.jp\r\nb@example.jp\r\n");
  const std::string listed = run({"list"}).out;
  requestStop(SIGINT);
  const CliOutcome imported = run({"import", (dir / "list.csv").string()});
  requestStop(SIGTERM);
  const CliOutcome harvested = run({"harvest", "--mailbox", mailbox()});
  clearStopRequest();
  EXPECT_EQ(imported.status, 130);
  EXPECT_EQ(imported.err, std::string(msg::kStopped) + "\n");
  EXPECT_EQ(harvested.status, 143);
  EXPECT_EQ(harvested.err, msg::harvestStopped(0) + "\n" + std::string(msg::kStopped) + "\n");
  EXPECT_EQ(run({"list"}).out, listed);
}

// A failure that no message of the system names ends with a message and a status, never an
// abort: here the working folder has been removed, so that "." names no folder.
TEST_F(CliProcessTest, ARemovedWorkingFolderIsAMessageNotAnAbort) {
  const fs::path gone = dir / "gone";
  fs::create_directory(gone);
  const std::string settings = run({"settings"}).out;
  const std::string errFile = err().string();
  const std::string storeFile = store();
  const pid_t child = test::forkChild([&] {
    if (::chdir(gone.c_str()) != 0 || ::rmdir(gone.c_str()) != 0) return 90;
    if (!std::freopen(errFile.c_str(), "w", stderr)) return 99;
    ::execl(NOCTARIS_CLI_PATH, "noctaris-cli", "--store", storeFile.c_str(), "settings", "--folder",
            ".", static_cast<char*>(nullptr));
    return 98;
  });
  EXPECT_EQ(test::waitChild(child), kExitRefused);
  const std::string said = readBytes(err());
  EXPECT_TRUE(said.starts_with(msg::cannotResolveFolder("."))) << said;
  EXPECT_NE(said.find(msg::causeLine("")), std::string::npos) << said;
  EXPECT_EQ(run({"settings"}).out, settings);
}

// watch ends at once, saying why, on settings that starting it again would not mend; its unit
// does not start it again on that status.
TEST_F(CliProcessTest, WatchEndsOnASettingThatNoRestartMends) {
  fs::create_directories(dir / "Empty");
  const std::string timerOff = std::string(msg::kTimerOff) + "\n";
  const std::string noMailbox = std::string(msg::kWatchNoMailbox) + "\n";
  struct Case {
    std::vector<std::string> settings;
    std::string err;
  } cases[] = {
      {{"--timer", "なし"}, timerOff + noMailbox},
      {{"--timer", "1"}, noMailbox},
      {{"--folder", (dir / "Empty").string()}, noMailbox},
      {{"--folder", mailbox(), "--timer", "なし"}, timerOff},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"settings"};
    args.insert(args.end(), c.settings.begin(), c.settings.end());
    run(args);
    const CliOutcome r = run({"watch"});
    EXPECT_EQ(r.status, kExitSetting) << args.back();
    EXPECT_EQ(r.err, c.err) << args.back();
  }
}

// watch reads the settings at every tick, and opens the store again when another file has taken
// its name: the timer turned off, here or in a backup put in the store's place, ends it. A backup
// put in place while watch starts (before it could tell which file it opened) ends it too.
TEST_F(CliProcessTest, WatchFollowsTheSettingsAndAStoreThatWasReplaced) {
  const fs::path backup = dir / "backup.mdb";
  enum class Change { kSettings, kStoreReplaced, kStoreReplacedAtStart };
  for (const Change change :
       {Change::kSettings, Change::kStoreReplaced, Change::kStoreReplacedAtStart}) {
    SCOPED_TRACE(static_cast<int>(change));
    run({"settings", "--folder", mailbox(), "--timer", "1"});
    writeBytes(inbox() / "ENTRY.LST", "00000001:Hello\r\n00000002:Buy now\r\n");
    const pid_t child = change == Change::kStoreReplacedAtStart
                            ? test::startCli({"--store", store(), "watch"}, out(), err())
                            : startWatch();
    if (change != Change::kSettings) {
      EXPECT_EQ(runOn(backup, {"settings", "--folder", mailbox(), "--timer", "なし"}).status, 0);
      fs::rename(backup, store());
    } else {
      EXPECT_EQ(run({"settings", "--timer", "なし"}).status, 0);
    }
    EXPECT_EQ(endOf(child), kExitSetting);
    EXPECT_EQ(readBytes(err()), std::string(msg::kTimerOff) + "\n");
  }
}

}  // namespace
}  // namespace noctaris
