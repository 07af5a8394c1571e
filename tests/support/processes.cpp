/*
 * Runs code and the command-line program in forked children and waits for them, with helpers for
 * test seeds, a memory-backed folder and bounded waiting. Every child goes through forkChild,
 * which turns the body's result into the exit status; startCliProcess adds redirected output, an
 * optional drop of CAP_LEASE and the exec, and waitChild turns the status back into an int.
 */
#include "support/processes.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>

#include "support/test_support.h"

namespace noctaris::test {

pid_t forkChild(const std::function<int()>& body) {
  // Flushing first keeps buffered output from being written once by each process.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child > 0) return child;
  int status = 70;
  try {
    status = body();
  } catch (...) {
  }
  // _exit does not flush stdio, so the child flushes what body printed itself.
  std::fflush(nullptr);
  ::_exit(status);
}

bool giveUpLeases() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[2] = {};
  if (::syscall(SYS_capget, &header, caps) != 0) return false;
  // Capability bits come as two 32-bit words: bit CAP_LEASE % 32 of word CAP_LEASE / 32.
  const unsigned bit = 1u << (CAP_LEASE % 32);
  caps[CAP_LEASE / 32].effective &= ~bit;
  caps[CAP_LEASE / 32].permitted &= ~bit;
  caps[CAP_LEASE / 32].inheritable &= ~bit;
  // Root's programs take their capabilities from the bounding set at exec.
  return ::syscall(SYS_capset, &header, caps) == 0 &&
         ::prctl(PR_CAPBSET_DROP, CAP_LEASE, 0, 0, 0) == 0;
}

namespace {

pid_t startCliProcess(const std::vector<std::string>& args, const std::filesystem::path& out,
                      const std::filesystem::path& err, bool leases) {
  // argv is built before the fork and points into args, whose strings the child's copy of memory
  // still holds.
  std::vector<char*> argv = {const_cast<char*>("noctaris-cli")};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return forkChild([&] {
    // The exit code tells where the child stopped: 99 when an output file cannot be opened, 97
    // when root cannot give up leases, 98 when execv returns.
    if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) {
      return 99;
    }
    if (!leases && ::geteuid() == 0 && !giveUpLeases()) return 97;
    ::execv(NOCTARIS_CLI_PATH, argv.data());
    return 98;
  });
}

}  // namespace

CliOutcome runCliProgramWithoutLeases(const std::vector<std::string>& args,
                                      const std::filesystem::path& folder) {
  const std::filesystem::path out = folder / "cli.out";
  const std::filesystem::path err = folder / "cli.err";
  const int status = waitChild(startCliProcess(args, out, err, false));
  return {status, readBytes(out), readBytes(err)};
}

pid_t startCli(const std::vector<std::string>& args, const std::filesystem::path& out,
               const std::filesystem::path& err) {
  return startCliProcess(args, out, err, true);
}

int waitChild(pid_t child) {
  int status = 0;
  // A wait cut short by a signal (EINTR) is retried; any other failure throws.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  // A child killed by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

CliOutcome runCliProgram(const std::vector<std::string>& args,
                         const std::filesystem::path& folder) {
  const std::filesystem::path out = folder / "cli.out";
  const std::filesystem::path err = folder / "cli.err";
  const int status = waitChild(startCli(args, out, err));
  return {status, readBytes(out), readBytes(err)};
}

std::uint64_t testSeed() {
  // Read in base 10; a value that is not a number gives 0.
  if (const char* seed = std::getenv("NOCTARIS_SEED")) return std::strtoull(seed, nullptr, 10);
  return std::random_device{}();
}

std::filesystem::path memoryFolder() {
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) {
    return "/dev/shm";
  }
  return std::filesystem::temp_directory_path();
}

void sleepFor(std::chrono::microseconds d) {
  std::this_thread::sleep_for(d);
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    // Past the deadline the condition is asked once more, so one that has just come true still
    // counts.
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace noctaris::test
