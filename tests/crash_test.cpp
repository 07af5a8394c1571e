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
#include "mailbox/lines.h"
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
// Kills at random moments that strike a running process, per operation.
constexpr int kForkedKills = 70;
constexpr int kProgramKills = 20;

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
  std::function<void(Module1&)> run;
  std::vector<std::string> cli;  // the command and its arguments after --store and --mailbox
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
    box.write({crlf(entries), crlf({"Account2\\Other.box\\T0000001:old", "Client line"}),
               "[Inbox]\r\nTotal=" + std::to_string(kMails) + "\r\nSort=1\r\n"});
    std::unique_ptr<Store> store = Store::open(pristine());
    store->execute("INSERT INTO メール (メール,予備１) VALUES ('friend@example.jp',' ') ;");
  }

  fs::path pristine() const { return dir / "pristine.mdb"; }
  fs::path storePath() const { return dir / "data.mdb"; }

  Module1 module() const { return box.module(storePath()); }

  // The mailbox and the store as the operation finds them.
  void reset(const IndexFiles& files) {
    box.write(files);
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(storePath().string() + suffix);
    fs::copy_file(pristine(), storePath());
    box.removeStrayFiles();
  }

  // The mailbox after one undisturbed check of fresh.
  IndexFiles checkedOnce(const IndexFiles& fresh) {
    reset(fresh);
    Module1 m = module();
    CheckSession session;
    test::ScriptedPrompter prompter;
    EXPECT_TRUE(mailchk(m, session, prompter).completed);
    return box.read();
  }

  // Every version of each index file that an undisturbed run of op goes through, and the
  // mailbox once the user has finished: op, then a check.
  struct Reference {
    test::IndexVersions versions;
    IndexFiles finished;
  };
  Reference reference(const Operation& op, const IndexFiles& start) {
    reset(start);
    Reference ref;
    ref.versions.note(box.read());
    seams::beforeFileStep = [&](std::string_view) { ref.versions.note(box.read()); };
    {
      Module1 m = module();
      op.run(m);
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
    Module1 m = module();
    op.run(m);
    CheckSession session;
    test::ScriptedPrompter prompter;
    EXPECT_TRUE(mailchk(m, session, prompter).completed);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{});
  }

  // What must hold after a kill, and once the user has finished the operation.
  void verify(const Operation& op, const IndexFiles& start, const Reference& ref) {
    const IndexFiles now = box.read();
    EXPECT_TRUE(ref.versions.holds(now)) << ::testing::PrintToString(now);
    EXPECT_EQ(test::lostEntries(start, now), std::vector<std::string>{});
    EXPECT_EQ(MailboxFolder::clientTrash(now), MailboxFolder::clientTrash(start));
    EXPECT_NO_THROW(Store::open(storePath())) << "the store does not open";

    finish(op);
    EXPECT_EQ(box.read(), ref.finished);
    EXPECT_EQ(box.strayFiles(), std::vector<std::string>{});
  }

  // Kills op at every step of the file layer in turn, the child paused there; the number of kills.
  int killAtEveryStep(const Operation& op, const IndexFiles& start, const Reference& ref) {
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
        Module1 m = module();
        op.run(m);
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
  int killAtRandomMoments(const Operation& op, const IndexFiles& start, const Reference& ref,
                          std::uint64_t seed) {
    std::vector<std::string> args = {"--store", storePath().string()};
    args.insert(args.end(), op.cli.begin(), op.cli.end());
    args.insert(args.end(), {"--mailbox", box.mail.string()});
    const std::function<pid_t()> forked = [&] {
      return test::forkChild([&] {
        Module1 m = module();
        op.run(m);
        return 0;
      });
    };
    const std::function<pid_t()> program = [&] {
      return test::startCli(args, dir / "out", dir / "err");
    };
    return killAtRandomMoments(op, start, ref, forked, kForkedKills, seed) +
           killAtRandomMoments(op, start, ref, program, kProgramKills, seed + 1);
  }

  int killAtRandomMoments(const Operation& op, const IndexFiles& start, const Reference& ref,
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
    for (int tries = 0; kills < wanted && tries < 3 * wanted && !HasFailure(); ++tries) {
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
  const std::vector<std::string> names = {mailName(1), mailName(5)};
  const std::vector<std::pair<Operation, IndexFiles>> operations = {
      {{"check",
        [](Module1& m) {
          CheckSession session;
          test::ScriptedPrompter prompter;
          mailchk(m, session, prompter);
        },
        {"check"}},
       fresh},
      {{"restore",
        [&](Module1& m) {
          test::ScriptedPrompter prompter;
          restoreByName(m, names, prompter);
        },
        {"restore", names[0], names[1]}},
       checked},
  };
  int paused = 0, random = 0;
  for (const auto& [op, start] : operations) {
    const Reference ref = reference(op, start);
    paused += killAtEveryStep(op, start, ref);
    random += killAtRandomMoments(op, start, ref, seed);
  }
  std::cout << "kills survived: " << paused << " at named steps, " << random
            << " at random moments\n";
  EXPECT_GE(paused + random, 200);
}

}  // namespace
}  // namespace noctaris
