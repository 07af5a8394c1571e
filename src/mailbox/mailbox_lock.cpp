#include "mailbox/mailbox_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "common/error.h"
#include "common/messages.h"
#include "common/stop_request.h"

namespace noctaris {

namespace {

constexpr std::chrono::milliseconds kRetryEvery{10};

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
      if (standsAt(fd, file)) return MailboxLock(fd);
    } else if (errno != EWOULDBLOCK && errno != EINTR) {
      const int error = errno;
      ::close(fd);
      throw Error(msg::fileFailure(file.string(), msg::kCannotLock, reasonOf(error)));
    }
    ::close(fd);
    stopIfRequested();  // a stop asked for ends the wait: nothing has been read yet
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kRetryEvery, deadline - now));
  }
}

MailboxLock::~MailboxLock() {
  if (fd_ >= 0) ::close(fd_);  // the lock goes with the last descriptor of the file
}

}  // namespace noctaris
