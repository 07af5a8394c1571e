#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include "files/descriptors.h"

namespace noctaris {

// The lock file in the inbox folder.
inline constexpr const char* kLockFileName = "noctaris.lock";
// The folder of the machine where the runs on one mailbox meet, whatever path reaches it.
inline constexpr const char* kSharedLockFolder = "/tmp/noctaris-locks";

// The one exclusive lock of a mailbox. Every run that rewrites ENTRY.LST, Trash.box or ENTRY.INI
// holds it from its first read to its last replacement, in this program and in every other copy
// of it (the desktop program, noctaris-cli, a second window), so that no run empties a scratch
// file that another is about to copy over a mailbox file. It is an advisory lock (flock) on the
// file noctaris.lock of the inbox folder; the mail client takes no part in it. One mailbox may be
// reached by two paths (a FUSE mount of its folder, and the folder itself), whose lock files are
// one file to the mail client but two to the locks: so the lock file also holds the mailbox's name
// (random, given by the first run), and a run holds as well the lock of a file named after it in
// kSharedLockFolder, which every run on the machine reaches by one path. Given back when the
// object goes.
class MailboxLock {
 public:
  // Takes the lock of the mailbox whose inbox folder is inboxFolder, trying again for up to wait
  // while another run holds it; none when it was held all that time. Throws Error, naming the
  // lock file, when the file cannot be used: a link in its place is never followed. Throws Stopped
  // when a stop is asked for while it waits.
  static std::optional<MailboxLock> take(const std::filesystem::path& inboxFolder,
                                         std::chrono::milliseconds wait);

  MailboxLock(MailboxLock&&) noexcept = default;
  MailboxLock& operator=(MailboxLock&&) noexcept = default;
  MailboxLock(const MailboxLock&) = delete;
  MailboxLock& operator=(const MailboxLock&) = delete;

 private:
  MailboxLock(Fd fd, Fd shared) : fd_(std::move(fd)), shared_(std::move(shared)) {}
  // Each lock goes with the last descriptor of its file; the machine's first (members go in the
  // reverse order), so that a run that holds the mailbox's own lock file never waits for it.
  Fd fd_;
  Fd shared_;  // the machine's lock of the mailbox's name; none without one
};

namespace seams {
// Called each time MailboxLock::take finds the lock held and is about to try again. Tests set it
// to give the lock back while a run waits for it.
extern std::function<void()> whileWaitingForLock;
}  // namespace seams

}  // namespace noctaris
