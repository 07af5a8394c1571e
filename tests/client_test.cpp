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
#include <stdexcept>
#include <string>
#include <vector>

#include "addresses/sender.h"
#include "check/automatic_check.h"
#include "check/check.h"
#include "common/messages.h"
#include "support/mail_client.h"
#include "support/mailbox_folder.h"
#include "support/processes.h"
#include "support/test_support.h"

// The mail client delivers and throws away mail while the desktop program and noctaris-cli check
// and restore beside it, for as long as a soak asks.
namespace noctaris {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::append;
using test::crlf;
using test::entryLine;
using test::friendMail;
using test::IndexFiles;
using test::junkMail;
using test::junkSender;
using test::linesOf;
using test::MailboxFolder;
using test::readBytes;

// How the mail client writes: each line at once, on files whose writers a lease can tell; a part
// of its entry lines in two pieces through one descriptor, a run replacing the file between them
// at times; or on index files of another user, which no lease watches for the runs.
enum class ClientKind { kWholeLines, kSplitLines, kWithoutLeases };
constexpr uid_t kOtherUser = 4201;

// How long the mail client writes beside the runs: NOCTARIS_SOAK_SECONDS, to run it short while
// working or long in a soak, else 45 s, and 20 s for each other kind of client.
std::chrono::seconds soakDuration(ClientKind kind) {
  const char* text = std::getenv("NOCTARIS_SOAK_SECONDS");
  const int seconds = text ? std::atoi(text) : 0;
  if (seconds > 0) return std::chrono::seconds(seconds);
  return kind == ClientKind::kWholeLines ? 45s : 20s;
}

// The mail client raises the counter line: it writes ENTRY.INI anew beside it and renames it over.
void raiseTotal(const MailboxFolder& box, ClientKind kind) {
  std::vector<std::string> lines = linesOf(readBytes(box.counterFile));
  for (std::string& line : lines) {
    if (line.starts_with("Total=")) line = "Total=" + std::to_string(std::stoi(line.substr(6)) + 1);
  }
  const fs::path next = box.inbox / "ENTRY.NEW";
  test::writeBytes(next, crlf(lines));
  if (kind == ClientKind::kWithoutLeases) ::chown(next.c_str(), kOtherUser, kOtherUser);
  fs::rename(next, box.counterFile);
}

// The mail client appends a line in two pieces through one descriptor, with a pause between them.
void appendInTwoPieces(const fs::path& file, const std::string& bytes, std::size_t cut,
                       std::chrono::microseconds pause) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + file.string());
  const bool whole = ::write(fd, bytes.data(), cut) == static_cast<ssize_t>(cut) &&
                     (test::sleepFor(pause), ::write(fd, bytes.data() + cut, bytes.size() - cut) ==
                                                 static_cast<ssize_t>(bytes.size() - cut));
  ::close(fd);
  if (!whole) throw std::runtime_error("cannot append to " + file.string());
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
  // Runs go on until the deadline, and past it (5 minutes at most) until one has finished: on a
  // busy machine the others may have held the mailbox all along.
  bool goesOn(Clock::time_point deadline) const {
    const auto now = Clock::now();
    return now < deadline || (finished == 0 && now < deadline + std::chrono::minutes(5));
  }
};

// What a run of noctaris-cli said: nothing when it did its work, else its message.
std::vector<std::string> messagesOf(const test::CliOutcome& r, bool done) {
  if (done) return {};
  return {r.err.ends_with('\n') ? r.err.substr(0, r.err.size() - 1) : r.err};
}

// The mail name of a trash line the check wrote ("Account1\Inbox.box\" + entry line).
std::string nameOfMoved(const std::string& trashLine) {
  return trashLine.substr(test::kMovedPrefix.size(), 8);
}

class ClientTest : public test::ClientTest {
 protected:
  // noctaris-cli, without leases for a client of that kind.
  test::CliOutcome runCli(const std::vector<std::string>& args, const fs::path& folder) const {
    return kind == ClientKind::kWithoutLeases ? test::runCliProgramWithoutLeases(args, folder)
                                              : test::runCliProgram(args, folder);
  }

  // The mail client: a mail file, then its entry line and a raised counter; or a trash line.
  int writeAsTheMailClient(std::uint64_t seed, Clock::time_point deadline, const fs::path& log) {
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
      if (kind == ClientKind::kSplitLines && rng() % 5 == 0) {
        // Cut past the mail's name, as a client's buffer fills anywhere.
        const std::size_t cut = 9 + rng() % (line.size() - 8);
        appendInTwoPieces(box.inboxIndex, line + "\r\n", cut,
                          std::chrono::microseconds(rng() % 3000));
      } else {
        append(box.inboxIndex, line + "\r\n", std::chrono::microseconds(rng() % 2000));
      }
      raiseTotal(box, kind);
      append(log, "E" + line + "\n");
    }
    return 0;
  }

  // The desktop program: the check button, timer ticks, double clicks on listed mails (those
  // whose name ends in an odd digit).
  int workAsTheDesktopProgram(std::uint64_t seed, Clock::time_point deadline) {
    if (kind == ClientKind::kWithoutLeases) test::giveUpLeases();
    std::mt19937_64 rng(seed + 1);
    AppState appState = box.appState(storePath());
    appState.timer.interval = 1;
    CheckSession session;
    test::ScriptedPrompter prompter;
    Tally tally;
    while (tally.goesOn(deadline)) {
      test::sleepFor(std::chrono::microseconds(2000 + rng() % 20000));
      prompter.messages.clear();
      const int what = static_cast<int>(rng() % 6);
      if (what == 0) {
        tally.count(runJunkCheck(appState, session, prompter).completed, prompter.messages,
                    msg::kMailboxBusy);
      } else if (what == 1) {
        std::vector<std::size_t> listed;
        for (std::size_t i = 0; i < session.junkList.count(); ++i) {
          const JunkMail& row = session.junkList.row(i);
          if (!row.restored && (row.entryLine.bytes()[7] - '0') % 2 == 1) listed.push_back(i);
        }
        if (listed.empty()) continue;
        prompter.answers = {true};
        const bool done =
            restoreListedMail(appState, session, listed[rng() % listed.size()], prompter);
        tally.count(done, prompter.messages, msg::kRestoreBusy);
      } else {
        const auto result =
            onCheckTimerTick(appState, session, false, appState.timer.ticksHandled + 1.0, prompter);
        if (result) tally.count(result->completed, prompter.messages, msg::kMailboxBusy);
      }
    }
    tally.save(dir / "desktop.tally");
    return 0;
  }

  // noctaris-cli check, again and again.
  int checkAgainAndAgain(std::uint64_t seed, Clock::time_point deadline) {
    const std::string mailbox = box.mail.string();
    std::mt19937_64 rng(seed + 2);
    fs::create_directory(dir / "checks");
    Tally tally;
    while (tally.goesOn(deadline)) {
      test::sleepFor(std::chrono::microseconds(rng() % 20000));
      const test::CliOutcome r =
          runCli({"--store", storePath().string(), "check", "--mailbox", mailbox}, dir / "checks");
      const bool done = r.status == 0 && r.out.ends_with("件\n");
      tally.count(done, messagesOf(r, done), msg::kMailboxBusy);
    }
    tally.save(dir / "checks.tally");
    return 0;
  }

  // noctaris-cli restore of a moved mail whose name ends in an even digit.
  int restoreAgainAndAgain(std::uint64_t seed, Clock::time_point deadline) {
    const std::string mailbox = box.mail.string();
    std::mt19937_64 rng(seed + 3);
    fs::create_directory(dir / "restores");
    Tally tally;
    while (tally.goesOn(deadline)) {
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
          runCli({"--store", storePath().string(), "restore", "--mailbox", mailbox, name},
                 dir / "restores");
      const bool done = r.status == 0 && r.out.find("\t" + name) != std::string::npos;
      tally.count(done, messagesOf(r, done), msg::kRestoreBusy);
    }
    tally.save(dir / "restores.tally");
    return 0;
  }

  // Once the client has stopped and one more check has run: every mail the client delivered (and
  // logged) stands in exactly one index file, its trash lines in their order, and every worker
  // did its work or said that the mailbox was busy.
  void expectSettled(std::vector<std::string> delivered, std::vector<std::string> clientTrash,
                     const fs::path& log) {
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
    AppState appState = box.appState(storePath());
    CheckSession session;
    test::ScriptedPrompter prompter;
    EXPECT_TRUE(runJunkCheck(appState, session, prompter).completed);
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
        EXPECT_FALSE(isUnregistered(*appState.db, junkSender(name))) << line;
      }
    }
    for (const std::string& line : linesOf(files.trashIndex)) {
      if (!line.starts_with(test::kMovedPrefix)) continue;
      const std::string name = nameOfMoved(line);
      EXPECT_EQ(name[0], 'J') << line;
      EXPECT_TRUE(isUnregistered(*appState.db, junkSender(name))) << line;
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

  ClientKind kind = ClientKind::kWholeLines;
};

class ClientSoakTest : public ClientTest, public ::testing::WithParamInterface<ClientKind> {};

// The mail client delivers mail and throws mail away at random moments while the desktop program
// (checks, automatic checks, restores of listed mails) and two noctaris-cli loops (checks;
// restores by name) work on the same mailbox: every mail the client delivered stands in exactly
// one of ENTRY.LST and Trash.box, whole, every trash line of the client's stays in its order, and
// every run finished or said that the mailbox was busy; whether the client writes each line at
// once, writes some in two pieces, or writes files of another user, which no lease watches.
TEST_P(ClientSoakTest, ChecksAndRestoresBesideAWritingMailClientLoseNothing) {
  kind = GetParam();
  if (kind == ClientKind::kWithoutLeases && ::geteuid() != 0) {
    GTEST_SKIP() << "only root can make files of another user";
  }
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
  if (kind == ClientKind::kWithoutLeases) {
    for (const fs::path& file : {box.inboxIndex, box.trashIndex, box.counterFile}) {
      ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherUser), 0);
    }
  }
  const auto deadline = Clock::now() + soakDuration(kind);
  const fs::path log = dir / "client.log";

  std::vector<pid_t> children;
  children.push_back(test::forkChild([&] { return writeAsTheMailClient(seed, deadline, log); }));
  children.push_back(test::forkChild([&] { return workAsTheDesktopProgram(seed, deadline); }));
  children.push_back(test::forkChild([&] { return checkAgainAndAgain(seed, deadline); }));
  children.push_back(test::forkChild([&] { return restoreAgainAndAgain(seed, deadline); }));
  for (pid_t child : children) EXPECT_EQ(test::waitChild(child), 0);

  expectSettled(delivered, clientTrash, log);
}

std::string nameOf(const ::testing::TestParamInfo<ClientKind>& info) {
  const char* const names[] = {"WholeLines", "SplitLines", "WithoutLeases"};
  return names[static_cast<int>(info.param)];
}
INSTANTIATE_TEST_SUITE_P(Clients, ClientSoakTest,
                         ::testing::Values(ClientKind::kWholeLines, ClientKind::kSplitLines,
                                           ClientKind::kWithoutLeases),
                         nameOf);

// The mail client writes its lines in pieces, a check running after each piece: a line is decided
// only once it is whole, and never split or joined. One that stays unfinished while the file does
// not change across two checks is decided then; the separator that the client writes before its
// next line then makes an empty line, which names no mail. A trash line written in pieces while
// a check moves mail stays last, whole once finished.
TEST_F(ClientTest, ALineWrittenInPiecesIsDecidedOnlyOnceWhole) {
  for (const char* name : {"J0000001", "J0000003", "J0000005"}) box.writeMail(name, junkMail(name));
  for (const char* name : {"F0000002", "F0000004"}) box.writeMail(name, friendMail());
  const std::string junk1 = entryLine("J0000001", "junk"), friend2 = entryLine("F0000002", "f");
  const std::string junk3 = entryLine("J0000003", "junk"), friend4 = entryLine("F0000004", "f");
  const std::string junk5 = entryLine("J0000005", "junk");
  const std::string client = "Account2\\Other.box\\T0000001:thrown away";
  const std::string moved1 = test::kMovedPrefix + junk1, moved3 = test::kMovedPrefix + junk3;
  const std::string moved5 = test::kMovedPrefix + junk5;
  auto total = [](int n) { return "[Inbox]\r\nTotal=" + std::to_string(n) + "\r\n"; };
  struct Step {
    const char* what;
    std::string inbox, trash;  // what the client appends before the check
    IndexFiles after;
  };
  const std::vector<Step> steps = {
      {"half an entry line", junk1.substr(0, 10), "", {junk1.substr(0, 10), "", total(0)}},
      {"the rest but the line feed", junk1.substr(10) + "\r", "", {junk1 + "\r", "", total(0)}},
      {"the line feed", "\n", "", {"", crlf({moved1}), total(0)}},
      {"a line without a terminator", friend2, "", {friend2, crlf({moved1}), total(0)}},
      {"nothing: unchanged across two checks", "", "", {friend2, crlf({moved1}), total(1)}},
      {"the separator, then a line without a terminator",
       "\r\n" + junk3,
       "",
       {friend2 + "\r\n" + junk3, crlf({moved1}), total(1)}},
      {"nothing again", "", "", {friend2 + "\r\n", crlf({moved1, moved3}), total(1)}},
      {"the separator, then a whole line",
       "\r\n" + friend4 + "\r\n",
       "",
       {friend2 + "\r\n\r\n" + friend4 + "\r\n", crlf({moved1, moved3}), total(2)}},
      {"a junk mail, and half a trash line",
       junk5 + "\r\n",
       client.substr(0, 12),
       {friend2 + "\r\n\r\n" + friend4 + "\r\n",
        crlf({moved1, moved3, moved5}) + client.substr(0, 12), total(2)}},
      {"the rest of the trash line",
       "",
       client.substr(12) + "\r\n",
       {friend2 + "\r\n\r\n" + friend4 + "\r\n", crlf({moved1, moved3, moved5, client}), total(2)}},
  };
  box.write({"", "", total(0)});
  AppState appState = box.appState(storePath());
  CheckSession session;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (!step.inbox.empty()) append(box.inboxIndex, step.inbox);
    if (!step.trash.empty()) append(box.trashIndex, step.trash);
    test::ScriptedPrompter prompter;
    EXPECT_TRUE(runJunkCheck(appState, session, prompter).completed);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{});
    EXPECT_EQ(box.read(), step.after);
  }
  EXPECT_EQ(box.strayFiles(), std::vector<std::string>{});
}

}  // namespace
}  // namespace noctaris
