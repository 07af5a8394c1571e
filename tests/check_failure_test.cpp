#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "check/automatic_check.h"
#include "check/check.h"
#include "common/error.h"
#include "common/messages.h"
#include "files/seams.h"
#include "mailbox/mailbox_lock.h"
#include "support/check_fixture.h"

namespace noctaris {
namespace {

// The failures of the check and the restore: the message the user reads, its cause, and every
// file left as it was (or, once mails have moved, in both indexes, never in neither).

namespace fs = std::filesystem;
using namespace test;

TEST_F(CheckTest, MissingMailFileNamesItsEntryAndChangesNothing) {
  const std::string first = entryLine("M0000001", "first");
  const std::string missing = entryLine("M0000002", kOshirase);
  mailbox(crlf({first, missing}), kMovedPrefix + "OLD\r\n", "Total=2\r\n", {{"M0000001", kSpam}});
  const std::vector<std::string> before = files();

  CheckResult result = runJunkCheck(appState, session, prompter);

  EXPECT_FALSE(result.completed);
  EXPECT_EQ(prompter.messages, std::vector<std::string>{msg::checkFailed("M0000002.ALM:お知らせ")});
  // Why the mail file could not be read comes with the message, naming it.
  ASSERT_EQ(prompter.causes.size(), 1u);
  EXPECT_NE(prompter.causes[0].find("M0000002.ALM"), std::string::npos) << prompter.causes[0];
  EXPECT_EQ(files(), before);
  EXPECT_EQ(session.junkList.count(), 0u);  // the first mail was junk, but nothing moved
  EXPECT_EQ(session.countWritten, std::nullopt);
  EXPECT_EQ(session.listedCount, 0u);
  EXPECT_FALSE(session.running);

  // Once the mail is there, the next run opens every file again.
  writeBytes(inbox("M0000002.ALM"), kTaro);
  registerAddress("taro@example.jp");
  EXPECT_TRUE(runJunkCheck(appState, session, prompter).completed);
  EXPECT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(files(), (std::vector<std::string>{crlf({missing}),
                                               crlf({kMovedPrefix + "OLD", kMovedPrefix + first}),
                                               crlf({"Total=1"})}));
}

// A mail file that cannot be a mail (a pipe, a device, a folder), or one that the entry's mail
// name cannot name, is taken for a missing one by the check and the restore alike: the check asks
// to move it aside, the restore names the mail whose file is missing, and nothing changes.
// Nothing waits on a pipe or reads on without end.
TEST_F(CheckTest, UnusableMailFileIsNamedAndChangesNothing) {
  registerAddress("taro@example.jp");
  enum class Kind { kPipe, kZeroLink, kFolder, kRegisteredMail };
  struct Case {
    const char* what;
    std::string name;
    fs::path file;  // what stands where the mail file is looked for
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"pipe", "M0000002", inbox("M0000002.ALM"), Kind::kPipe},
      {"link to /dev/zero", "M0000002", inbox("M0000002.ALM"), Kind::kZeroLink},
      {"folder", "M0000002", inbox("M0000002.ALM"), Kind::kFolder},
      {"NUL in the name", "M000" + std::string(1, '\0') + "002", inbox("M000"),
       Kind::kRegisteredMail},
      {"separator in the name", "../x/abc", dir / "Mail" / "x" / "abc.ALM", Kind::kRegisteredMail},
  };
  const std::string kept = entryLine("M0000001", "kept");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bad = entryLine(c.name, "t");
    const std::vector<std::string> named = {
        msg::checkFailed(Cp932Text::fromBytes(bad).mid(26, 200).utf8())};
    fs::remove_all(inbox("M0000002.ALM"));
    fs::create_directories(c.file.parent_path());
    switch (c.kind) {
      case Kind::kPipe:
        ASSERT_EQ(::mkfifo(c.file.c_str(), 0600), 0);
        break;
      case Kind::kZeroLink:
        fs::create_symlink("/dev/zero", c.file);
        break;
      case Kind::kFolder:
        fs::create_directory(c.file);
        break;
      case Kind::kRegisteredMail:
        writeBytes(c.file, kTaro);
        break;
    }

    mailbox(crlf({kept, bad}), crlf({kMovedPrefix + "OLD"}), "Total=2\r\n", {{"M0000001", kTaro}});
    std::vector<std::string> before = files();
    prompter.messages.clear();
    EXPECT_FALSE(runJunkCheck(appState, session, prompter).completed);
    EXPECT_EQ(prompter.messages, named);
    EXPECT_EQ(files(), before);

    mailbox("", crlf({kMovedPrefix + bad}), "Total=0\r\n", {});
    before = files();
    prompter.messages.clear();
    EXPECT_FALSE(restoreByName(appState, {c.name}, prompter).complete);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_TRUE(prompter.messages[0].starts_with(msg::mailFileMissing(c.name, "")))
        << prompter.messages[0];
    EXPECT_EQ(files(), before);
  }
}

// A missing index or counter file is named, with the reason in Japanese. Missing at the start,
// it leaves the mails where they were; the counter file is read after the move, which stays,
// and the moved mails are listed but not counted.
TEST_F(CheckTest, MissingIndexOrCounterFileIsNamed) {
  registerAddress("taro@example.jp");
  const std::string kept = entryLine("M0000001", "kept");
  const std::string spam = entryLine("M0000002", "spam");
  const std::vector<std::string> unchanged = {crlf({kept, spam}), "", "Total=2\r\n"};
  struct Case {
    std::filesystem::path missing;
    std::vector<std::string> filesAfter;  // "<missing>" for the missing file
    std::size_t listed;
  };
  const std::vector<Case> cases = {
      {trashIndex(), {unchanged[0], "<missing>", unchanged[2]}, 0},
      {inbox("ENTRY.LST"), {"<missing>", unchanged[1], unchanged[2]}, 0},
      {inbox("ENTRY.INI"), {crlf({kept}), crlf({kMovedPrefix + spam}), "<missing>"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing.filename().string());
    prompter.messages.clear();
    prompter.causes.clear();
    session.junkList.clear();
    mailbox(unchanged[0], unchanged[1], unchanged[2], {{"M0000001", kTaro}, {"M0000002", kSpam}});
    fs::remove(c.missing);

    EXPECT_FALSE(runJunkCheck(appState, session, prompter).completed);

    EXPECT_EQ(prompter.messages,
              std::vector<std::string>{msg::checkFileMissing(msg::fileFailure(
                  c.missing.string(), msg::kCannotOpen, msg::systemReason(ENOENT)))});
    EXPECT_EQ(prompter.causes, std::vector<std::string>(prompter.messages.size()));
    EXPECT_EQ(files(), c.filesAfter);
    EXPECT_EQ(session.junkList.count(), c.listed);
    EXPECT_EQ(session.listedCount, 0u);
  }
}

// A crash or a full disk between the two replacements must not lose the moved mails.
TEST_F(CheckTest, FailureBetweenTheReplacementsLeavesMovedMailsInBothFiles) {
  const std::string spam = entryLine("M0000001", "spam");
  mailbox(crlf({spam}), "", "Total=1\r\n", {{"M0000001", kSpam}});
  int renames = 0;
  seams::beforeReplaceRename = [&] {
    if (++renames == 2) throw Error("disk full");
  };

  CheckResult result = runJunkCheck(appState, session, prompter);
  seams::beforeReplaceRename = nullptr;

  EXPECT_FALSE(result.completed);
  EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string(msg::kMailboxNotSet)});
  EXPECT_EQ(prompter.causes, std::vector<std::string>{"disk full"});  // what the disk said
  EXPECT_EQ(files(),
            (std::vector<std::string>{crlf({spam}), crlf({kMovedPrefix + spam}), "Total=1\r\n"}));
  EXPECT_EQ(session.junkList.count(), 0u);
}

// A scratch file that is a link is replaced by a plain file: the check and the restore never
// write through it to the file it names.
TEST_F(CheckTest, ScratchFileThatIsALinkIsNotWrittenThrough) {
  const std::string spam = entryLine("M0000001", "spam");
  for (const char* scratch : {"dum.tmp", "dum.dat"}) {
    SCOPED_TRACE(scratch);
    writeBytes(dir / "victim", "precious\r\n");
    mailbox(crlf({spam}), "", "Total=1\r\n", {{"M0000001", kSpam}});
    auto link = [&] {
      fs::remove(inbox(scratch));
      fs::create_symlink(dir / "victim", inbox(scratch));
    };

    link();
    EXPECT_TRUE(runJunkCheck(appState, session, prompter).completed);
    EXPECT_EQ(files(), (std::vector<std::string>{"", crlf({kMovedPrefix + spam}), "Total=0\r\n"}));
    link();
    EXPECT_TRUE(restoreEntry(appState, Cp932Text::fromBytes(spam), Cp932Text::fromBytes(" s@x.jp"),
                             prompter));
    EXPECT_EQ(files(), (std::vector<std::string>{crlf({spam}), "", "Total=0\r\n"}));

    EXPECT_FALSE(fs::is_symlink(inbox(scratch)));
    EXPECT_EQ(readBytes(dir / "victim"), "precious\r\n");
    EXPECT_TRUE(prompter.messages.empty());
  }
}

// Any other failure says so too, and its cause (what the store or the system said) comes with the
// message. A folder that is not set opens no file and has no cause.
TEST_F(CheckTest, WrongMailboxOrOtherFailureSaysTheMailboxIsNotSet) {
  struct Case {
    const char* what;
    std::function<void()> setUp;
    std::string cause;  // a part of the cause shown with the message; empty for none
  };
  const std::vector<Case> cases = {
      {"unset",
       [this] {
         appState.mailboxFolder = "False";
         appState.inboxFolder = inboxPathOf("False");
       },
       ""},
      {"empty",
       [this] {
         appState.mailboxFolder = "";
         appState.inboxFolder = inboxPathOf("");
       },
       ""},
      {"relative, although it exists from the working folder",
       [this] {
         fs::current_path(dir.path());
         appState.mailboxFolder = std::string("Mail") + kSeparator;
         appState.inboxFolder = inboxPathOf(appState.mailboxFolder);
       },
       ""},
      {"missing folder",
       [this] {
         appState.mailboxFolder = (dir / "Gone").string() + kSeparator;
         appState.inboxFolder = inboxPathOf(appState.mailboxFolder);
       },
       ""},
      {"no inbox folder",
       [this] {
         fs::create_directory(dir / "Bare");
         writeBytes(dir / "Bare" / "Trash.box", "x");
         appState.mailboxFolder = (dir / "Bare").string() + kSeparator;
         appState.inboxFolder = inboxPathOf(appState.mailboxFolder);
       },
       ""},
      {"a folder in place of Trash.box",
       [this] {
         fs::remove(trashIndex());
         fs::create_directory(trashIndex());
       },
       msg::fileFailure(trashIndex().string(), msg::kCannotOpen, msg::kIsFolder)},
      {"store failure", [this] { appState.db->execute("DROP TABLE メール ;"); },
       "no such table: メール"},
  };
  const fs::path workingFolder = fs::current_path();
  const std::string mailboxFolder = appState.mailboxFolder;
  const std::string inboxFolder = appState.inboxFolder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mailbox(crlf({entryLine("M0000001", "t")}), "", "Total=1\r\n", {{"M0000001", kSpam}});
    fs::remove(inbox("dum.tmp"));
    prompter.messages.clear();
    prompter.causes.clear();
    c.setUp();
    const std::vector<std::string> before = files();

    EXPECT_FALSE(runJunkCheck(appState, session, prompter).completed);

    fs::current_path(workingFolder);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string(msg::kMailboxNotSet)});
    if (c.cause.empty()) {
      EXPECT_TRUE(prompter.causes.empty());
    } else {
      ASSERT_EQ(prompter.causes.size(), 1u);
      EXPECT_NE(prompter.causes[0].find(c.cause), std::string::npos) << prompter.causes[0];
    }
    appState.mailboxFolder = mailboxFolder;
    appState.inboxFolder = inboxFolder;
    EXPECT_EQ(files(), before);
    EXPECT_EQ(fs::exists(inbox("dum.tmp")), !c.cause.empty());
    EXPECT_EQ(session.junkList.count(), 0u);
  }
}

// Failures that the system or the store names are shown for what they are: a full disk, a mailbox
// that may not be written, a damaged store. The failure beneath is the cause, whole (a mail
// name's NUL included); every file stays as it was.
TEST_F(CheckTest, FullDiskReadOnlyMailboxAndDamagedStoreAreNamed) {
  struct SeamGuard {
    ~SeamGuard() { seams::beforeFileStep = nullptr; }
  } guard;
  auto failAt = [](std::string_view at, int error) {
    return [at, error] {
      seams::beforeFileStep = [at, error](std::string_view step) {
        if (step == at) {
          throw Error::ofSystem(
              msg::fileFailure(std::string("a\0b", 3), msg::kCannotWrite, msg::systemReason(error)),
              error);
        }
      };
    };
  };
  const fs::path damaged = dir / "damaged.mdb";
  {
    auto store = Store::open(damaged);
    for (int i = 0; i < 500; ++i) {
      store->execute("INSERT INTO メール (メール,予備１) VALUES (?,' ') ;",
                     {"a" + std::to_string(i) + "@example.jp"});
    }
  }
  std::string bytes = readBytes(damaged);
  std::fill(bytes.begin() + 4096, bytes.end(), '\x55');
  writeBytes(damaged, bytes);
  struct Case {
    const char* what;
    std::function<void()> setUp;
    std::string message;
    std::string cause;  // a part of it
  };
  const std::vector<Case> cases = {
      {"disk full", failAt("write", ENOSPC), std::string(msg::kMailboxDiskFull),
       std::string("a\0b", 3)},
      {"quota used up", failAt("write", EDQUOT), std::string(msg::kMailboxDiskFull),
       std::string(msg::systemReason(EDQUOT))},
      {"read-only file system", failAt("create", EROFS), std::string(msg::kMailboxReadOnly),
       std::string(msg::systemReason(EROFS))},
      {"no permission", failAt("create", EACCES), std::string(msg::kMailboxReadOnly),
       std::string(msg::systemReason(EACCES))},
      {"damaged store", [&] { appState.db = Store::open(damaged); },
       msg::storeCorrupt(damaged.string()), "malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mailbox(crlf({entryLine("M0000001", "t")}), "", "Total=1\r\n", {{"M0000001", kSpam}});
    prompter.messages.clear();
    prompter.causes.clear();
    c.setUp();
    const std::vector<std::string> before = files();

    EXPECT_FALSE(runJunkCheck(appState, session, prompter).completed);

    seams::beforeFileStep = nullptr;
    EXPECT_EQ(prompter.messages, std::vector<std::string>{c.message});
    ASSERT_EQ(prompter.causes.size(), 1u);
    EXPECT_NE(prompter.causes[0].find(c.cause), std::string::npos) << prompter.causes[0];
    EXPECT_EQ(files(), before);
  }
}

// Another run (a second window, noctaris-cli) holds the mailbox lock: every run that rewrites the
// index files waits a while, then says the mailbox is busy without reading a file.
TEST_F(CheckTest, LockedMailboxIsBusyAndUntouched) {
  const std::string spam = entryLine("M0000001", "spam");
  const std::string listed = entryLine("M0000002", "listed");
  // ENTRY.LST is missing: a run that read before it locked would say so instead.
  mailbox("", crlf({kMovedPrefix + listed}), "Total=1\r\n", {{"M0000001", kSpam}});
  fs::remove(inbox("ENTRY.LST"));
  session.junkList.add(JunkMail{Cp932Text::fromBytes("listed"), Cp932Text::fromBytes(" s@x.jp"),
                                Cp932Text::fromBytes(listed)});
  appState.timer.interval = 60;
  appState.lockWait = std::chrono::milliseconds(0);
  struct Case {
    const char* what;
    std::function<void()> run;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {"check", [&] { runJunkCheck(appState, session, prompter); }, msg::kMailboxBusy},
      {"automatic check",
       [&] {
         onCheckTimerTick(appState, session, false, 1.0 + 60 * appState.timer.ticksHandled,
                          prompter);
       },
       msg::kMailboxBusy},
      {"restore of a listed mail",
       [&] {
         prompter.answers = {true};
         restoreListedMail(appState, session, 0, prompter);
       },
       msg::kRestoreBusy},
      {"restore by name", [&] { restoreByName(appState, {"M0000002"}, prompter); },
       msg::kRestoreBusy},
  };
  const std::vector<std::string> before = files();
  {
    const std::optional<MailboxLock> held =
        MailboxLock::take(appState.inboxFolder, appState.lockWait);
    ASSERT_TRUE(held);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      prompter.messages.clear();
      c.run();
      EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string(c.message)});
      EXPECT_EQ(files(), before);
    }
  }
  EXPECT_FALSE(session.junkList.row(0).restored);

  // Given back while the run waits, the run goes ahead.
  writeBytes(inbox("ENTRY.LST"), crlf({spam}));
  appState.lockWait = std::chrono::milliseconds(600'000);
  std::optional<MailboxLock> held = MailboxLock::take(appState.inboxFolder, appState.lockWait);
  seams::whileWaitingForLock = [&] { held.reset(); };
  EXPECT_TRUE(runJunkCheck(appState, session, prompter).completed);
  seams::whileWaitingForLock = nullptr;
  EXPECT_FALSE(held);
}

// The lock is taken before the first read and held until the last replacement: at every
// replacement of the check and of the restore, other runs find the mailbox busy.
TEST_F(CheckTest, LockIsHeldThroughEveryReplacement) {
  const std::string spam = entryLine("M0000001", "spam");
  mailbox(crlf({spam}), crlf({"CLIENT"}), "Total=1\r\n", {{"M0000001", kSpam}});
  AppState other;
  other.mailboxFolder = appState.mailboxFolder;
  other.inboxFolder = appState.inboxFolder;
  other.lockWait = std::chrono::milliseconds(0);
  CheckSession otherSession;
  test::ScriptedPrompter otherPrompter;
  int replacements = 0;
  bool inside = false;
  struct SeamGuard {
    ~SeamGuard() { seams::beforeReplaceRename = nullptr; }
  } guard;
  seams::beforeReplaceRename = [&] {
    if (std::exchange(inside, true)) return;
    ++replacements;
    runJunkCheck(other, otherSession, otherPrompter);
    restoreByName(other, {"M0000001"}, otherPrompter);
    inside = false;
  };

  // Trash.box, ENTRY.LST, ENTRY.INI and the record of what the check moved, for its undo
  EXPECT_TRUE(runJunkCheck(appState, session, prompter).completed);
  EXPECT_TRUE(restoreEntry(appState, Cp932Text::fromBytes(spam), Cp932Text::fromBytes(" s@x.jp"),
                           prompter));  // ENTRY.LST, Trash.box

  EXPECT_EQ(replacements, 6);
  std::vector<std::string> busy;
  for (int i = 0; i < replacements; ++i) {
    busy.emplace_back(msg::kMailboxBusy);
    busy.emplace_back(msg::kRestoreBusy);
  }
  EXPECT_EQ(otherPrompter.messages, busy);
  EXPECT_EQ(files(), (std::vector<std::string>{crlf({spam}), crlf({"CLIENT"}), "Total=0\r\n"}));
  EXPECT_TRUE(prompter.messages.empty());
}

// The lock file is the system's own: a link in its place stops the run, naming it.
TEST_F(CheckTest, LockFileThatIsALinkStopsTheRunNamingIt) {
  const std::string spam = entryLine("M0000001", "spam");
  mailbox(crlf({spam}), "", "Total=1\r\n", {{"M0000001", kSpam}});
  writeBytes(dir / "victim", "precious\r\n");
  fs::create_symlink(dir / "victim", inbox("noctaris.lock"));
  const std::vector<std::string> before = files();
  const std::string named =
      msg::fileFailure(inbox("noctaris.lock").string(), msg::kCannotOpen, msg::kIsLink);

  EXPECT_FALSE(runJunkCheck(appState, session, prompter).completed);
  EXPECT_FALSE(restoreEntry(appState, Cp932Text::fromBytes(spam), Cp932Text::fromBytes(" s@x.jp"),
                            prompter));

  EXPECT_EQ(prompter.messages, (std::vector<std::string>{named, msg::restoreFailed(named)}));
  EXPECT_EQ(files(), before);
  EXPECT_EQ(readBytes(dir / "victim"), "precious\r\n");
}

TEST_F(CheckTest, NothingRunsWhileACheckOrItsMessageIsOpen) {
  mailbox(crlf({entryLine("M0000001", "t")}), "", "Total=1\r\n", {});  // the mail file is missing
  appState.timer.interval = 60;
  prompter.during = [&] {
    EXPECT_TRUE(session.running);
    EXPECT_FALSE(runJunkCheck(appState, session, prompter).completed);
    onCheckTimerTick(appState, session, false, 3600, prompter);  // a due tick
  };

  runJunkCheck(appState, session, prompter);

  EXPECT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(appState.timer.ticksHandled, 0);
  EXPECT_FALSE(session.running);
}

}  // namespace
}  // namespace noctaris
