#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "check/check.h"
#include "common/messages.h"
#include "mailbox/mailbox.h"
#include "mailbox/mailbox_lock.h"
#include "support/mail_client.h"
#include "support/mailbox_folder.h"
#include "support/processes.h"
#include "support/test_support.h"

// One mailbox reached by two paths: its folder, and a FUSE mount of it (bindfs), as a mail client
// that keeps its mailbox on the folder while a run reaches it through the mount (or the other way
// round) has it.
namespace noctaris {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::crlf;
using test::entryLine;
using test::IndexFiles;

// Runs a program and waits for it; its exit status (127 when it cannot be started).
int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return test::waitChild(test::forkChild([&] {
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, STDOUT_FILENO);
    ::dup2(quiet, STDERR_FILENO);
    ::execvp(argv[0], argv.data());
    return 127;
  }));
}

// A FUSE mount of folder at `at` by bindfs, unmounted with the object; why() tells why there is
// none.
class BindMount {
 public:
  BindMount(const fs::path& folder, const fs::path& at) : at_(at) {
    fs::create_directories(at);
    struct stat below {
    }, above{};
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      why_ = "FUSE is not available here (no /dev/fuse)";
    } else if (run({"bindfs", folder.string(), at.string()}) != 0 ||
               ::stat(folder.c_str(), &below) != 0 || ::stat(at.c_str(), &above) != 0 ||
               below.st_dev == above.st_dev) {
      why_ = "bindfs cannot mount a folder here (not installed, or FUSE mounts not permitted)";
    }
  }
  ~BindMount() {
    if (why_.empty() && run({"fusermount3", "-u", at_.string()}) != 0) {
      run({"umount", "-l", at_.string()});
    }
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;

  const std::string& why() const { return why_; }

 private:
  fs::path at_;
  std::string why_;
};

class FuseMountTest : public test::ClientTest {
 protected:
  FuseMountTest() : mount(box.mail, dir / "Mount") {}
  void SetUp() override {
    if (!mount.why().empty()) GTEST_SKIP() << mount.why();
  }

  // The state of a run that reaches the mailbox through the mount.
  AppState throughTheMount() const {
    AppState appState = box.appState(storePath());
    appState.mailboxFolder = (dir / "Mount").string() + "/";
    appState.inboxFolder = inboxPathOf(appState.mailboxFolder);
    return appState;
  }

  BindMount mount;
};

// A run that holds the mailbox lock through one path keeps out every run that comes through the
// other, whichever path it took; once it gives the lock back, the other path's run takes it.
TEST_F(FuseMountTest, TheLockHoldsWhicheverPathReachesTheMailbox) {
  const fs::path below = box.inbox;
  const fs::path above = dir / "Mount" / "Inbox.box";
  for (const auto& [first, second] : {std::pair{below, above}, std::pair{above, below}}) {
    SCOPED_TRACE(first.string() + " first");
    std::optional<MailboxLock> held = MailboxLock::take(first, 0ms);
    ASSERT_TRUE(held);
    EXPECT_FALSE(MailboxLock::take(second, 0ms));
    held.reset();
    EXPECT_TRUE(MailboxLock::take(second, 0ms));
  }

  // A check through the mount waits for a restore that holds the lock through the folder, and
  // says the mailbox is busy.
  box.write({"", "", "[Inbox]\r\nTotal=0\r\n"});
  const std::optional<MailboxLock> held = MailboxLock::take(below, 0ms);
  AppState appState = throughTheMount();
  appState.lockWait = 50ms;
  CheckSession session;
  test::ScriptedPrompter prompter;
  EXPECT_FALSE(runJunkCheck(appState, session, prompter).completed);
  EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string(msg::kMailboxBusy)});
}

// The mail client holds ENTRY.LST open in the folder while a check through the mount replaces it,
// and writes a line to the old file afterwards: no lease can see that writer, so the old file
// keeps its hidden name until a later run finds it unchanged, and the late line is carried.
TEST_F(FuseMountTest, ALateLineWrittenBelowTheMountIsCarried) {
  const std::string junk = entryLine("J0000001", "junk");
  const std::string friendEntry = entryLine("F0000002", "friend");
  const std::string late = entryLine("F0000003", "late");
  box.writeMail("J0000001", test::junkMail("J0000001"));
  box.writeMail("F0000002", test::friendMail());
  box.writeMail("F0000003", test::friendMail());
  box.write({crlf({junk, friendEntry}), "", "[Inbox]\r\nTotal=2\r\n"});
  const int held = ::open(box.inboxIndex.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(held, 0);

  AppState appState = throughTheMount();
  CheckSession session;
  test::ScriptedPrompter prompter;
  EXPECT_TRUE(runJunkCheck(appState, session, prompter).completed);
  // The old files keep their hidden names, the one of ENTRY.LST among them.
  const std::vector<std::string> hidden = box.strayFiles();
  EXPECT_EQ(std::count_if(
                hidden.begin(), hidden.end(),
                [](const std::string& name) { return name.starts_with(".ENTRY.LST.superseded-"); }),
            1);

  const std::string line = late + "\r\n";
  EXPECT_EQ(::write(held, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ::close(held);

  const auto deadline = std::chrono::steady_clock::now() + 60s;
  do {
    EXPECT_TRUE(runJunkCheck(appState, session, prompter).completed);
    if (box.strayFiles().empty()) break;
    test::sleepFor(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(prompter.messages, std::vector<std::string>{});
  EXPECT_EQ(box.read(), (IndexFiles{crlf({friendEntry, late}), crlf({test::kMovedPrefix + junk}),
                                    "[Inbox]\r\nTotal=2\r\n"}));
  EXPECT_EQ(box.strayFiles(), std::vector<std::string>{});
}

// The mail client holds ENTRY.LST open in the folder for seconds while checks through the mount
// run one after another, and writes a junk mail's entry and a friend's through it every moment:
// each replaced file has its whole lines carried at every look, and the checks move the junk
// meanwhile. Every line stands once: no look carries again what an earlier one carried.
TEST_F(FuseMountTest, LateLinesOfAFileHeldLongBelowTheMountAreCarriedOnce) {
  const std::vector<std::string> inbox = {entryLine("J0000001", "junk"),
                                          entryLine("F0000002", "friend")};
  box.writeMail("J0000001", test::junkMail("J0000001"));
  box.writeMail("F0000002", test::friendMail());
  box.write({crlf(inbox), "", "[Inbox]\r\nTotal=2\r\n"});
  const fs::path log = dir / "held.log";
  const pid_t client = test::holdInboxIndex(box, 5s, 150ms, log);
  AppState appState = throughTheMount();
  CheckSession session;
  test::expectHeldLinesCarriedOnce(box, client, inbox, log, [&] {
    test::ScriptedPrompter prompter;
    EXPECT_TRUE(runJunkCheck(appState, session, prompter).completed);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{});
  });
}

}  // namespace
}  // namespace noctaris
