#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/processes.h"
#include "support/test_files.h"

// What the command-line tests share: noctaris-cli run in this process over a store and a small
// mailbox of their own.
namespace noctaris::test {

// A store and a small mailbox: one mail of a registered sender, one of a stranger.
class CliTest : public ::testing::Test {
 protected:
  CliTest() {
    std::filesystem::create_directories(inbox());
    writeBytes(inbox() / "ENTRY.LST", "00000001:Hello\r\n00000002:Buy now\r\n");
    writeBytes(inbox() / "ENTRY.INI", "[Inbox]\r\nTotal=2\r\n");
    writeBytes(inbox() / "00000001.ALM", "From: Friend <friend@example.jp>\r\n\r\nhi\r\n");
    writeBytes(inbox() / "00000002.ALM", "From: \"Shop\" <shop@junk.example>\r\n\r\nbuy\r\n");
    writeBytes(dir / "Mail" / "Trash.box", "");
    run({"add", "friend@example.jp"});
  }
  std::filesystem::path inbox() const { return dir / "Mail" / "Inbox.box"; }
  std::string mailbox() const { return (dir / "Mail").string(); }

  CliOutcome run(std::vector<std::string> args, std::string input = "", bool terminal = false) {
    args.insert(args.begin(), {"--store", (dir / "data.mdb").string()});
    std::istringstream in(input);
    std::ostringstream out, err;
    CliIo io{in, out, err, terminal, false};
    int status = runCli(args, io);
    return {status, out.str(), err.str()};
  }

  TempDir dir;
};

}  // namespace noctaris::test
