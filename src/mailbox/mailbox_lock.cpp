#include "mailbox/mailbox_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>
#include <thread>

#include "common/error.h"
#include "common/messages.h"
#include "common/stop_request.h"

namespace noctaris {

namespace seams {
std::function<void()> whileWaitingForLock;
}  // namespace seams

namespace {

constexpr std::chrono::milliseconds kRetryEvery{10};
constexpr std::size_t kMailboxNameLength = 32;

// The common reasons in Japanese, the others in the system's words.
std::string reasonOf(int error) {
  const std::string_view reason = msg::systemReason(error);
  return reason.empty() ? std::generic_category().message(error) : std::string(reason);
}

// Opens the lock file, creating it when it is missing; never through a link, and only a plain
// file (a pipe must not make the opening wait).
int openLockFile(const std::filesystem::path& file) {
  int fd;
  do {
    fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    throw Error(msg::fileFailure(file.string(), msg::kCannotOpen,
                                 error == ELOOP ? std::string(msg::kIsLink) : reasonOf(error)));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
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
  const int out = ::open(file.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (out < 0) return {};
  const bool written = ::write(out, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(out);
  return written ? mailboxNameIn(fd) : std::string();
}

// Takes, without waiting, the lock that every run on this machine takes for the mailbox named
// name, whatever path it reached the mailbox by: a file of the machine's own, named after it. The
// descriptor that holds it; -1 when another run holds it. A machine's folder that cannot be used
// leaves it out (kNoSharedLock): the lock of the mailbox's own file still holds.
constexpr int kNoSharedLock = -2;
int takeSharedLock(const std::string& name) {
  if (name.empty()) return kNoSharedLock;
  const std::filesystem::path folder = kSharedLockFolder;
  if (::mkdir(folder.c_str(), 01777) == 0) ::chmod(folder.c_str(), 01777);
  const std::filesystem::path file = folder / (name + ".lock");
  int fd;
  do {
    fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    return kNoSharedLock;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  const int error = errno;
  ::close(fd);
  return error == EWOULDBLOCK || error == EINTR ? -1 : kNoSharedLock;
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
    const int fd = openLockFile(file);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (standsAt(fd, file)) {
        const int shared = takeSharedLock(mailboxNameOf(fd, file));
        if (shared != -1) return MailboxLock(fd, shared);
      }
    } else if (errno != EWOULDBLOCK && errno != EINTR) {
      const int error = errno;
      ::close(fd);
      throw Error(msg::fileFailure(file.string(), msg::kCannotLock, reasonOf(error)));
    }
    ::close(fd);
    stopIfRequested();  // a stop asked for ends the wait: nothing has been read yet
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    if (seams::whileWaitingForLock) seams::whileWaitingForLock();
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kRetryEvery, deadline - now));
  }
}

MailboxLock::~MailboxLock() {
  // Each lock goes with the last descriptor of its file; the machine's first, so that a run that
  // holds the mailbox's own lock file never waits for it.
  if (shared_ >= 0) ::close(shared_);
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace noctaris
