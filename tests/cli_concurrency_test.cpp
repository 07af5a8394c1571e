// The real program: runs beside one another, --version and --help, and the watch that runs until
// it is stopped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/command.h"
#include "common/messages.h"
#include "common/version.h"
#include "support/cli_fixture.h"
#include "support/mailbox_folder.h"
#include "support/processes.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

using test::CliOutcome;
using test::CliTest;
using test::crlf;
using test::linesOf;
using test::readBytes;
using test::writeBytes;

// Runs noctaris-cli processes that start together: each waits for the others to be forked.
std::vector<CliOutcome> runTogether(const std::vector<std::vector<std::string>>& commands,
                                    const std::filesystem::path& folder) {
  // The gate holds every child back until the parent has forked them all: each child blocks in
  // read on gate[0], which returns end of file only once every write end is closed, and the parent
  // closes its own after the loop.
  int gate[2];
  if (::pipe(gate) != 0) throw std::runtime_error("pipe");
  std::vector<pid_t> children;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const std::string out = (folder / ("out" + std::to_string(i))).string();
    const std::string err = (folder / ("err" + std::to_string(i))).string();
    // The pointers stay valid in the child, which runs on its own copy of the memory until execv;
    // the const_cast only suits execv's signature.
    std::vector<char*> argv = {const_cast<char*>("noctaris-cli")};
    for (const std::string& arg : commands[i]) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Flushing before fork keeps text buffered in stdout from being written twice, once by each
    // process.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
      ::close(gate[1]);
      char byte;
      // Each child closed its own gate[1] above, so the read waits only on the parent's end; exit
      // codes 97, 98 and 99 tell which step of the child failed.
      if (::read(gate[0], &byte, 1) < 0) _exit(97);  // the end of the gate: all are forked
      if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(99);
      // execv returns only when it fails.
      execv(NOCTARIS_CLI_PATH, argv.data());
      _exit(98);
    }
    children.push_back(child);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  // Children are awaited in fork order, and one ended by a signal gets status -1.
  std::vector<CliOutcome> outcomes;
  for (std::size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    waitpid(children[i], &status, 0);
    outcomes.push_back({WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                        readBytes(folder / ("out" + std::to_string(i))),
                        readBytes(folder / ("err" + std::to_string(i)))});
  }
  return outcomes;
}

// Checks and restores run by separate processes on one mailbox at the same moment, many times
// over: each process either does its work or says that the mailbox is busy, every entry stands
// in exactly one of ENTRY.LST and Trash.box, and every line of the mail client's survives.
TEST_F(CliTest, ConcurrentRunsLoseNoMail) {
  // Trash.box lines with this prefix are entries of the inbox; every other line belongs to the
  // mail client and must survive untouched.
  const std::string prefix = "Account1\\Inbox.box\\";
  std::vector<std::string> junk;
  // A hundred junk entries, each with a mail file whose sender is in the junk domain; a check that
  // succeeds must leave none of them in ENTRY.LST.
  for (int i = 0; i < 100; ++i) {
    const std::string name = "J" + std::to_string(1000000 + i);
    junk.push_back(name + ":offer " + std::to_string(i));
    writeBytes(inbox() / (name + ".ALM"), "From: s" + std::to_string(i) + "@junk.example\r\n");
  }
  // Two entries that start in Trash.box, for restore to bring back.
  const std::vector<std::string> moved = {"R0000001:back 1", "R0000002:back 2"};
  for (const std::string& entry : moved) {
    writeBytes(inbox() / (entry.substr(0, 8) + ".ALM"), "From: back@return.example\r\n");
  }
  // A thousand client lines of another account, compared line for line after each round.
  std::vector<std::string> client;
  for (int i = 0; i < 1000; ++i) {
    client.push_back("Account2\\Other.box\\C" + std::to_string(i) + ":client line");
  }
  // The sorted union of all entries: each must stand exactly once across ENTRY.LST and Trash.box.
  std::vector<std::string> everyEntry = junk;
  everyEntry.insert(everyEntry.end(), moved.begin(), moved.end());
  std::sort(everyEntry.begin(), everyEntry.end());

  const std::vector<std::string> check = {"check", "--mailbox", mailbox()};
  auto restore = [&](const std::string& name) {
    return std::vector<std::string>{"restore", "--mailbox", mailbox(), name};
  };
  // Three pairings, check with restore, two restores, and two checks, each raced six times.
  const std::vector<std::vector<std::vector<std::string>>> pairs = {
      {check, restore("R0000001")}, {restore("R0000001"), restore("R0000002")}, {check, check}};
  for (const auto& pair : pairs) {
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(pair[0][0] + " + " + pair[1][0] + ", round " + std::to_string(round));
      // moved[0] sits at index 500 among the client lines and moved[1] at the end, so a restore
      // must take a line out of the middle as well as one off the end.
      std::vector<std::string> trash = client;
      trash.insert(trash.begin() + 500, prefix + moved[0]);
      trash.push_back(prefix + moved[1]);
      // Every round rewrites all three files, so no round depends on the one before.
      writeBytes(inbox() / "ENTRY.LST", crlf(junk));
      writeBytes(dir / "Mail" / "Trash.box", crlf(trash));
      writeBytes(inbox() / "ENTRY.INI", "[Inbox]\r\nTotal=100\r\n");
      std::vector<std::vector<std::string>> commands;
      for (const auto& command : pair) {
        // --store comes before the command, and both processes share one store file.
        commands.push_back({"--store", (dir / "data.mdb").string()});
        commands.back().insert(commands.back().end(), command.begin(), command.end());
      }

      const std::vector<CliOutcome> outcomes = runTogether(commands, dir.path());

      const std::vector<std::string> inboxLines = linesOf(readBytes(inbox() / "ENTRY.LST"));
      std::vector<std::string> clientLines;
      // Sorting inbox lines together with prefixed trash lines and comparing them to everyEntry
      // catches a lost entry and a doubled one alike.
      std::vector<std::string> entries = inboxLines;
      for (const std::string& line : linesOf(readBytes(dir / "Mail" / "Trash.box"))) {
        if (line.starts_with(prefix)) {
          entries.push_back(line.substr(prefix.size()));
        } else {
          clientLines.push_back(line);
        }
      }
      std::sort(entries.begin(), entries.end());
      ASSERT_EQ(entries, everyEntry);
      ASSERT_EQ(clientLines, client);
      for (std::size_t i = 0; i < pair.size(); ++i) {
        const bool isCheck = pair[i][0] == "check";
        const CliOutcome& r = outcomes[i];
        // Status 1 means the process found the mailbox busy; then its error output must be exactly
        // the busy message, and nothing more is checked for it.
        if (r.status == 1) {
          EXPECT_EQ(r.err, std::string(isCheck ? msg::kMailboxBusy : msg::kRestoreBusy) + "\n");
          continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        if (isCheck) {
          // A successful check ends with its count line.
          EXPECT_TRUE(r.out.ends_with("件\n")) << r.out;
          for (const std::string& entry : junk) {
            EXPECT_EQ(std::count(inboxLines.begin(), inboxLines.end(), entry), 0) << entry;
          }
        } else {
          // A successful restore prints the entry last and leaves it exactly once in ENTRY.LST.
          const std::string& entry = pair[i][3] == "R0000001" ? moved[0] : moved[1];
          EXPECT_TRUE(r.out.ends_with(entry + "\n")) << r.out;
          EXPECT_EQ(std::count(inboxLines.begin(), inboxLines.end(), entry), 1) << entry;
        }
      }
    }
  }
}

// The real program answers --version and --help without opening a store; the help names every
// command.
TEST_F(CliTest, VersionAndHelpNeedNoStore) {
  // none.mdb never exists; the last line checks that neither option created it.
  const std::string store = (dir / "none.mdb").string();
  const std::vector<CliOutcome> r =
      runTogether({{"--store", store, "--version"}, {"--store", store, "--help"}}, dir.path());
  EXPECT_EQ(r[0].status, 0);
  EXPECT_EQ(r[0].out, std::string("noctaris-cli ") + kVersion + "\n");
  EXPECT_EQ(r[1].status, 0);
  EXPECT_NE(r[1].out.find("--version"), std::string::npos) << r[1].out;
  // Each command name must appear indented by two spaces and followed by a space.
  for (const auto& command : allCommands()) {
    EXPECT_NE(r[1].out.find("  " + command->name() + " "), std::string::npos) << command->name();
  }
  EXPECT_FALSE(std::filesystem::exists(store));
}

// The real program: watch runs the automatic check until it is told to stop (SIGTERM: 143).
TEST_F(CliTest, WatchChecksUntilTerminated) {
  // A one-second timer, so the first due tick comes about a second after watch starts.
  run({"settings", "--folder", mailbox(), "--timer", "1"});
  std::string store = (dir / "data.mdb").string();
  std::string outFile = (dir / "watch.out").string();
  std::fflush(stdout);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!freopen(outFile.c_str(), "w", stdout)) _exit(99);
    execl(NOCTARIS_CLI_PATH, "noctaris-cli", "--store", store.c_str(), "watch",
          static_cast<char*>(nullptr));
    _exit(98);
  }
  // The first due tick comes about a second after the start.
  auto printed = [&] {
    return std::filesystem::exists(outFile) && readBytes(outFile).find("件") != std::string::npos;
  };
  // waitFor polls until the count line shows up in the output file.
  test::waitFor(printed);
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // A process ended by SIGTERM (15) through its own handler exits with 128 + 15 = 143.
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  // One tab-separated line for the single junk mail, then the count line.
  EXPECT_EQ(readBytes(outFile), "Buy now\t \"Shop\" <shop@junk.example>\t00000002:Buy now\n1件\n");
}

}  // namespace
}  // namespace noctaris
