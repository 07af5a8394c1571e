#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>

namespace noctaris {

// The lock file in the inbox folder.
inline constexpr const char* kLockFileName = "noctaris.lock";

// The one exclusive lock of a mailbox. Every run that rewrites ENTRY.LST, Trash.box or ENTRY.INI
// holds it from its first read to its last replacement, in this program and in every other copy
// of it (the desktop program, noctaris-cli, a second window), so that no run empties a scratch
// file that another is about to copy over a mailbox file. It is an advisory lock (flock) on the
// file noctaris.lock of the inbox folder; the mail client takes no part in it. Given back when
// the object goes.
class MailboxLock {
 public:
  // Takes the lock of the mailbox whose inbox folder is inboxFolder, trying again for up to wait
  // while another run holds it; none when it was held all that time. Throws Error, naming the
  // lock file, when the file cannot be used: a link in its place is never followed. Throws Stopped
  // when a stop is asked for while it waits.
  static std::optional<MailboxLock> take(const std::filesystem::path& inboxFolder,
                                         std::chrono::milliseconds wait);

  ~MailboxLock();
  MailboxLock(MailboxLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  MailboxLock& operator=(MailboxLock&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  MailboxLock(const MailboxLock&) = delete;
  MailboxLock& operator=(const MailboxLock&) = delete;

 private:
  explicit MailboxLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace noctaris
