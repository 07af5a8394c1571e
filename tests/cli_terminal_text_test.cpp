// What reaches the terminal: texts from mails and files escaped, messages kept whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/cli.h"
#include "common/messages.h"
#include "support/cli_fixture.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

using test::CliOutcome;
using test::CliTest;
using test::writeBytes;

TEST(CliTerminalText, ControlCharactersBackslashesAndStrayBytesAreEscaped) {
  struct Case {
    std::string text;
    std::string field;    // as a field
    std::string message;  // as a message
  } cases[] = {
      {"taro@example.jp 山田", "taro@example.jp 山田", "taro@example.jp 山田"},
      {"a\\b", "a\\\\b", "a\\\\b"},
      {"\t\r\n", "\\t\\r\\n", "\\t\\r\n"},
      {"\x1b[2J\x07\x7f", "\\x1b[2J\\x07\\x7f", "\\x1b[2J\\x07\\x7f"},
      {std::string("\0x", 2), "\\x00x", "\\x00x"},
      {"\u0085\u009b\u00a0", "\\xc2\\x85\\xc2\\x9b\u00a0", "\\xc2\\x85\\xc2\\x9b\u00a0"},
      {"\xff\x9b\xe3\x81", "\\xff\\x9b\\xe3\\x81", "\\xff\\x9b\\xe3\\x81"},
      // Bidirectional controls, which make "moc.live@" read as another address; the characters
      // beside them (U+2029, U+206A, U+200D, U+061B) are shown.
      {"a\u202Eb\u202Ac\u2066d\u2069e\u200E\u200F\u061C",
       "a\\xe2\\x80\\xaeb\\xe2\\x80\\xaac\\xe2\\x81\\xa6d\\xe2\\x81\\xa9e"
       "\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xd8\\x9c",
       "a\\xe2\\x80\\xaeb\\xe2\\x80\\xaac\\xe2\\x81\\xa6d\\xe2\\x81\\xa9e"
       "\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xd8\\x9c"},
      {"\u2029\u206A\u200D\u061B", "\u2029\u206A\u200D\u061B", "\u2029\u206A\u200D\u061B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminalText(c.text), c.field) << ::testing::PrintToString(c.text);
    EXPECT_EQ(terminalText(c.text, LineFeeds::Keep), c.message) << ::testing::PrintToString(c.text);
  }
}

// A sender who puts terminal controls into a From line and a title. Such a From field names no
// valid sender, and is shown so.
TEST_F(CliTest, DataFromMailsReachesTheTerminalEscaped) {
  writeBytes(inbox() / "ENTRY.LST", "00000003:\x1b]0;pwned\x07\tnews\\x\r\n");
  writeBytes(inbox() / "00000003.ALM",
             "From: \x1b[2J\x1b[31mspam@evil.com\x1b[0m\vx\r\n\r\nbody\r\n");
  run({"settings", "--folder", mailbox()});
  const std::string line = "\\x1b]0;pwned\\x07\\tnews\\\\x\t" + std::string(msg::kWithoutSender) +
                           " \\x1b[2J\\x1b[31mspam@evil.com\\x1b[0m\\x0bx\t"
                           "00000003:\\x1b]0;pwned\\x07\\tnews\\\\x\n";
  EXPECT_EQ(run({"check"}).out, line + "1件\n");
  EXPECT_EQ(run({"restore", "00000003"}).out, line + msg::restoredWithoutSender("00000003") + "\n");

  // An address with terminal controls in it is no real address: the restore registers nothing.
  EXPECT_EQ(run({"search", "evil"}).out, "");
  run({"add", "c1\u009b@example.jp", "back\\slash"});
  EXPECT_EQ(run({"list"}).out, " \tfriend@example.jp\nback\\\\slash\tc1\\xc2\\x9b@example.jp\n");
  run({"delete", "c1\u009b@example.jp"});
  run({"add", "ab\u202Egpj.exe@example.jp"});
  EXPECT_EQ(run({"search", "gpj"}).out, "ab\\xe2\\x80\\xaegpj.exe@example.jp\n");
  EXPECT_EQ(run({"delete", "\x1b[2J\xff"}).err, "\\x1b[2J\\xff が登録されていません。\n");
}

// A line break in an argument never starts a line of its own inside a message (a line of
// ENTRY.LST ends at any line break, so a title holds none).
TEST_F(CliTest, LineFeedsOfOutsideTextsStayInsideTheirMessage) {
  run({"settings", "--folder", mailbox()});
  EXPECT_EQ(run({"restore", "0000\n009"}).err, "「0000\u240A009」のメールはごみ箱にありません。\n");
  EXPECT_EQ(run({"delete", "a@b\r\nx"}).err, "a@b\u240D\u240Ax が登録されていません。\n");
}

}  // namespace
}  // namespace noctaris
