#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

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

// A mailbox and a store in which friend@example.jp is registered.
class ClientTest : public ::testing::Test {
 protected:
  ClientTest();

  std::filesystem::path storePath() const { return dir / "data.mdb"; }

  TempDir dir;
  MailboxFolder box;
};

}  // namespace noctaris::test
