#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/mailbox_folder.h"
#include "support/test_files.h"

// The mail client beside the runs: the mails it delivers and how it writes its index files.
namespace noctaris::test {

std::string friendMail();
std::string junkSender(const std::string& name);
std::string junkMail(const std::string& name);

// Appends bytes to a file in one write, as the mail client adds a line to an index; it may take
// a moment between opening the file and writing to it.
void append(const std::filesystem::path& file, const std::string& bytes,
            std::chrono::microseconds pause = std::chrono::microseconds(0));

// A mail client that holds ENTRY.LST open for `hold` while runs replace it, in a child process:
// every `every` it writes a junk mail's entry and a friend's (J… and F…, 3000000 + n) through the
// descriptor it opened first, so that, once a run has replaced the file, they are late lines of
// the old one. The entries go to log, one a line, once written. It ends with status 0.
pid_t holdInboxIndex(const MailboxFolder& box, std::chrono::milliseconds hold,
                     std::chrono::milliseconds every, const std::filesystem::path& log);

// Runs check again and again while child (holdInboxIndex) writes, then until no hidden name of a
// replaced file is left (2 minutes at most), and expects every entry of ENTRY.LST before it
// (inboxBefore) and of log to stand exactly once: a friend's in ENTRY.LST, a junk mail's moved
// to Trash.box, and each moved once.
void expectHeldLinesCarriedOnce(const MailboxFolder& box, pid_t child,
                                const std::vector<std::string>& inboxBefore,
                                const std::filesystem::path& log,
                                const std::function<void()>& check);

// A mailbox and a store in which friend@example.jp is registered.
class ClientTest : public ::testing::Test {
 protected:
  ClientTest();

  std::filesystem::path storePath() const { return dir / "data.mdb"; }

  TempDir dir;
  MailboxFolder box;
};

}  // namespace noctaris::test
