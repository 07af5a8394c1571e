// Running out of memory, provoked by an allocator that refuses every large block while a command
// runs: it behaves as the system does when a file is too large for the memory there is, and
// works the same under the sanitizers (where a limit on the address space does not).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "common/messages.h"
#include "mailbox/mailbox_lock.h"
#include "support/test_files.h"

namespace {

std::atomic<bool> refuseLargeBlocks{false};
constexpr std::size_t kLargeBlock = 1 << 20;
// The number of allocations that still succeed before one is refused; negative: none is.
std::atomic<long> allocationsBeforeRefusal{-1};

}  // namespace

void* operator new(std::size_t size) {
  if (refuseLargeBlocks.load(std::memory_order_relaxed) && size >= kLargeBlock) {
    throw std::bad_alloc();
  }
  if (allocationsBeforeRefusal.load(std::memory_order_relaxed) >= 0 &&
      allocationsBeforeRefusal.fetch_sub(1, std::memory_order_relaxed) == 0) {
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
// GCC takes free() here for a mismatch, not knowing that the operator new above is malloc's.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

namespace noctaris {
namespace {

using test::TempDir;
using test::writeBytes;

// Each program and command that reads a file whole or line by line: a line of several MiB cannot
// be held, and the command says so in Japanese, with status 1, changing no file and no row.
TEST(OutOfMemory, EveryCommandSaysSoAndChangesNothing) {
  TempDir dir;
  const auto inbox = dir / "Mail" / "Inbox.box";
  const std::string store = (dir / "data.mdb").string();
  const std::string hugeLine(4 << 20, 'x');
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--store", store});
    std::istringstream in;
    std::ostringstream out, err;
    CliIo io{in, out, err};
    refuseLargeBlocks = true;
    const int status = runCli(args, io);
    refuseLargeBlocks = false;
    return std::pair{status, err.str()};
  };
  std::filesystem::create_directories(inbox);
  writeBytes(inbox / "ENTRY.INI", "Total=2\r\n");
  // The mailbox lock with the mailbox's name, as the first run leaves it.
  writeBytes(inbox / "noctaris.lock", "0123456789abcdef0123456789abcdef\n");
  writeBytes(inbox / "00000001.ALM", "From: a@junk.example\r\n\r\n");
  writeBytes(inbox / "00000002.ALM", "From: b@junk.example\r\n\r\n");
  writeBytes(dir / "addresses.csv", "name," + hugeLine + "@example.jp\r\n");
  const std::string mailbox = (dir / "Mail").string();
  ASSERT_EQ(run({"settings", "--folder", mailbox}).first, 0);

  struct Case {
    std::vector<std::string> args;
    std::string inboxIndex;
    std::string trashIndex;
  } cases[] = {
      {{"check"}, "00000001:" + hugeLine + "\r\n", ""},
      {{"check", "--dry-run"}, "00000001:" + hugeLine + "\r\n", ""},
      {{"restore", "00000002"},
       "00000001:Hi\r\n",
       hugeLine + "\r\nAccount1\\Inbox.box\\00000002:Sale\r\n"},
      {{"trash"}, "", "Account1\\Inbox.box\\00000001:" + hugeLine + "\r\n"},
      {{"import", (dir / "addresses.csv").string()}, "", ""},
  };
  for (const Case& c : cases) {
    writeBytes(inbox / "ENTRY.LST", c.inboxIndex);
    writeBytes(dir / "Mail" / "Trash.box", c.trashIndex);
    const auto before = test::treeBytes(dir.path());
    const auto [status, err] = run(c.args);
    EXPECT_EQ(status, 1) << c.args[0];
    EXPECT_NE(err.find(msg::kOutOfMemory), std::string::npos) << c.args[0] << ": " << err;
    EXPECT_EQ(err.find("bad_alloc"), std::string::npos) << c.args[0] << ": " << err;
    EXPECT_EQ(err.find(msg::kMailboxNotSet), std::string::npos) << c.args[0] << ": " << err;
    EXPECT_TRUE(test::treeBytes(dir.path()) == before) << c.args[0] << " changed a file";
  }
}

// An allocation refused at each point of taking the mailbox lock in turn, for a lock file with the
// mailbox's name and for a new one: the lock is given back with the failure, and the next run
// takes it at once.
TEST(OutOfMemory, TheMailboxLockIsNeverKeptByAFailedTake) {
  using std::chrono::milliseconds;
  TempDir dir;
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named ? "named lock file" : "new lock file");
    bool taken = false;
    for (long refused = 0; !taken && refused < 1000; ++refused) {
      if (named) {
        writeBytes(dir / "noctaris.lock", "5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e\n");
      } else {
        std::filesystem::remove(dir / "noctaris.lock");
      }
      std::optional<MailboxLock> lock;
      allocationsBeforeRefusal = refused;
      try {
        lock = MailboxLock::take(dir.path(), milliseconds(0));
      } catch (const std::bad_alloc&) {
      }
      allocationsBeforeRefusal = -1;
      taken = lock.has_value();
      lock.reset();
      EXPECT_TRUE(MailboxLock::take(dir.path(), milliseconds(0))) << "refused at " << refused;
    }
    EXPECT_TRUE(taken);
  }
}

}  // namespace
}  // namespace noctaris
