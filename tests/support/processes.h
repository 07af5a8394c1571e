#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Child processes for the tests that run the system while other processes work on the same
// mailbox, kill it, or starve it of disk.
namespace noctaris::test {

// Runs body in a forked child process, which ends with body's result as its exit status (70 when
// body throws). Nothing of the test process runs in the child after body: no destructors, no
// handlers at exit.
pid_t forkChild(const std::function<int()>& body);

// Starts the real noctaris-cli with args; its stdout and stderr go to the files out and err.
pid_t startCli(const std::vector<std::string>& args, const std::filesystem::path& out,
               const std::filesystem::path& err);

// The exit status of a child, or 128 + the signal that ended it.
int waitChild(pid_t child);

// What a run of noctaris-cli printed and how it ended.
struct CliOutcome {
  int status;
  std::string out;
  std::string err;
};
// Runs the real noctaris-cli with args as a process of its own (its output goes through files in
// folder), where the command-line tests run it in this process (CliTest::run).
CliOutcome runCliProgram(const std::vector<std::string>& args, const std::filesystem::path& folder);

// runCliProgram, the program started without the capability to take leases on files of other
// users (CAP_LEASE), as a user who is not root runs it: no lease then tells whether the mail
// client still writes to a file of another user. Root alone may drop it: where the tests do not
// run as root, the program runs as it would.
CliOutcome runCliProgramWithoutLeases(const std::vector<std::string>& args,
                                      const std::filesystem::path& folder);

// Gives up, for this process and the programs it starts, the capability to take leases on files
// of other users, as a user who is not root has it. False where it cannot (not root: nothing to
// give up then).
bool giveUpLeases();

// The seed of a randomised test: NOCTARIS_SEED when set (to repeat a failed run), else a fresh one.
std::uint64_t testSeed();

// A folder for tests that run the system hundreds of times, killing it or failing its disk: one
// in memory (/dev/shm) where there is one, else the system's temporary folder. A killed process
// leaves the files as they stand in the system's cache whatever the disk below, so the tests find
// the same there, and the flushes to disk that every replacement makes cost nothing.
std::filesystem::path memoryFolder();

// Sleeps for d.
void sleepFor(std::chrono::microseconds d);

// Waits until condition holds, looking again every few milliseconds, for bound at most (a bound
// that only a hung run reaches): the condition's last answer.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds bound = std::chrono::minutes(2));

}  // namespace noctaris::test
