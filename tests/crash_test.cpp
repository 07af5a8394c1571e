#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "check/check.h"
#include "files/seams.h"
#include "support/mailbox_folder.h"
#include "support/processes.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::crlf;
using test::entryLine;
using test::IndexFiles;
using test::MailboxFolder;

constexpr int kMails = 120;
// Kills at random moments that strike a running process, per operation; however slow the
// machine, the test tries until it has them, up to a generous number of tries.
constexpr int kForkedKills = 70;
constexpr int kProgramKills = 20;
constexpr int kTriesPerKill = 50;

std::string mailName(int i) {
  return "M" + std::to_string(1000000 + i);
}
// Every third mail is of the registered friend; every other sender is a stranger of its own.
bool isFriend(int i) {
  return i % 3 == 0;
}
std::string senderOf(int i) {
  return isFriend(i) ? "friend@example.jp" : "s" + std::to_string(i) + "@junk.example";
}

// An operation that rewrites the mailbox, run in a process that is killed: in-process, and as the
// real noctaris-cli.
struct Operation {
  const char* name;
  std::function<void(AppState&)> run;
  std::vector<std::string> cli;  // the command and its arguments after --store and --mailbox
};

// The mailbox that an operation starts from: the index files, and a superseded ENTRY.LST (its
// hidden name and content) holding a line that the mail client wrote to it late.
struct Start {
  IndexFiles files;
  std::string supersededName;
  std::string supersededBytes;
  std::string lateLine;
};

class CrashTest : public ::testing::Test {
 protected:
  CrashTest() : dir(test::memoryFolder()), box(dir.path()) {
    std::vector<std::string> entries;
    for (int i = 0; i < kMails; ++i) {
      box.writeMail(mailName(i),
                    "From: Sender <" + senderOf(i) + ">\r\nSubject: s\r\n\r\nbody\r\n");
      entries.push_back(entryLine(mailName(i), "mail " + std::to_string(i)));
    }
    box.writeMail(mailName(kMails),
                  "From: Friend <friend@example.jp>\r\nSubject: s\r\n\r\nlate\r\n");
    box.write({crlf(entries), crlf({"Account2\\Other.box\\T0000001:old", "Client line"}),
               "[Inbox]\r\nTotal=" + std::to_string(kMails) + "\r\nSort=1\r\n"});
    std::unique_ptr<Store> store = Store::open(pristine());
    store->execute("INSERT INTO メール (メール,予備１) VALUES ('friend@example.jp',' ') ;");
  }

  fs::path pristine() const { return dir / "pristine.mdb"; }
  fs::path storePath() const { return dir / "data.mdb"; }

  AppState freshAppState() const { return box.appState(storePath()); }

  // The mailbox and the store as the operation finds them.
  void reset(const IndexFiles& files) {
    box.write(files);
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(storePath().string() + suffix);
    fs::copy_file(pristine(), storePath());
    box.removeStrayFiles();
  }
  void reset(const Start& start) {
    reset(start.files);
    if (!start.supersededName.empty()) {
      test::writeBytes(box.inbox / start.supersededName, start.supersededBytes);
    }
  }

  // A check that a mail client writing to ENTRY.LST held up until the check had ended: its line
  // stands in the superseded file alone.
  Start checkedBesideALateWriter(const IndexFiles& fresh) {
    reset(fresh);
    Start start;
    start.lateLine = entryLine(mailName(kMails), "late");
    const int held = ::open(box.inboxIndex.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    EXPECT_GE(held, 0);
    {
      AppState appState = freshAppState();
      CheckSession session;
      test::ScriptedPrompter prompter;
      EXPECT_TRUE(runJunkCheck(appState, session, prompter).completed);
    }
    const std::string late = start.lateLine + "\r\n";
    EXPECT_EQ(::write(held, late.data(), late.size()), static_cast<ssize_t>(late.size()));
    ::close(held);
    start.files = box.read();
    const std::vector<std::string> stray = box.strayFiles();
    EXPECT_EQ(stray.size(), 1u);
    if (!stray.empty()) {
      start.supersededName = stray.front();
      start.supersededBytes = test::readBytes(box.inbox / stray.front());
    }
    return start;
  }

  // The entries that stand in the mailbox: in the index files, and the late line while it still
  // stands in its superseded file.
  std::vector<std::string> standingEntries(const Start& start) const {
    std::vector<std::string> entries = MailboxFolder::entries(box.read());
    const fs::path superseded = box.inbox / start.supersededName;
    if (!start.supersededName.empty() && fs::exists(superseded) &&
        test::readBytes(superseded).ends_with(start.lateLine + "\r\n")) {
      entries.push_back(start.lateLine);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  // The mailbox after one undisturbed check of fresh.
  IndexFiles checkedOnce(const IndexFiles& fresh) {
    reset(fresh);
    AppState appState = freshAppState();
    CheckSession session;
    test::ScriptedPrompter prompter;
    EXPECT_TRUE(runJunkCheck(appState, session, prompter).completed);
    return box.read();
  }

  // Every version of each index file that an undisturbed run of op goes through, and the
  // mailbox once the user has finished: op, then a check.
  struct Reference {
    test::IndexVersions versions;
    IndexFiles finished;
  };
  Reference reference(const Operation& op, const Start& start) {
    reset(start);
    Reference ref;
    ref.versions.note(box.read());
    seams::beforeFileStep = [&](std::string_view) { ref.versions.note(box.read()); };
    {
      AppState appState = freshAppState();
      op.run(appState);
    }
    seams::beforeFileStep = nullptr;
    ref.versions.note(box.read());
    finish(op);
    ref.finished = box.read();
    return ref;
  }

  // What the user does after the operation: runs it again (a killed one did not finish), then a
  // check, which must complete without a message.
  void finish(const Operation& op) {
    AppState appState = freshAppState();
    op.run(appState);
    CheckSession session;
    test::ScriptedPrompter prompter;
    EXPECT_TRUE(runJunkCheck(appState, session, prompter).completed);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{});
  }

  // What must hold after a kill, and once the user has finished the operation.
  void verify(const Operation& op, const Start& start, const Reference& ref) {
    const IndexFiles now = box.read();
    EXPECT_TRUE(ref.versions.holds(now)) << ::testing::PrintToString(now);
    std::vector<std::string> entries = MailboxFolder::entries(start.files);
    if (!start.lateLine.empty()) entries.push_back(start.lateLine);
    std::sort(entries.begin(), entries.end());
    const std::vector<std::string> standing = standingEntries(start);
    std::vector<std::string> lost;
    std::set_difference(entries.begin(), entries.end(), standing.begin(), standing.end(),
                        std::back_inserter(lost));
    EXPECT_EQ(lost, std::vector<std::string>{});
    EXPECT_EQ(MailboxFolder::clientTrash(now), MailboxFolder::clientTrash(start.files));
    EXPECT_NO_THROW(Store::open(storePath())) << "the store does not open";

    finish(op);
    EXPECT_EQ(box.read(), ref.finished);
    EXPECT_EQ(box.strayFiles(), std::vector<std::string>{});
  }

  // Kills op at every step of the file layer in turn, the child paused there; the number of kills.
  int killAtEveryStep(const Operation& op, const Start& start, const Reference& ref) {
    int kills = 0;
    for (int at = 1;; ++at) {
      reset(start);
      int pipe[2];
      if (::pipe(pipe) != 0) throw std::runtime_error("pipe");
      const pid_t child = test::forkChild([&] {
        ::close(pipe[0]);
        int steps = 0;
        seams::beforeFileStep = [&](std::string_view step) {
          if (++steps < at) return;
          if (::write(pipe[1], step.data(), step.size()) < 0) ::_exit(71);
          for (;;) ::pause();
        };
        AppState appState = freshAppState();
        op.run(appState);
        return 0;
      });
      ::close(pipe[1]);
      char step[16] = {};
      const ssize_t got = ::read(pipe[0], step, sizeof step - 1);
      ::close(pipe[0]);
      if (got <= 0) {  // the run ended before this step: every step has been tried
        EXPECT_EQ(test::waitChild(child), 0);
        return kills;
      }
      ::kill(child, SIGKILL);
      EXPECT_EQ(test::waitChild(child), 128 + SIGKILL);
      ++kills;
      SCOPED_TRACE(std::string(op.name) + " killed before step " + std::to_string(at) + " (" +
                   step + ")");
      verify(op, start, ref);
      if (HasFailure()) return kills;
    }
  }

  // Kills op after random delays up to the length of a whole run, run by a process forked from
  // this one and by the real noctaris-cli; the number of kills that struck a running process.
  int killAtRandomMoments(const Operation& op, const Start& start, const Reference& ref,
                          std::uint64_t seed) {
    std::vector<std::string> args = {"--store", storePath().string()};
    args.insert(args.end(), op.cli.begin(), op.cli.end());
    args.insert(args.end(), {"--mailbox", box.mail.string()});
    const std::function<pid_t()> forked = [&] {
      return test::forkChild([&] {
        AppState appState = freshAppState();
        op.run(appState);
        return 0;
      });
    };
    const std::function<pid_t()> program = [&] {
      return test::startCli(args, dir / "out", dir / "err");
    };
    return killAtRandomMoments(op, start, ref, forked, kForkedKills, seed) +
           killAtRandomMoments(op, start, ref, program, kProgramKills, seed + 1);
  }

  int killAtRandomMoments(const Operation& op, const Start& start, const Reference& ref,
                          const std::function<pid_t()>& begin, int wanted, std::uint64_t seed) {
    std::vector<long> lengths;
    for (int i = 0; i < 3; ++i) {
      reset(start);
      const auto started = Clock::now();
      EXPECT_EQ(test::waitChild(begin()), 0);
      lengths.push_back(
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count());
    }
    std::sort(lengths.begin(), lengths.end());
    std::mt19937_64 rng(seed);
    int kills = 0;
    int tries = 0;
    for (; kills < wanted && tries < kTriesPerKill * wanted && !HasFailure(); ++tries) {
      reset(start);
      const std::chrono::microseconds delay(rng() % lengths[1]);
      const pid_t child = begin();
      test::sleepFor(delay);
      ::kill(child, SIGKILL);
      if (test::waitChild(child) == 128 + SIGKILL) ++kills;
      SCOPED_TRACE(std::string(op.name) + " killed after " + std::to_string(delay.count()) +
                   " microseconds");
      verify(op, start, ref);
    }
    EXPECT_TRUE(kills == wanted || HasFailure())
        << op.name << ": only " << kills << " of " << wanted << " kills struck a running run in "
        << tries << " tries (each run ended before its kill)";
    return kills;
  }

  test::TempDir dir;
  MailboxFolder box;
};

// The check and a restore of two mails, killed at every step between two changes to the disk and
// at random moments: each index file is whole (one of the versions that an undisturbed run
// writes), no mail is lost, the client's trash lines stay, the store opens, and once the user has
// run the operation again and then a check, the mailbox is exactly as after an undisturbed run,
// with no temporary file left.
TEST_F(CrashTest, KilledAtAnyMomentLosesNoMailAndTheNextRunsFinishTheWork) {
  const std::uint64_t seed = test::testSeed();
  SCOPED_TRACE("NOCTARIS_SEED=" + std::to_string(seed));
  const IndexFiles fresh = box.read();
  const IndexFiles checked = checkedOnce(fresh);
  const Start checkedLate = checkedBesideALateWriter(fresh);
  const std::vector<std::string> names = {mailName(1), mailName(5)};
  const Operation check = {"check",
                           [](AppState& appState) {
                             CheckSession session;
                             test::ScriptedPrompter prompter;
                             runJunkCheck(appState, session, prompter);
                           },
                           {"check"}};
  const std::vector<std::pair<Operation, Start>> operations = {
      {check, {fresh, {}, {}, {}}},
      {{"restore",
        [&](AppState& appState) {
          test::ScriptedPrompter prompter;
          restoreByName(appState, names, prompter);
        },
        {"restore", names[0], names[1]}},
       {checked, {}, {}, {}}},
      // The next check carries the late line into ENTRY.LST.
      {{"check after a late line", check.run, check.cli}, checkedLate},
  };
  ASSERT_FALSE(HasFailure());
  int paused = 0, random = 0;
  for (const auto& [op, start] : operations) {
    const Reference ref = reference(op, start);
    paused += killAtEveryStep(op, start, ref);
    random += killAtRandomMoments(op, start, ref, seed);
  }
  std::cout << "kills survived: " << paused << " at named steps, " << random
            << " at random moments\n";
}

}  // namespace
}  // namespace noctaris
