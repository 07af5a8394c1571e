#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "check/check.h"
#include "files/seams.h"
#include "store/store.h"
#include "support/mail_client.h"
#include "support/mailbox_folder.h"
#include "support/processes.h"
#include "support/test_support.h"

// The mail client writes an index file while a run replaces it, or late, through the file it
// opened before: every line it writes is kept, in its order.
namespace noctaris {
namespace {

namespace fs = std::filesystem;
using test::append;
using test::crlf;
using test::entryLine;
using test::friendMail;
using test::IndexFiles;
using test::junkMail;

// True while target is being replaced: its temporary copy stands beside it.
bool replacing(const fs::path& target) {
  const std::string copy = "." + target.filename().string() + ".";
  for (const fs::directory_entry& item : fs::directory_iterator(target.parent_path())) {
    if (item.path().filename().string().starts_with(copy)) return true;
  }
  return false;
}

enum Moment { kBeforeCompare, kRightAfterRename, kWhileAfterRename, kRewritten };

// The mail client adding a line to target at one moment of a run's replacement of it: once the
// new content is on the disk but before the compare; through the file as it opened it before the
// rename, right after the rename or a while later; or writing the file anew (beside it in
// scratchFolder, renamed over it).
class ClientAtAMoment {
 public:
  ClientAtAMoment(fs::path target, Moment moment, std::string bytes, fs::path scratchFolder)
      : target_(std::move(target)),
        moment_(moment),
        bytes_(std::move(bytes)),
        scratch_(std::move(scratchFolder) / "ENTRY.NEW") {
    seams::beforeFileStep = [this](std::string_view step) { onStep(step); };
  }
  ~ClientAtAMoment() { stop(); }
  // Takes the client away from the run's steps and waits for its late write.
  void stop() {
    seams::beforeFileStep = nullptr;
    seams::whileWaitingForWriters = nullptr;
    writeLate();  // where the run did not wait (no lease to tell), the client writes after it
  }

 private:
  void writeLate() {
    if (waiting_ < 0) return;
    EXPECT_GT(::write(waiting_, bytes_.data(), bytes_.size()), 0);
    ::close(waiting_);
    waiting_ = -1;
  }

  void onStep(std::string_view step) {
    if (opened_ >= 0 && moment_ == kRightAfterRename) {  // the rename is done
      EXPECT_GT(::write(opened_, bytes_.data(), bytes_.size()), 0);
      ::close(opened_);
      opened_ = -1;
      written_ = true;
    }
    if (written_ || !replacing(target_)) return;
    if (step == "fsync" && moment_ == kBeforeCompare) {
      append(target_, bytes_);
      written_ = true;
    } else if (step == "fsync" && moment_ == kRewritten) {
      test::writeBytes(scratch_, test::readBytes(target_) + bytes_);
      fs::rename(scratch_, target_);
      written_ = true;
    } else if (step == "rename" && opened_ < 0) {
      opened_ = ::open(target_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (moment_ != kWhileAfterRename) return;
      // The client finishes while the run waits for it to let go of the replaced file.
      waiting_ = opened_;
      opened_ = -1;
      seams::whileWaitingForWriters = [this] { writeLate(); };
      written_ = true;
    }
  }

  const fs::path target_;
  const Moment moment_;
  const std::string bytes_;
  const fs::path scratch_;
  int opened_ = -1;
  int waiting_ = -1;      // the client's descriptor that it writes to while the run waits
  bool written_ = false;  // the client has done its part
};

// A late line and the next line of the mail client, written after a run replaced target.
struct LateLines {
  const char* what;
  bool restore;
  fs::path target;
  bool rewritten;  // the late writer writes the whole file anew through its descriptor
  std::string late, next;
  IndexFiles after;  // once the next run (a check) is done
};

class ClientTest : public test::ClientTest {
 protected:
  // From start, a run (the restore of J0000001 or a check) while the client holds target open,
  // a check while it still does, its late line and its next line, then the next check.
  void runWithLateLines(const LateLines& c, const IndexFiles& start) {
    const std::string mailbox = box.mail.string();
    box.write(start);
    const std::string old = c.target == box.inboxIndex ? start.inboxIndex : start.trashIndex;
    const int held = ::open(c.target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const test::CliOutcome run = test::runCliProgram(
        c.restore ? std::vector<std::string>{"--store", storePath().string(), "restore",
                                             "--mailbox", mailbox, "J0000001"}
                  : std::vector<std::string>{"--store", storePath().string(), "check", "--mailbox",
                                             mailbox},
        dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    // A run while the client still holds the old file leaves it to a later one.
    const test::CliOutcome between = test::runCliProgram(
        {"--store", storePath().string(), "check", "--mailbox", mailbox}, dir.path());
    EXPECT_EQ(between.status, 0) << between.err;
    EXPECT_EQ(box.strayFiles().size(), 1u);

    const std::string late = (c.rewritten ? old : "") + c.late + "\r\n";
    if (c.rewritten) {
      EXPECT_EQ(::ftruncate(held, 0), 0);
    }
    EXPECT_EQ(::write(held, late.data(), late.size()), static_cast<ssize_t>(late.size()));
    ::close(held);
    append(c.target, c.next + "\r\n");

    const test::CliOutcome next = test::runCliProgram(
        {"--store", storePath().string(), "check", "--mailbox", mailbox}, dir.path());
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(box.read(), c.after);
    EXPECT_EQ(box.strayFiles(), std::vector<std::string>{});
  }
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
    ClientAtAMoment client(c.target, c.moment, c.line + "\r\n", box.inbox);
    AppState appState = box.appState(storePath());
    test::ScriptedPrompter prompter;
    CheckSession session;
    const bool done = c.restore ? restoreByName(appState, {"J0000001"}, prompter).complete
                                : runJunkCheck(appState, session, prompter).completed;
    client.stop();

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
  const std::vector<LateLines> cases = {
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
  for (const LateLines& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.rewritten ? ", written anew" : ", appended"));
    runWithLateLines(c, c.restore ? beforeRestore : beforeCheck);
    Store::open(storePath())->execute("DELETE FROM メール WHERE メール <> 'friend@example.jp' ;");
  }
}

// The mail client holds an index file open across two checks that each replace it, and writes a
// late line through each file it holds, the older one first, then its next line. The next check
// carries both generations in the order they were written: the older one's line first.
TEST_F(ClientTest, LateLinesOfSeveralGenerationsAreCarriedOldestFirst) {
  const std::string friendEntry = entryLine("F0000002", "friend");
  const std::string older = entryLine("F0000003", "older");
  const std::string younger = entryLine("F0000004", "younger");
  const std::string next = entryLine("F0000005", "next");
  for (const char* name : {"J0000001", "J0000006"}) box.writeMail(name, junkMail(name));
  for (const char* name : {"F0000002", "F0000003", "F0000004", "F0000005"}) {
    box.writeMail(name, friendMail());
  }
  const std::vector<std::string> check = {"--store", storePath().string(), "check", "--mailbox",
                                          box.mail.string()};
  box.write({crlf({entryLine("J0000001", "junk"), friendEntry}), "", "[Inbox]\r\nTotal=2\r\n"});
  std::vector<int> held;
  for (const std::string& arrives : {std::string(), entryLine("J0000006", "junk")}) {
    if (!arrives.empty()) append(box.inboxIndex, arrives + "\r\n");
    held.push_back(::open(box.inboxIndex.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    ASSERT_GE(held.back(), 0);
    const test::CliOutcome run = test::runCliProgram(check, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
  }
  EXPECT_EQ(box.strayFiles().size(), 2u);
  for (std::size_t i = 0; i < held.size(); ++i) {
    const std::string late = (i == 0 ? older : younger) + "\r\n";
    EXPECT_EQ(::write(held[i], late.data(), late.size()), static_cast<ssize_t>(late.size()));
    ::close(held[i]);
  }
  append(box.inboxIndex, next + "\r\n");

  for (int run = 0; run < 2; ++run) {  // and a second look carries nothing again
    const test::CliOutcome last = test::runCliProgram(check, dir.path());
    EXPECT_EQ(last.status, 0) << last.err;
    EXPECT_EQ(box.read().inboxIndex, crlf({friendEntry, older, younger, next}));
    EXPECT_EQ(box.strayFiles(), std::vector<std::string>{});
  }
}

// The mail client changes, through the file it opened before a check replaced it, lines that the
// check read: it writes a flag in place, or deletes a mail's line (writing the file anew). The
// next check takes the client's version: the changed line in its place, and once; the deleted one
// gone.
TEST_F(ClientTest, AChangeMadeThroughTheOldFileIsTheClients) {
  const std::string junk = entryLine("J0000001", "junk");
  const std::string friend2 = entryLine("F0000002", "friend");
  const std::string friend3 = entryLine("F0000003", "friend");
  std::string flagged = friend2;
  flagged.back() = 'D';
  box.writeMail("J0000001", junkMail("J0000001"));
  box.writeMail("F0000002", friendMail());
  box.writeMail("F0000003", friendMail());
  const std::string moved = crlf({test::kMovedPrefix + junk});
  struct Case {
    const char* what;
    bool deletes;
    IndexFiles after;
  };
  const std::vector<Case> cases = {
      {"a flag written in place",
       false,
       {crlf({flagged, friend3}), moved, "[Inbox]\r\nTotal=2\r\n"}},
      {"a line deleted", true, {crlf({friend3}), moved, "[Inbox]\r\nTotal=1\r\n"}},
  };
  const std::vector<std::string> check = {"--store", storePath().string(), "check", "--mailbox",
                                          box.mail.string()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box.write({crlf({junk, friend2, friend3}), "", "[Inbox]\r\nTotal=3\r\n"});
    const int held = ::open(box.inboxIndex.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const test::CliOutcome first = test::runCliProgram(check, dir.path());
    EXPECT_EQ(first.status, 0) << first.err;
    if (c.deletes) {
      const std::string rest = crlf({junk, friend3});
      EXPECT_EQ(::ftruncate(held, 0), 0);
      EXPECT_EQ(::pwrite(held, rest.data(), rest.size(), 0), static_cast<ssize_t>(rest.size()));
    } else {
      const off_t flag = static_cast<off_t>(junk.size() + 2 + friend2.size() - 1);
      EXPECT_EQ(::pwrite(held, "D", 1, flag), 1);
    }
    ::close(held);

    const test::CliOutcome next = test::runCliProgram(check, dir.path());
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(box.read(), c.after);
    EXPECT_EQ(box.strayFiles(), std::vector<std::string>{});
  }
}

// The mail client writes an entry line in two pieces through one descriptor: the first before a
// check replaces ENTRY.LST (the check leaves it unfinished, last), the rest after it, into the
// old file, while the new ENTRY.LST changes in between: a flag written in place, a restore that
// adds a line, another check that moves a mail, the client writing the file anew; and the client
// may append its next line to the new file right after the piece that stands there. The line
// stands whole, once, where its first piece stood, and the checks after it find every mail file.
TEST_F(ClientTest, ALineWrittenInTwoPiecesAcrossAReplacementStaysOneLine) {
  const std::string junk = entryLine("J0000001", "junk");
  const std::string other = entryLine("F0000002", "other");
  const std::string split = entryLine("F0000009", "t");
  const std::size_t cut = split.find(".ALM") - 1;  // "…|F000000", then "9.ALM:t"
  std::string flagged = other;
  flagged.back() = 'D';
  box.writeMail("J0000001", junkMail("J0000001"));
  box.writeMail("F0000002", "From: Other <other@example.jp>\r\nSubject: hi\r\n\r\nbody\r\n");
  box.writeMail("F0000009", friendMail());
  box.writeMail("F0000010", friendMail());
  const std::string next = entryLine("F0000010", "next");
  const std::string moved = test::kMovedPrefix + junk;
  const std::string movedOther = test::kMovedPrefix + other;
  auto total = [](int n) { return "[Inbox]\r\nTotal=" + std::to_string(n) + "\r\n"; };
  enum Change { kFlag, kRestore, kCheck, kRewrite };
  struct Case {
    const char* what;
    Change change;
    bool nextAppended;
    IndexFiles after;
  };
  const std::vector<Case> cases = {
      {"a flag written in place", kFlag, false, {crlf({flagged, split}), crlf({moved}), total(2)}},
      {"a restore adds a line", kRestore, false, {crlf({other, junk, split}), "", total(3)}},
      {"another check moves a mail",
       kCheck,
       false,
       {crlf({split}), crlf({moved, movedOther}), total(1)}},
      {"the client writes the file anew",
       kRewrite,
       false,
       {crlf({split}), crlf({moved}), total(1)}},
      {"a flag written in place, the next line appended to the piece",
       kFlag,
       true,
       {crlf({flagged, split, next}), crlf({moved}), total(3)}},
      {"a restore adds a line, the next line appended to the piece",
       kRestore,
       true,
       {crlf({other, junk, split, next}), "", total(4)}},
  };
  const std::vector<std::string> check = {"--store", storePath().string(), "check", "--mailbox",
                                          box.mail.string()};
  auto run = [&](const std::vector<std::string>& args) {
    const test::CliOutcome r = test::runCliProgram(args, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      const auto store = Store::open(storePath());
      store->execute("DELETE FROM メール WHERE メール <> 'friend@example.jp' ;");
      store->execute("INSERT INTO メール (メール,予備１) VALUES ('other@example.jp',' ') ;");
    }
    fs::remove(box.inbox / "noctaris.lines");
    box.write({crlf({junk, other}), "", total(2)});
    const int held = ::open(box.inboxIndex.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::write(held, split.data(), cut), static_cast<ssize_t>(cut));
    run(check);

    if (c.change == kFlag) {
      const int file = ::open(box.inboxIndex.c_str(), O_WRONLY | O_CLOEXEC);
      EXPECT_EQ(::pwrite(file, "D", 1, static_cast<off_t>(other.size() - 1)), 1);
      ::close(file);
    } else if (c.change == kRestore) {
      run({"--store", storePath().string(), "restore", "--mailbox", box.mail.string(), "J0000001"});
    } else if (c.change == kCheck) {
      Store::open(storePath())->execute("DELETE FROM メール WHERE メール = 'other@example.jp' ;");
      run(check);
    } else {
      const std::string now = test::readBytes(box.inboxIndex);
      test::writeBytes(box.inbox / "ENTRY.NEW", now.substr(now.find(other) + other.size() + 2));
      fs::rename(box.inbox / "ENTRY.NEW", box.inboxIndex);
    }
    const std::string rest = split.substr(cut) + "\r\n";
    EXPECT_EQ(::write(held, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ::close(held);
    if (c.nextAppended) append(box.inboxIndex, next + "\r\n");

    for (int next = 0; next < 2; ++next) {
      run(check);
      EXPECT_EQ(box.read(), c.after);
      EXPECT_EQ(box.strayFiles(), std::vector<std::string>{});
    }
  }
}

// The mail client holds ENTRY.LST, a file of another user, open for seconds while checks run one
// after another (no lease can tell whether it still writes there), and writes a junk mail's entry
// and a friend's through it every moment: each replaced file has its whole lines carried at every
// look, and the checks move the junk meanwhile. Every line stands once: no look carries again
// what an earlier one carried.
TEST_F(ClientTest, LateLinesOfAFileHeldLongWithoutALeaseAreCarriedOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make files of another user";
  constexpr uid_t kOtherUser = 4201;
  const std::vector<std::string> inbox = {entryLine("J0000001", "junk"),
                                          entryLine("F0000002", "friend")};
  box.writeMail("J0000001", junkMail("J0000001"));
  box.writeMail("F0000002", friendMail());
  box.write({crlf(inbox), "", "[Inbox]\r\nTotal=2\r\n"});
  for (const fs::path& file : {box.inboxIndex, box.trashIndex, box.counterFile}) {
    ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherUser), 0);
  }
  const fs::path log = dir / "held.log";
  const pid_t client =
      test::holdInboxIndex(box, std::chrono::seconds(5), std::chrono::milliseconds(150), log);
  test::expectHeldLinesCarriedOnce(box, client, inbox, log, [&] {
    const test::CliOutcome r = test::runCliProgramWithoutLeases(
        {"--store", storePath().string(), "check", "--mailbox", box.mail.string()}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
  });
}

}  // namespace
}  // namespace noctaris
