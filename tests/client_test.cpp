#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "addresses/sender.h"
#include "check/check.h"
#include "common/messages.h"
#include "files/seams.h"
#include "support/mailbox_folder.h"
#include "support/processes.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::crlf;
using test::entryLine;
using test::IndexFiles;
using test::linesOf;
using test::MailboxFolder;
using test::readBytes;

// How long the mail client writes beside the runs: NOCTARIS_SOAK_SECONDS, to run it short while
// working or long in a soak, else 45 s.
std::chrono::seconds soakDuration() {
  const char* text = std::getenv("NOCTARIS_SOAK_SECONDS");
  const int seconds = text ? std::atoi(text) : 0;
  return seconds > 0 ? std::chrono::seconds(seconds) : 45s;
}

std::string friendMail() {
  return "From: Friend <friend@example.jp>\r\nSubject: hi\r\n\r\nbody\r\n";
}
std::string junkSender(const std::string& name) {
  return "s" + name + "@junk.example";
}
std::string junkMail(const std::string& name) {
  return "From: Shop <" + junkSender(name) + ">\r\nSubject: offer\r\n\r\nbuy\r\n";
}

// Appends bytes to a file in one write, as the mail client adds a line to an index; it may take
// a moment between opening the file and writing to it.
void append(const fs::path& file, const std::string& bytes,
            std::chrono::microseconds pause = std::chrono::microseconds(0)) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + file.string());
  test::sleepFor(pause);
  const bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!whole) throw std::runtime_error("cannot append to " + file.string());
}

// The mail client raises the counter line: it writes ENTRY.INI anew beside it and renames it over.
void raiseTotal(const MailboxFolder& box) {
  std::vector<std::string> lines = linesOf(readBytes(box.counterFile));
  for (std::string& line : lines) {
    if (line.starts_with("Total=")) line = "Total=" + std::to_string(std::stoi(line.substr(6)) + 1);
  }
  const fs::path next = box.inbox / "ENTRY.NEW";
  test::writeBytes(next, crlf(lines));
  fs::rename(next, box.counterFile);
}

// How the runs of one process ended: finished, or said that the mailbox was busy. Anything else
// is written down as it was shown.
struct Tally {
  int finished = 0;
  int busy = 0;
  std::vector<std::string> wrong;

  void count(bool done, const std::vector<std::string>& messages, std::string_view busyText) {
    if (messages.empty() && done) {
      ++finished;
    } else if (messages == std::vector<std::string>{std::string(busyText)}) {
      ++busy;
    } else {
      wrong.push_back(messages.empty() ? "no message" : messages.front());
    }
  }
  void save(const fs::path& file) const {
    std::ofstream out(file);
    out << finished << '\n' << busy << '\n';
    for (const std::string& w : wrong) out << w << '\n';
  }
  static Tally load(const fs::path& file) {
    Tally tally;
    std::ifstream in(file);
    in >> tally.finished >> tally.busy;
    in.ignore();
    for (std::string line; std::getline(in, line);) tally.wrong.push_back(line);
    return tally;
  }
};

// What a run of noctaris-cli said: nothing when it did its work, else its message.
std::vector<std::string> messagesOf(const test::CliOutcome& r, bool done) {
  if (done) return {};
  return {r.err.ends_with('\n') ? r.err.substr(0, r.err.size() - 1) : r.err};
}

// True while target is being replaced: its temporary copy stands beside it.
bool replacing(const fs::path& target) {
  const std::string copy = "." + target.filename().string() + ".";
  for (const fs::directory_entry& item : fs::directory_iterator(target.parent_path())) {
    if (item.path().filename().string().starts_with(copy)) return true;
  }
  return false;
}

// The mail name of a trash line the check wrote ("Account1\Inbox.box\" + entry line).
std::string nameOfMoved(const std::string& trashLine) {
  return trashLine.substr(test::kMovedPrefix.size(), 8);
}

class ClientTest : public ::testing::Test {
 protected:
  ClientTest() : box(dir.path()) {
    std::unique_ptr<Store> store = Store::open(storePath());
    store->execute("INSERT INTO メール (メール,予備１) VALUES ('friend@example.jp',' ') ;");
  }

  fs::path storePath() const { return dir / "data.mdb"; }

  test::TempDir dir;
  MailboxFolder box;
};

// The mail client writes at the worst moments of a replacement: once the new content is on the
// disk but before the file is compared with what the run read; through the file as it opened it
// before the rename, right after the rename or a while later (its line then reaches the old
// file); or it rewrites the file. Nothing it writes is lost; what it appends follows the new
// content.
TEST_F(ClientTest, WhatTheClientWritesWhileAFileIsReplacedIsKept) {
  const std::string junk = entryLine("J0000001", "junk");
  const std::string moved = test::kMovedPrefix + junk;
  box.writeMail("J0000001", junkMail("J0000001"));
  box.writeMail("F0000002", friendMail());
  const std::string late = entryLine("F0000002", "late");
  const std::string thrown = "Account2\\Other.box\\T0000002:thrown away";
  const std::string total0 = "[Inbox]\r\nTotal=0\r\n";
  const IndexFiles beforeCheck = {crlf({junk}), "", "[Inbox]\r\nTotal=1\r\n"};
  const IndexFiles beforeRestore = {"", crlf({moved}), total0};
  const IndexFiles checkedThrown = {"", crlf({moved, thrown}), total0};
  const IndexFiles checkedLate = {crlf({late}), crlf({moved}), "[Inbox]\r\nTotal=1\r\n"};
  const IndexFiles restoredLate = {crlf({junk, late}), "", total0};
  const IndexFiles restoredThrown = {crlf({junk}), crlf({thrown}), total0};
  const IndexFiles checkedSorted = {"", crlf({moved}), total0 + "Sort=1\r\n"};
  enum Moment { kBeforeCompare, kRightAfterRename, kWhileAfterRename, kRewritten };
  const char* const when[] = {"before the compare", "right after the rename",
                              "a while after the rename", "rewritten"};
  struct Case {
    const char* what;
    bool restore;
    fs::path target;
    Moment moment;
    std::string line;  // what the client adds to the target
    const IndexFiles& after;
  };
  const std::vector<Case> cases = {
      {"check, Trash.box", false, box.trashIndex, kBeforeCompare, thrown, checkedThrown},
      {"check, Trash.box", false, box.trashIndex, kRightAfterRename, thrown, checkedThrown},
      {"check, ENTRY.LST", false, box.inboxIndex, kBeforeCompare, late, checkedLate},
      {"check, ENTRY.LST", false, box.inboxIndex, kRightAfterRename, late, checkedLate},
      {"check, ENTRY.LST", false, box.inboxIndex, kWhileAfterRename, late, checkedLate},
      {"check, ENTRY.INI", false, box.counterFile, kRewritten, "Sort=1", checkedSorted},
      {"restore, ENTRY.LST", true, box.inboxIndex, kBeforeCompare, late, restoredLate},
      {"restore, Trash.box", true, box.trashIndex, kRightAfterRename, thrown, restoredThrown},
      {"restore, Trash.box", true, box.trashIndex, kWhileAfterRename, thrown, restoredThrown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", " + when[c.moment]);
    box.write(c.restore ? beforeRestore : beforeCheck);
    const std::string bytes = c.line + "\r\n";
    int opened = -1;
    std::thread writer;
    bool written = false;  // the client has done its part
    seams::beforeFileStep = [&](std::string_view step) {
      if (opened >= 0 && c.moment == kRightAfterRename) {  // the rename is done
        EXPECT_GT(::write(opened, bytes.data(), bytes.size()), 0);
        ::close(opened);
        opened = -1;
        written = true;
      }
      if (written || !replacing(c.target)) return;
      if (step == "fsync" && c.moment == kBeforeCompare) {
        append(c.target, bytes);
        written = true;
      } else if (step == "fsync" && c.moment == kRewritten) {
        test::writeBytes(box.inbox / "ENTRY.NEW", test::readBytes(c.target) + bytes);
        fs::rename(box.inbox / "ENTRY.NEW", c.target);
        written = true;
      } else if (step == "rename" && opened < 0) {
        opened = ::open(c.target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (c.moment != kWhileAfterRename) return;
        writer = std::thread([fd = opened, &bytes] {
          test::sleepFor(std::chrono::milliseconds(50));
          EXPECT_GT(::write(fd, bytes.data(), bytes.size()), 0);
          ::close(fd);
        });
        written = true;
      }
    };
    AppState m = box.module(storePath());
    test::ScriptedPrompter prompter;
    CheckSession session;
    const bool done = c.restore ? restoreByName(m, {"J0000001"}, prompter).complete
                                : runJunkCheck(m, session, prompter).completed;
    seams::beforeFileStep = nullptr;
    if (writer.joinable()) writer.join();

    EXPECT_TRUE(done);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{});
    EXPECT_EQ(box.read(), c.after);
  }
}

// A mail client that opened an index file before a run replaced it writes its line through that
// descriptor only once the run's process has ended, and another run after it (how long after
// makes no difference: the runs are over), appending it or writing the file anew, then appends
// its next line to the file that now has the name. The next run carries the late line into the
// index file, before the next line: in the order the client wrote them. A line of the rewritten
// file that the run moved or returned stays where it went.
TEST_F(ClientTest, LinesWrittenLateAfterARunEndedAreCarriedByTheNextRunInTheirPlace) {
  const std::string junk = entryLine("J0000001", "junk");
  const std::string moved = test::kMovedPrefix + junk;
  const std::string friendEntry = entryLine("F0000002", "friend");
  box.writeMail("J0000001", junkMail("J0000001"));
  for (const char* name : {"F0000002", "F0000003", "F0000004"}) box.writeMail(name, friendMail());
  const std::string lateEntry = entryLine("F0000003", "late");
  const std::string nextEntry = entryLine("F0000004", "next");
  const std::string lateTrash = "Account2\\Other.box\\T0000001:late";
  const std::string nextTrash = "Account2\\Other.box\\T0000002:next";
  const IndexFiles beforeCheck = {crlf({junk, friendEntry}), "", "[Inbox]\r\nTotal=2\r\n"};
  const IndexFiles beforeRestore = {crlf({friendEntry}), crlf({moved}), "[Inbox]\r\nTotal=1\r\n"};
  struct Case {
    const char* what;
    bool restore;
    fs::path target;
    bool rewritten;  // the late writer writes the whole file anew through its descriptor
    std::string late, next;
    IndexFiles after;  // once the next run (a check) is done
  };
  const std::vector<Case> cases = {
      {"check, ENTRY.LST",
       false,
       box.inboxIndex,
       false,
       lateEntry,
       nextEntry,
       {crlf({friendEntry, lateEntry, nextEntry}), crlf({moved}), "[Inbox]\r\nTotal=3\r\n"}},
      {"check, ENTRY.LST",
       false,
       box.inboxIndex,
       true,
       lateEntry,
       nextEntry,
       {crlf({friendEntry, lateEntry, nextEntry}), crlf({moved}), "[Inbox]\r\nTotal=3\r\n"}},
      {"check, Trash.box",
       false,
       box.trashIndex,
       false,
       lateTrash,
       nextTrash,
       {crlf({friendEntry}), crlf({moved, lateTrash, nextTrash}), "[Inbox]\r\nTotal=1\r\n"}},
      {"restore, Trash.box",
       true,
       box.trashIndex,
       false,
       lateTrash,
       nextTrash,
       {crlf({friendEntry, junk}), crlf({lateTrash, nextTrash}), "[Inbox]\r\nTotal=2\r\n"}},
      {"restore, Trash.box",
       true,
       box.trashIndex,
       true,
       lateTrash,
       nextTrash,
       {crlf({friendEntry, junk}), crlf({lateTrash, nextTrash}), "[Inbox]\r\nTotal=2\r\n"}},
      {"restore, ENTRY.LST",
       true,
       box.inboxIndex,
       false,
       lateEntry,
       nextEntry,
       {crlf({friendEntry, junk, lateEntry, nextEntry}), "", "[Inbox]\r\nTotal=4\r\n"}},
  };
  const std::string mailbox = box.mail.string();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.rewritten ? ", written anew" : ", appended"));
    const IndexFiles start = c.restore ? beforeRestore : beforeCheck;
    box.write(start);
    const std::string old = c.target == box.inboxIndex ? start.inboxIndex : start.trashIndex;
    const int held = ::open(c.target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const test::CliOutcome run = test::runCli(
        c.restore ? std::vector<std::string>{"--store", storePath().string(), "restore",
                                             "--mailbox", mailbox, "J0000001"}
                  : std::vector<std::string>{"--store", storePath().string(), "check", "--mailbox",
                                             mailbox},
        dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    // A run while the client still holds the old file leaves it to a later one.
    const test::CliOutcome between =
        test::runCli({"--store", storePath().string(), "check", "--mailbox", mailbox}, dir.path());
    EXPECT_EQ(between.status, 0) << between.err;
    EXPECT_EQ(box.strayFiles().size(), 1u);

    const std::string late = (c.rewritten ? old : "") + c.late + "\r\n";
    if (c.rewritten) {
      EXPECT_EQ(::ftruncate(held, 0), 0);
    }
    EXPECT_EQ(::write(held, late.data(), late.size()), static_cast<ssize_t>(late.size()));
    ::close(held);
    append(c.target, c.next + "\r\n");

    const test::CliOutcome next =
        test::runCli({"--store", storePath().string(), "check", "--mailbox", mailbox}, dir.path());
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(box.read(), c.after);
    EXPECT_EQ(box.strayFiles(), std::vector<std::string>{});
    Store::open(storePath())->execute("DELETE FROM メール WHERE メール <> 'friend@example.jp' ;");
  }
}

// The mail client delivers mail and throws mail away at random moments while the desktop program
// (checks, automatic checks, restores of listed mails) and two noctaris-cli loops (checks;
// restores by name) work on the same mailbox: every mail the client delivered stands in exactly
// one of ENTRY.LST and Trash.box, every trash line of the client's stays in its order, and every
// run finished or said that the mailbox was busy.
TEST_F(ClientTest, ChecksAndRestoresBesideAWritingMailClientLoseNothing) {
  const std::uint64_t seed = test::testSeed();
  SCOPED_TRACE("NOCTARIS_SEED=" + std::to_string(seed));
  std::vector<std::string> delivered;
  for (int i = 1; i <= 10; ++i) {
    const std::string name = (i % 2 ? "F" : "J") + std::to_string(1000000 + i);
    box.writeMail(name, i % 2 ? friendMail() : junkMail(name));
    delivered.push_back(entryLine(name, i % 2 ? "friend" : "junk"));
  }
  std::vector<std::string> clientTrash = {"Account2\\Other.box\\T0000001:old", "Other line"};
  box.write({crlf(delivered), crlf(clientTrash), "[Inbox]\r\nTotal=10\r\nSort=1\r\n"});
  const auto deadline = Clock::now() + soakDuration();
  const std::string mailbox = box.mail.string();
  const fs::path log = dir / "client.log";

  std::vector<pid_t> children;
  // The mail client: a mail file, then its entry line and a raised counter; or a trash line.
  children.push_back(test::forkChild([&] {
    std::mt19937_64 rng(seed);
    for (int n = 1; Clock::now() < deadline; ++n) {
      test::sleepFor(std::chrono::microseconds(rng() % 30000));
      if (rng() % 4 == 0) {
        const std::string line = "Account2\\Other.box\\T" + std::to_string(1000000 + n) + ":x";
        append(box.trashIndex, line + "\r\n", std::chrono::microseconds(rng() % 2000));
        append(log, "T" + line + "\n");
        continue;
      }
      const bool junk = rng() % 3 != 0;
      const std::string name = (junk ? "J" : "F") + std::to_string(2000000 + n);
      box.writeMail(name, junk ? junkMail(name) : friendMail());
      const std::string line = entryLine(name, junk ? "junk" : "friend");
      append(box.inboxIndex, line + "\r\n", std::chrono::microseconds(rng() % 2000));
      raiseTotal(box);
      append(log, "E" + line + "\n");
    }
    return 0;
  }));
  // The desktop program: the check button, timer ticks, double clicks on listed mails (those
  // whose name ends in an odd digit).
  children.push_back(test::forkChild([&] {
    std::mt19937_64 rng(seed + 1);
    AppState m = box.module(storePath());
    m.interval = 1;
    CheckSession session;
    test::ScriptedPrompter prompter;
    Tally tally;
    while (Clock::now() < deadline) {
      test::sleepFor(std::chrono::microseconds(2000 + rng() % 20000));
      prompter.messages.clear();
      const int what = static_cast<int>(rng() % 6);
      if (what == 0) {
        tally.count(runJunkCheck(m, session, prompter).completed, prompter.messages,
                    msg::kMailboxBusy);
      } else if (what == 1) {
        std::vector<std::size_t> listed;
        for (std::size_t i = 0; i < session.junkList.count(); ++i) {
          const JunkMail& row = session.junkList.row(i);
          if (!row.restored && (row.entryLine.bytes()[7] - '0') % 2 == 1) listed.push_back(i);
        }
        if (listed.empty()) continue;
        prompter.answers = {true};
        const bool done = restoreListedMail(m, session, listed[rng() % listed.size()], prompter);
        tally.count(done, prompter.messages, msg::kRestoreBusy);
      } else {
        const auto result = onCheckTimerTick(m, session, false, m.checkcount + 1.0, prompter);
        if (result) tally.count(result->completed, prompter.messages, msg::kMailboxBusy);
      }
    }
    tally.save(dir / "desktop.tally");
    return 0;
  }));
  // noctaris-cli check, again and again.
  children.push_back(test::forkChild([&] {
    std::mt19937_64 rng(seed + 2);
    fs::create_directory(dir / "checks");
    Tally tally;
    while (Clock::now() < deadline) {
      test::sleepFor(std::chrono::microseconds(rng() % 20000));
      const test::CliOutcome r = test::runCli(
          {"--store", storePath().string(), "check", "--mailbox", mailbox}, dir / "checks");
      const bool done = r.status == 0 && r.out.ends_with("件\n");
      tally.count(done, messagesOf(r, done), msg::kMailboxBusy);
    }
    tally.save(dir / "checks.tally");
    return 0;
  }));
  // noctaris-cli restore of a moved mail whose name ends in an even digit.
  children.push_back(test::forkChild([&] {
    std::mt19937_64 rng(seed + 3);
    fs::create_directory(dir / "restores");
    Tally tally;
    while (Clock::now() < deadline) {
      test::sleepFor(std::chrono::microseconds(rng() % 20000));
      std::vector<std::string> names;
      for (const std::string& line : linesOf(readBytes(box.trashIndex))) {
        if (line.starts_with(test::kMovedPrefix) && (nameOfMoved(line)[7] - '0') % 2 == 0) {
          names.push_back(nameOfMoved(line));
        }
      }
      if (names.empty()) continue;
      const std::string name = names[rng() % names.size()];
      const test::CliOutcome r =
          test::runCli({"--store", storePath().string(), "restore", "--mailbox", mailbox, name},
                       dir / "restores");
      const bool done = r.status == 0 && r.out.find("\t" + name) != std::string::npos;
      tally.count(done, messagesOf(r, done), msg::kRestoreBusy);
    }
    tally.save(dir / "restores.tally");
    return 0;
  }));
  for (pid_t child : children) EXPECT_EQ(test::waitChild(child), 0);

  // What the client wrote, in its order.
  int raises = 0;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line[0] == 'E') {
      delivered.push_back(line.substr(1));
      ++raises;
    } else {
      clientTrash.push_back(line.substr(1));
    }
  }
  std::sort(delivered.begin(), delivered.end());

  // Once the client has stopped, one more check leaves the mailbox in its settled state.
  AppState m = box.module(storePath());
  CheckSession session;
  test::ScriptedPrompter prompter;
  EXPECT_TRUE(runJunkCheck(m, session, prompter).completed);
  EXPECT_EQ(prompter.messages, std::vector<std::string>{});

  const IndexFiles files = box.read();
  const std::vector<std::string> standing = MailboxFolder::entries(files);
  std::vector<std::string> lost, twice;
  std::set_difference(delivered.begin(), delivered.end(), standing.begin(), standing.end(),
                      std::back_inserter(lost));
  std::set_difference(standing.begin(), standing.end(), delivered.begin(), delivered.end(),
                      std::back_inserter(twice));
  EXPECT_EQ(lost, std::vector<std::string>{});
  EXPECT_EQ(twice, std::vector<std::string>{});
  EXPECT_EQ(MailboxFolder::clientTrash(files), clientTrash);
  const std::vector<std::string> inbox = linesOf(files.inboxIndex);
  EXPECT_EQ(files.counterFile,
            "[Inbox]\r\nTotal=" + std::to_string(inbox.size()) + "\r\nSort=1\r\n");
  EXPECT_EQ(box.strayFiles(), std::vector<std::string>{});
  // A mail stays in the inbox only when its sender is registered: a friend, or a restored mail.
  for (const std::string& line : inbox) {
    const std::string name = line.substr(0, 8);
    if (name[0] == 'J') {
      EXPECT_FALSE(isUnregistered(*m.db, junkSender(name))) << line;
    }
  }
  for (const std::string& line : linesOf(files.trashIndex)) {
    if (!line.starts_with(test::kMovedPrefix)) continue;
    const std::string name = nameOfMoved(line);
    EXPECT_EQ(name[0], 'J') << line;
    EXPECT_TRUE(isUnregistered(*m.db, junkSender(name))) << line;
  }

  std::cout << "client writes checked: " << delivered.size() << " entries, " << raises
            << " counter raises, " << clientTrash.size() << " trash lines\n";
  for (const char* runner : {"desktop", "checks", "restores"}) {
    const Tally tally = Tally::load(dir / (std::string(runner) + ".tally"));
    std::cout << runner << ": " << tally.finished << " finished, " << tally.busy << " busy\n";
    EXPECT_EQ(tally.wrong, std::vector<std::string>{}) << runner;
    EXPECT_GT(tally.finished, 0) << runner;
  }
}

}  // namespace
}  // namespace noctaris
