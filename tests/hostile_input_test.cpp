#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "check/check.h"
#include "harvest/harvest.h"
#include "mailbox/crlf_lines.h"
#include "mailbox/mailbox.h"
#include "support/mailbox_folder.h"
#include "support/test_support.h"

// Mailboxes built to break the program: huge lines and files, NUL bytes, a mail file that is a
// folder, deep brackets. Each is checked, every listed mail restored and the mailbox harvested in
// a child process, which must finish on its own within a generous time and memory, having given
// a result or the system's message, and having lost no mail.
namespace noctaris {
namespace {

namespace fs = std::filesystem;
using test::crlf;
using test::entryLine;
using test::readBytes;
using test::TempDir;
using test::writeBytes;

// A child that takes longer than this hangs.
constexpr unsigned kBoundSeconds = 120;
// Peak memory of a child, sanitizer overhead included: the largest mailbox below needs a few
// hundred MiB; a reader that ate its input without end would go past it.
constexpr long kMemoryBoundKiB = 2L * 1024 * 1024;

// How a child process ended: its report when it finished, and its peak memory.
struct Ending {
  std::string report;
  std::string failure;  // how it ended otherwise: a signal, an exit status, the time bound
  long peakKiB = 0;
};

// Runs work in a child process, which is stopped when it runs past kBoundSeconds.
Ending inChild(const std::function<std::string()>& work) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe");
  std::fflush(nullptr);  // or the child would print what the parent has buffered
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::close(pipeFds[0]);
    ::alarm(kBoundSeconds);
    std::string report;
    try {
      report = work();
    } catch (const std::exception& e) {
      report = std::string("exception: ") + e.what();
    }
    for (std::string_view rest = report; !rest.empty();) {
      const ssize_t put = ::write(pipeFds[1], rest.data(), rest.size());
      if (put <= 0) ::_exit(3);
      rest.remove_prefix(static_cast<std::size_t>(put));
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  Ending ending;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0) ending.report.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  ending.peakKiB = usage.ru_maxrss;
  if (WIFSIGNALED(status)) {
    ending.failure = WTERMSIG(status) == SIGALRM
                         ? "no end within " + std::to_string(kBoundSeconds) + " s"
                         : "killed by signal " + std::to_string(WTERMSIG(status));
  } else if (WEXITSTATUS(status) != 0) {
    ending.failure = "exit status " + std::to_string(WEXITSTATUS(status));
  }
  return ending;
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A literal with its NUL bytes.
template <std::size_t N>
std::string withNul(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

const std::string kKept = "From: Taro <taro@example.jp>\r\nSubject: hi\r\n\r\nbody\r\n";
const std::string kSpam = "From: spam@junk.example\r\nSubject: offer\r\n\r\nbuy\r\n";

struct Mailbox {
  std::vector<std::string> entries;                        // ENTRY.LST, one per line
  std::vector<std::pair<std::string, std::string>> mails;  // mail name, content
  std::vector<std::string> folders;                        // mail names that are folders
  std::string trash = "client trash line\r\n";
};

struct Case {
  const char* name;
  Mailbox mailbox;
  std::string expected;  // the child's report
};

// The check, the restore of every listed mail, then the harvest, on the mailbox below folder.
std::string checkRestoreHarvest(const fs::path& folder) {
  AppState appState;
  appState.db = Store::open(folder / "data.mdb");
  appState.db->execute("INSERT INTO メール (メール,予備１) VALUES (?,' ') ;", {"taro@example.jp"});
  appState.mailboxFolder = (folder / "Mail").string() + kSeparator;
  appState.inboxFolder = inboxPathOf(appState.mailboxFolder);
  CheckSession session;
  test::ScriptedPrompter prompter;

  std::string times;  // how long each step took, shown in the test's output
  auto timed = [&](const char* step, auto&& run) {
    const auto start = std::chrono::steady_clock::now();
    auto result = run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    char shown[64];
    std::snprintf(shown, sizeof shown, "%s%s %.2f", times.empty() ? "" : ", ", step, took.count());
    times += shown;
    return result;
  };

  const CheckResult checked =
      timed("check", [&] { return runJunkCheck(appState, session, prompter); });
  std::string report = "check: moved " + std::to_string(checked.moved) +
                       (checked.completed ? ", completed" : ", not completed") + ", " +
                       std::to_string(prompter.messages.size()) + " messages\n";

  prompter.messages.clear();
  std::size_t restored = 0;
  timed("restore", [&] {
    for (std::size_t i = 0; i < session.junkList.count(); ++i) {
      prompter.answers.push_back(true);
      if (restoreListedMail(appState, session, i, prompter)) ++restored;
    }
    return restored;
  });
  report += "restore: " + std::to_string(restored) + " restored, " +
            std::to_string(prompter.messages.size()) + " messages\n";

  prompter.messages.clear();
  Harvest harvest;
  const HarvestResult harvested = timed(
      "harvest", [&] { return harvest.run(*appState.db, " " + appState.mailboxFolder, prompter); });
  std::printf("[ measured ] %s s\n", times.c_str());
  std::fflush(stdout);
  report += "harvest: " + std::to_string(harvested.filesRead) + " read, " +
            std::to_string(harvested.passedOver()) + " passed over, " +
            std::to_string(prompter.messages.size()) + " messages\n";
  return report;
}

// Writes the case's mailbox, runs a check, a restore of every listed mail and a harvest over it in
// a child process, and compares what they did; no entry of the mailbox is lost.
void expectResultOrMessageAndNoLoss(const Case& c) {
  TempDir dir;
  const fs::path inbox = dir / "Mail" / "Inbox.box";
  fs::create_directories(inbox);
  writeBytes(inbox / "ENTRY.LST", crlf(c.mailbox.entries));
  writeBytes(inbox / "ENTRY.INI", "Total=" + std::to_string(c.mailbox.entries.size()) + "\r\n");
  writeBytes(dir / "Mail" / "Trash.box", c.mailbox.trash);
  for (const auto& [name, content] : c.mailbox.mails) writeBytes(inbox / (name + ".ALM"), content);
  for (const std::string& name : c.mailbox.folders) fs::create_directory(inbox / (name + ".ALM"));

  const auto start = std::chrono::steady_clock::now();
  const Ending ending = inChild([&] { return checkRestoreHarvest(dir.path()); });
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(ending.failure, "");
  EXPECT_EQ(ending.report, c.expected);
  EXPECT_LT(ending.peakKiB, kMemoryBoundKiB);
  std::printf("[ measured ] %s: %.1f s, peak %ld MiB\n", c.name, took.count(),
              ending.peakKiB / 1024);

  // Every entry stands in the inbox index or, with the check's prefix, in the trash index, and
  // the mail client's trash line is still there.
  const std::vector<Cp932Text> inboxLines = readLines(inbox / "ENTRY.LST");
  const std::vector<Cp932Text> trashLines = readLines(dir / "Mail" / "Trash.box");
  std::vector<std::string> kept;
  for (const Cp932Text& line : inboxLines) kept.push_back(line.bytes());
  for (const Cp932Text& line : trashLines) kept.push_back(line.bytes());
  std::sort(kept.begin(), kept.end());
  std::size_t lost = 0;
  for (const std::string& line : c.mailbox.entries) {
    if (!std::binary_search(kept.begin(), kept.end(), line) &&
        !std::binary_search(kept.begin(), kept.end(), "Account1\\Inbox.box\\" + line)) {
      ++lost;
    }
  }
  EXPECT_EQ(lost, 0u);
  EXPECT_EQ(readBytes(dir / "Mail" / "Trash.box").substr(0, c.mailbox.trash.size()),
            c.mailbox.trash);
}

TEST(HostileInput, EachMailboxGivesAResultOrAMessageAndLosesNoMail) {
  const std::string tenMegabytes(10 * 1024 * 1024, 'n');
  // 200,000 entries over 1,000 mail files, and one junk mail among them.
  std::vector<std::string> manyEntries;
  for (int i = 0; i < 200000; ++i) {
    manyEntries.push_back(i == 100000 ? entryLine("S0000001", "junk")
                                      : entryLine(std::to_string(10000000 + i % 1000), "t"));
  }
  std::vector<std::pair<std::string, std::string>> manyMails = {{"S0000001", kSpam}};
  for (int i = 0; i < 1000; ++i) manyMails.emplace_back(std::to_string(10000000 + i), kKept);

  const Case cases[] = {
      {"a 10 MB mail file of one line",
       {{entryLine("M0000001", "big"), entryLine("M0000002", "kept")},
        {{"M0000001", "From: " + tenMegabytes + " <big@junk.example>"}, {"M0000002", kKept}},
        {}},
       "check: moved 1, completed, 0 messages\n"
       "restore: 1 restored, 0 messages\n"
       "harvest: 2 read, 0 passed over, 0 messages\n"},
      {"an entry line of 1 MB",
       {{entryLine("M0000001", std::string(1024 * 1024, 't')), entryLine("M0000002", "kept")},
        {{"M0000001", kSpam}, {"M0000002", kKept}},
        {}},
       "check: moved 1, completed, 0 messages\n"
       "restore: 1 restored, 0 messages\n"
       "harvest: 2 read, 0 passed over, 0 messages\n"},
      {"a mail file that is a folder",
       {{entryLine("M0000001", "folder"), entryLine("M0000002", "spam")},
        {{"M0000002", kSpam}},
        {"M0000001"}},
       "check: moved 0, not completed, 1 messages\n"
       "restore: 0 restored, 0 messages\n"
       "harvest: 1 read, 0 passed over, 0 messages\n"},
      {"NUL bytes in lines",
       {{entryLine("M0000001", withNul("ti\0tle")), entryLine("M0000002", withNul("\0"))},
        {{"M0000001", withNul("Subject: \0\r\nFrom: Sp\0m <spam\0@junk.example>\r\n")},
         {"M0000002", withNul("From: Taro\0 <taro@example.jp>\r\n\0\r\n")}},
        {},
        withNul("client\0trash line\r\n")},
       // A NUL byte in the display name leaves the field no valid mailbox list.
       "check: moved 2, completed, 0 messages\n"
       "restore: 2 restored, 0 messages\n"
       "harvest: 2 read, 0 passed over, 0 messages\n"},
      {"From lines of 100,000 characters",
       {{entryLine("M0000001", "long address"), entryLine("M0000002", "pairs"),
         entryLine("M0000003", "blanks")},
        {{"M0000001", "From: " + std::string(100000, 'a') + "@junk.example\r\n"},
         {"M0000002", "From: " + repeated("()", 50000) + "<spam@junk.example>\r\n"},
         {"M0000003", "From:" + std::string(100000, ' ') + "\r\n"}},
        {}},
       "check: moved 3, completed, 0 messages\n"
       "restore: 3 restored, 0 messages\n"
       "harvest: 3 read, 0 passed over, 0 messages\n"},
      {"10,000 nested brackets",
       {{entryLine("M0000001", "angles"), entryLine("M0000002", "parentheses"),
         entryLine("M0000003", "quoted")},
        {{"M0000001", "From: " + std::string(10000, '<') + "taro@example.jp" +
                          std::string(10000, '>') + "\r\n"},
         {"M0000002", "From: " + std::string(10000, '(') + "spam@junk.example" +
                          std::string(10000, ')') + "\r\n"},
         {"M0000003", "From: " + repeated("\"<(", 10000) + "spam@junk.example\r\n"}},
        {}},
       // Nested angle brackets are no mailbox either.
       "check: moved 3, completed, 0 messages\n"
       "restore: 3 restored, 0 messages\n"
       "harvest: 3 read, 0 passed over, 0 messages\n"},
      {"an inbox of 200,000 entries",
       {manyEntries, manyMails, {}},
       "check: moved 1, completed, 0 messages\n"
       "restore: 1 restored, 0 messages\n"
       "harvest: 1001 read, 0 passed over, 0 messages\n"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectResultOrMessageAndNoLoss(c);
  }
}

}  // namespace
}  // namespace noctaris
