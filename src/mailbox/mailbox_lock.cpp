#include "mailbox/mailbox_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <random>
#include <thread>

#include "common/error.h"
#include "common/messages.h"
#include "common/stop_request.h"
#include "files/descriptors.h"

namespace noctaris {

namespace seams {
std::function<void()> whileWaitingForLock;
}  // namespace seams

namespace {

constexpr std::chrono::milliseconds kRetryEvery{10};
constexpr std::size_t kMailboxNameLength = 32;

// Opens the lock file, creating it when it is missing; never through a link, and only a plain
// file (a pipe must not make the opening wait).
Fd openLockFile(const std::filesystem::path& file) {
  Fd fd;
  do {
    fd = Fd(::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  } while (!fd && errno == EINTR);
  if (!fd) {
    const int error = errno;
    throw Error::ofSystem(
        msg::fileFailure(file.string(), msg::kCannotOpen,
                         error == ELOOP ? std::string(msg::kIsLink) : reasonOf(error)),
        error);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    const int error = errno;
    throw Error::ofSystem(msg::fileFailure(file.string(), msg::kCannotOpen, reasonOf(error)),
                          error);
  }
  if (!S_ISREG(st.st_mode)) {
    throw Error(msg::fileFailure(file.string(), msg::kCannotOpen, msg::kNotPlainFile));
  }
  return fd;
}

// The mailbox's name in the lock file: the first line of the file, 32 hex digits; empty when it
// has none.
std::string mailboxNameIn(int fd) {
  char name[kMailboxNameLength];
  ssize_t got;
  do {
    got = ::pread(fd, name, sizeof name, 0);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof name)) return {};
  for (const char c : name) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
  }
  return std::string(name, sizeof name);
}

// Gives the lock file a mailbox name when it has none. Runs that do so at once through two paths
// append each its own, and all take the first. A lock file that may not be written keeps none.
std::string mailboxNameOf(int fd, const std::filesystem::path& file) {
  std::string name = mailboxNameIn(fd);
  if (!name.empty()) return name;
  std::random_device random;
  std::string line;
  for (std::size_t i = 0; i < kMailboxNameLength; i += 8) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(random()));
    line += digits;
  }
  line += '\n';
  const Fd out(::open(file.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!out) return {};
  const bool written =
      ::write(out.get(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
  return written ? mailboxNameIn(fd) : std::string();
}

// The lock that every run on this machine takes for the mailbox, whatever path it reached the
// mailbox by.
enum class SharedLock {
  kTaken,  // held by the descriptor given
  kBusy,   // another run holds it
  kNone,   // a machine's folder that cannot be used leaves it out: the mailbox's own lock holds
};

// Takes, without waiting, the lock of a file of the machine's own, named after the mailbox named
// name, into held.
SharedLock takeSharedLock(const std::string& name, Fd& held) {
  if (name.empty()) return SharedLock::kNone;
  const std::filesystem::path folder = kSharedLockFolder;
  if (::mkdir(folder.c_str(), 01777) == 0) ::chmod(folder.c_str(), 01777);
  const std::filesystem::path file = folder / (name + ".lock");
  Fd fd;
  do {
    fd = Fd(::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  } while (!fd && errno == EINTR);
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return SharedLock::kNone;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
    held = std::move(fd);
    return SharedLock::kTaken;
  }
  return errno == EWOULDBLOCK || errno == EINTR ? SharedLock::kBusy : SharedLock::kNone;
}

// True when fd is the file that stands at file's path: a lock on a file that has been removed
// meanwhile keeps nobody out.
bool standsAt(int fd, const std::filesystem::path& file) {
  struct stat held, there;
  return ::fstat(fd, &held) == 0 && ::lstat(file.c_str(), &there) == 0 &&
         held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

}  // namespace

std::optional<MailboxLock> MailboxLock::take(const std::filesystem::path& inboxFolder,
                                             std::chrono::milliseconds wait) {
  const std::filesystem::path file = inboxFolder / kLockFileName;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    {
      // Given back at the end of the block unless it became the lock's.
      Fd fd = openLockFile(file);
      if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        if (standsAt(fd.get(), file)) {
          Fd shared;
          if (takeSharedLock(mailboxNameOf(fd.get(), file), shared) != SharedLock::kBusy) {
            return MailboxLock(std::move(fd), std::move(shared));
          }
        }
      } else if (errno != EWOULDBLOCK && errno != EINTR) {
        const int error = errno;
        throw Error::ofSystem(msg::fileFailure(file.string(), msg::kCannotLock, reasonOf(error)),
                              error);
      }
    }
    stopIfRequested();  // a stop asked for ends the wait: nothing has been read yet
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    if (seams::whileWaitingForLock) seams::whileWaitingForLock();
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kRetryEvery, deadline - now));
  }
}

}  // namespace noctaris
