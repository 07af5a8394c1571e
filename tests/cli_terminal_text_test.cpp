// What reaches the terminal: texts from mails and files escaped, messages kept whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli_fixture.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

using test::CliTest;
using test::Outcome;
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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminalText(c.text), c.field) << ::testing::PrintToString(c.text);
    EXPECT_EQ(terminalText(c.text, LineFeeds::Keep), c.message) << ::testing::PrintToString(c.text);
  }
}

// A sender who puts terminal controls into a From line and a title.
TEST_F(CliTest, DataFromMailsReachesTheTerminalEscaped) {
  writeBytes(inbox() / "ENTRY.LST", "00000003:\x1b]0;pwned\x07\tnews\\x\r\n");
  writeBytes(inbox() / "00000003.ALM",
             "From: \x1b[2J\x1b[31mspam@evil.com\x1b[0m\nx\r\n\r\nbody\r\n");
  run({"settings", "--folder", mailbox()});
  const std::string line =
      "\\x1b]0;pwned\\x07\\tnews\\\\x\t \\x1b[2J\\x1b[31mspam@evil.com\\x1b[0m\\nx\t"
      "00000003:\\x1b]0;pwned\\x07\\tnews\\\\x\n";
  EXPECT_EQ(run({"check"}).out, line + "1件\n");
  EXPECT_EQ(run({"restore", "00000003"}).out, line);

  // Registration takes the whole field as the address, escapes and all (the check's address
  // too), and the ESC before the unclosed "[" segment as the name.
  const std::string registered = "\\x1b[2J\\x1b[31mspam@evil.com\\x1b[0m\\nx";
  EXPECT_EQ(run({"search", "evil"}).out, registered + "\n");
  run({"add", "c1\u009b@example.jp", "back\\slash"});
  EXPECT_EQ(run({"list"}).out, " \tfriend@example.jp\n\\x1b\t" + registered +
                                   "\nback\\\\slash\tc1\\xc2\\x9b@example.jp\n");
  EXPECT_EQ(run({"delete", "\x1b[2J\xff"}).err, "\\x1b[2J\\xff が登録されていません。\n");
}

// A line feed in a title or an argument never starts a line of its own inside a message.
TEST_F(CliTest, LineFeedsOfOutsideTextsStayInsideTheirMessage) {
  writeBytes(inbox() / "ENTRY.LST", "00000009|1|2026121310000|00000009.ALM:title\nrm -rf ~\r\n");
  run({"settings", "--folder", mailbox()});
  const Outcome check = run({"check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.err.find("title\u240Arm -rf ~"), std::string::npos) << check.err;
  EXPECT_EQ(run({"restore", "0000\n009"}).err, "「0000\u240A009」のメールはごみ箱にありません。\n");
  EXPECT_EQ(run({"delete", "a@b\r\nx"}).err, "a@b\u240D\u240Ax が登録されていません。\n");
}

}  // namespace
}  // namespace noctaris
