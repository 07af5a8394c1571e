#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "files/descriptors.h"
#include "files/late_lines.h"
#include "mailbox/cp932_text.h"
#include "mailbox/crlf_lines.h"
#include "mailbox/mailbox.h"
#include "mailbox/mailbox_lock.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

namespace fs = std::filesystem;
using test::failureOf;
using test::readBytes;
using test::TempDir;
using test::writeBytes;

// CP932 bytes used below. Hex escapes are closed by splitting the literal ("\x82\xA0" "a").
const std::string kA = "\x82\xA0";          // あ
const std::string kI = "\x82\xA2";          // い
const std::string kU = "\x82\xA4";          // う
const std::string kNecRoman1 = "\x87\x54";  // Ⅰ, NEC special character
const std::string kIbmRoman1 = "\xFA\x4A";  // Ⅰ, IBM extension: the same character
const std::string kSmallE = "\x83\x46";     // ェ: its trail byte is the letter F
const std::string kHalfwidthA = "\xB1";     // ｱ
constexpr char32_t raw(unsigned char b) {
  return Cp932Text::kRawByteBase + b;
}

std::vector<std::string> bytesOf(const std::vector<Cp932Text>& lines) {
  std::vector<std::string> out;
  for (const Cp932Text& line : lines) out.push_back(line.bytes());
  return out;
}

// ---------------------------------------------------------------------------------------------
// Cp932Text: CP932 decoded for the character rules, carried back byte for byte.

TEST(MailboxCp932Text, PositionsCountDoubleByteCharactersAsOne) {
  Cp932Text text = Cp932Text::fromBytes(kA + kI + kU + "abc" + kHalfwidthA);
  EXPECT_EQ(text.length(), 7u);
  EXPECT_EQ(text.chars(), U"あいうabcｱ");
  EXPECT_EQ(text.utf8(), "あいうabcｱ");
  EXPECT_EQ(text.mid(3, 2).bytes(), kU + "a");
  EXPECT_EQ(text.mid(3, 2).chars(), U"うa");
  EXPECT_EQ(text.mid(6).bytes(), "c" + kHalfwidthA);
  EXPECT_EQ(text.mid(7, 5).bytes(), kHalfwidthA);
  EXPECT_TRUE(text.mid(8).empty());
  EXPECT_TRUE(text.mid(0, 3).empty());
  EXPECT_TRUE(text.mid(2, 0).empty());
  EXPECT_EQ(text.find(U"a"), 3u);
  EXPECT_EQ(text.find(U"う", 3), Cp932Text::npos);
  EXPECT_EQ(text.find(U"b", 8), Cp932Text::npos);
  EXPECT_TRUE(text.startsWith(U"あい"));
  EXPECT_FALSE(text.startsWith(U"い"));
}

TEST(MailboxCp932Text, UndecodableBytesAreRawCharactersAndKeepTheirBytes) {
  struct Case {
    std::string bytes;
    std::u32string chars;
  } cases[] = {
      {"\x80", {raw(0x80)}},
      {"\xA0", {raw(0xA0)}},
      {"\xFD\xFE\xFF", {raw(0xFD), raw(0xFE), raw(0xFF)}},
      // A lead byte at the end stands alone.
      {"a\x82", {U'a', raw(0x82)}},
      // A lead byte before an invalid trail byte stands alone; the next byte is read on its own.
      {"\x81\x7F", {raw(0x81), U'\x7F'}},
      {"\x81 x", {raw(0x81), U' ', U'x'}},
      {"\x81\x09\x81\x40", {raw(0x81), U'\t', U'　'}},
      {"\x82\xA0\x82", {U'あ', raw(0x82)}},
      // 0x85 leads no character that glibc decodes.
      {"\x85\x40", {raw(0x85), U'@'}},
      {std::string("\0x", 2), {U'\0', U'x'}},
  };
  for (const Case& c : cases) {
    Cp932Text text = Cp932Text::fromBytes(c.bytes);
    EXPECT_EQ(text.chars(), c.chars) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(text.bytes(), c.bytes);
    EXPECT_EQ(Cp932Text::fromUtf8(text.utf8()).bytes(), c.bytes)
        << ::testing::PrintToString(c.bytes);
  }
}

TEST(MailboxCp932Text, CodesThatShareACharacterKeepTheirOwnBytes) {
  Cp932Text text = Cp932Text::fromBytes(kIbmRoman1 + kNecRoman1 + "\x80" + "x");
  EXPECT_EQ(text.chars(), (std::u32string{U'Ⅰ', U'Ⅰ', raw(0x80), U'x'}));
  EXPECT_EQ(text.mid(1, 1).bytes(), kIbmRoman1);
  EXPECT_EQ(text.mid(2, 1).bytes(), kNecRoman1);
  EXPECT_EQ(text.mid(3).bytes(), "\x80x");
  EXPECT_FALSE(text.mid(1, 1) == text.mid(2, 1));

  Cp932Text swapped = text.mid(2, 1) + text.mid(1, 1);
  EXPECT_EQ(swapped.bytes(), kNecRoman1 + kIbmRoman1);
  EXPECT_EQ(swapped.chars(), U"ⅠⅠ");
  EXPECT_EQ(swapped.mid(2).bytes(), kIbmRoman1);

  Cp932Text joined = Cp932Text::fromUtf8("Account1\\") + text + Cp932Text();
  EXPECT_EQ(joined.bytes(), "Account1\\" + text.bytes());
  EXPECT_EQ(joined.length(), 13u);
  EXPECT_EQ(joined.mid(10, 2).bytes(), kIbmRoman1 + kNecRoman1);
  EXPECT_EQ((Cp932Text() + text).bytes(), text.bytes());
}

TEST(MailboxCp932Text, SearchesNeverMatchInsideADoubleByteCharacter) {
  // ェ is 0x83 0x46: its trail byte is "F", so the bytes hold "From:", the characters do not.
  Cp932Text from = Cp932Text::fromBytes(kSmallE + "rom: evil@x.jp");
  ASSERT_NE(from.bytes().find("From:"), std::string::npos);
  EXPECT_EQ(from.length(), 15u);
  EXPECT_EQ(from.chars()[0], U'ェ');
  EXPECT_FALSE(from.contains(U"From:"));
  EXPECT_FALSE(from.startsWith(U"From:"));
  EXPECT_EQ(from.find(U"rom:"), 1u);

  // サ is 0x83 0x54: its trail byte is "T".
  Cp932Text total = Cp932Text::fromBytes(
      "\x83\x54"
      "otal=5");
  ASSERT_NE(total.bytes().find("Total="), std::string::npos);
  EXPECT_FALSE(total.contains(U"Total="));
  EXPECT_TRUE(Cp932Text::fromBytes("x Total=5").contains(U"Total="));
}

TEST(MailboxCp932Text, FromUtf8EncodesCharacters) {
  struct Case {
    std::string utf8;
    std::string bytes;
  } cases[] = {
      {"Total=12", "Total=12"},
      {"あいう", kA + kI + kU},
      {"ｱ", kHalfwidthA},
      {"", ""},
      {"😀x", "?x"},               // CP932 has no such character
      {"\xEF\xBF\xBD", "?"},      // U+FFFD neither
      {"\xFF", "?"},              // not UTF-8 at all
      {"\uF800", "\x80"},         // the raw character of 0x80
      {"\uF801\uF7C0", "\x81@"},  // raw characters give their bytes back
      // After the undecodable lead byte 0xEE, 錞 takes its code 0xEEBF: its usual 0xFBDB would
      // join the 0xEE into "＇".
      {"\uF86E\u931E", "\xEE\xEE\xBF"},
  };
  for (const Case& c : cases) {
    Cp932Text text = Cp932Text::fromUtf8(c.utf8);
    EXPECT_EQ(text.bytes(), c.bytes) << c.utf8;
  }
  // The characters are what the bytes read back as.
  EXPECT_EQ(Cp932Text::fromUtf8("\uF7C1").chars(), U"A");
  EXPECT_EQ(Cp932Text::fromUtf8("Ⅰ").chars(), U"Ⅰ");
  EXPECT_EQ(Cp932Text::fromUtf8("\uF801\uF7C0").chars(), (std::u32string{raw(0x81), U'@'}));
}

TEST(MailboxCp932Text, EveryCodeDecodesConsistentlyAndNoCharacterPassesForARawByte) {
  // Every single byte and every pair of bytes: a raw character stands for exactly its own byte,
  // no decoded character lies in the raw range, and encoding a decoded character reads back as
  // that character.
  std::set<char32_t> checked;
  int doubleByte = 0;
  for (int first = 0; first < 0x100; ++first) {
    for (int second = -1; second < 0x100; ++second) {
      std::string bytes(1, static_cast<char>(first));
      if (second >= 0) bytes.push_back(static_cast<char>(second));
      Cp932Text text = Cp932Text::fromBytes(bytes);
      ASSERT_EQ(text.bytes(), bytes);
      std::size_t byteCount = 0;
      for (std::size_t i = 1; i <= text.length(); ++i) {
        Cp932Text one = text.mid(i, 1);
        char32_t c = one.chars()[0];
        byteCount += one.bytes().size();
        if (c >= raw(0) && c <= raw(0xFF)) {
          ASSERT_EQ(one.bytes(), std::string(1, static_cast<char>(c - raw(0))));
          continue;
        }
        if (one.bytes().size() == 2) ++doubleByte;
        if (checked.insert(c).second) {
          ASSERT_EQ(Cp932Text::fromUtf8(one.utf8()).chars(), std::u32string(1, c))
              << std::hex << static_cast<unsigned>(c);
        }
      }
      ASSERT_EQ(byteCount, bytes.size());
    }
  }
  EXPECT_GT(doubleByte, 7000);
  EXPECT_EQ(Cp932Text::fromBytes(kIbmRoman1).length(), 1u);
  EXPECT_EQ(Cp932Text::fromBytes("\xF0\x40").chars(), U"\uE000");  // user-defined area
}

// ---------------------------------------------------------------------------------------------
// Line input and output.

TEST(MailboxLines, LineEndingRules) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\r\n", {""}},
      {"\r", {""}},
      {"\r\r", {"", ""}},
      {"a", {"a"}},
      {"a\r", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\r\n", {"a", ""}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\n\r\n", {"a", ""}},
      {"a\rb", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\n", {"\n"}},
      {"a\nb\n", {"a\nb\n"}},  // lines ending in line feeds alone are one line
      {"a\n\r\nb", {"a\n", "b"}},
      {"\n\r", {"\n"}},
      {"a\r\n\n", {"a", "\n"}},
      {"\r\n\r\n\r\n", {"", "", ""}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    writeBytes(dir / "f.txt", c.bytes);
    EXPECT_EQ(bytesOf(readLines(dir / "f.txt")), c.lines) << ::testing::PrintToString(c.bytes);
    // Content already in memory reads the same, and so do the ranges of its lines.
    EXPECT_EQ(bytesOf(readLines(c.bytes, dir / "f.txt")), c.lines)
        << ::testing::PrintToString(c.bytes);
    std::vector<std::string> ranged;
    for (const LineRange& line : lineRanges(c.bytes)) {
      ranged.push_back(c.bytes.substr(line.begin, line.end - line.begin));
    }
    EXPECT_EQ(ranged, c.lines) << ::testing::PrintToString(c.bytes);
  }
}

TEST(MailboxLines, TerminatorsAcrossTheReadBuffer) {
  // The reader takes 64 KiB at a time: a terminator or a double-byte character may straddle it.
  TempDir dir;
  for (std::size_t n : {65534u, 65535u, 65536u, 65537u, 131071u, 131072u}) {
    std::string longLine(n, 'x');
    writeBytes(dir / "f.txt", longLine + "\r\ny\r\n");
    EXPECT_EQ(bytesOf(readLines(dir / "f.txt")), (std::vector<std::string>{longLine, "y"})) << n;
    writeBytes(dir / "f.txt", longLine + "\r\r\n");
    EXPECT_EQ(bytesOf(readLines(dir / "f.txt")), (std::vector<std::string>{longLine, ""})) << n;
    writeBytes(dir / "f.txt", longLine + "\r");
    EXPECT_EQ(bytesOf(readLines(dir / "f.txt")), (std::vector<std::string>{longLine})) << n;
    writeBytes(dir / "f.txt", longLine + kA + "\r\n" + kA);
    std::vector<Cp932Text> lines = readLines(dir / "f.txt");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].length(), n + 1);
    EXPECT_EQ(lines[0].mid(n + 1).bytes(), kA);
    EXPECT_EQ(lines[1].bytes(), kA);
  }
  std::string huge(300000, 'z');
  writeBytes(dir / "f.txt", "a\r\n" + huge);
  EXPECT_EQ(bytesOf(readLines(dir / "f.txt")), (std::vector<std::string>{"a", huge}));
}

TEST(MailboxLines, UnchangedLinesAreWrittenBackByteForByte) {
  const std::string content =
      "12345678:Subject\r\n"
      "\x80\xA0\xFD\xFE\xFF\r\n" +
      kIbmRoman1 + kNecRoman1 + "\r\n" + kIbmRoman1 + "\r\n" + kNecRoman1 + "\r\n" +
      "\x81\x7F\x82\r\n" + kHalfwidthA + kA + "lone\nfeed\r\n" + std::string("nul\0byte", 8) +
      "\r\n" + "\r\n" + "last";
  TempDir dir;
  writeBytes(dir / "in.txt", content);
  std::vector<Cp932Text> lines = readLines(dir / "in.txt");
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[2].chars(), U"ⅠⅠ");
  EXPECT_EQ(lines[3].chars(), lines[4].chars());
  EXPECT_FALSE(lines[3] == lines[4]);
  writeLines(dir / "out.txt", lines);
  EXPECT_EQ(readBytes(dir / "out.txt"), content + "\r\n");

  // Parts of lines keep their bytes too.
  std::vector<Cp932Text> parts;
  for (const Cp932Text& line : lines) parts.push_back(line.mid(1, 1) + line.mid(2));
  writeLines(dir / "parts.txt", parts);
  EXPECT_EQ(readBytes(dir / "parts.txt"), content + "\r\n");
}

TEST(MailboxLines, WriterEndsEveryLineWithCrLfAndEmptiesTheFile) {
  TempDir dir;
  writeBytes(dir / "f.txt", "an old content that is longer than the new one\r\n");
  writeLines(dir / "f.txt",
             {Cp932Text::fromUtf8("Total=3"), Cp932Text(), Cp932Text::fromUtf8("あ")});
  EXPECT_EQ(readBytes(dir / "f.txt"), "Total=3\r\n\r\n" + kA + "\r\n");
  writeLines(dir / "f.txt", {});
  EXPECT_EQ(readBytes(dir / "f.txt"), "");
  writeLines(dir / "new.txt", {Cp932Text::fromUtf8("x")});
  EXPECT_EQ(readBytes(dir / "new.txt"), "x\r\n");

  // Many lines: more than one block is written.
  LineWriter writer(dir / "big.txt");
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    std::string line = "line " + std::to_string(i);
    writer.write(Cp932Text::fromUtf8(line));
    expected += line + "\r\n";
  }
  writer.close();
  writer.close();  // a second close does nothing
  EXPECT_EQ(readBytes(dir / "big.txt"), expected);
  EXPECT_THROW(writer.write(Cp932Text::fromUtf8("late")), Error);
}

TEST(MailboxLines, WriteFailureIsReportedByClose) {
  // Tests run as root: permissions cannot make a write fail, a file size limit can.
  TempDir dir;
  LineWriter writer(dir / "f.txt");
  writer.write(Cp932Text::fromUtf8("longer than the limit"));
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 8;
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  const std::string failure = failureOf([&] { writer.close(); }, &message);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);
  EXPECT_EQ(failure, "Error");
  EXPECT_NE(message.find((dir / "f.txt").string()), std::string::npos) << message;
}

// A scratch file is never written through a link, and nothing waits for the reader of a pipe.
TEST(MailboxLines, WriterReplacesALinkAndRefusesWhatIsNoPlainFile) {
  TempDir dir;
  writeBytes(dir / "victim", "precious\r\n");
  fs::create_symlink(dir / "victim", dir / "link");
  fs::create_symlink(dir / "gone", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  for (const char* name : {"link", "dangling"}) {
    writeLines(dir / name, {Cp932Text::fromUtf8("ours")});
    EXPECT_FALSE(fs::is_symlink(dir / name)) << name;
    EXPECT_EQ(readBytes(dir / name), "ours\r\n") << name;
  }
  EXPECT_EQ(readBytes(dir / "victim"), "precious\r\n");
  EXPECT_FALSE(fs::exists(dir / "gone"));
  for (const char* name : {"pipe", "folder"}) {
    EXPECT_EQ(failureOf([&] { LineWriter writer(dir / name); }), "Error") << name;
  }

  // The scratch file that replaces a target is not read through a link either.
  fs::create_symlink(dir / "victim", dir / "dum.tmp");
  writeBytes(dir / "ENTRY.LST", "old\r\n");
  EXPECT_EQ(
      failureOf([&] { replaceUnlessRewritten(dir / "dum.tmp", dir / "ENTRY.LST", "old\r\n"); }),
      "Error");
  EXPECT_EQ(readBytes(dir / "ENTRY.LST"), "old\r\n");
}

// ---------------------------------------------------------------------------------------------
// The mailbox lock.

TEST(MailboxLock, OneHolderAtATimeAndAWaitThatEnds) {
  using std::chrono::milliseconds;
  TempDir dir;
  std::optional<MailboxLock> first = MailboxLock::take(dir.path(), milliseconds(0));
  ASSERT_TRUE(first);
  EXPECT_TRUE(fs::is_regular_file(dir / "noctaris.lock"));
  EXPECT_FALSE(MailboxLock::take(dir.path(), milliseconds(50)));
  // Given back while another run waits: that run takes it.
  std::thread giver([&] {
    std::this_thread::sleep_for(milliseconds(100));
    first.reset();
  });
  EXPECT_TRUE(MailboxLock::take(dir.path(), milliseconds(3000)));
  giver.join();
  // A lock file removed by someone is made again.
  fs::remove(dir / "noctaris.lock");
  EXPECT_TRUE(MailboxLock::take(dir.path(), milliseconds(0)));
}

TEST(MailboxLock, LockFileThatIsNoPlainFileIsNamedAndNotFollowed) {
  TempDir dir;
  const fs::path lock = dir / "noctaris.lock";
  std::vector<std::function<void()>> makers = {
      [&] { fs::create_symlink(dir / "victim", lock); },
      [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
      [&] { fs::create_directory(lock); },
  };
  for (const auto& make : makers) {
    fs::remove(lock);
    make();
    std::string message;
    EXPECT_EQ(
        failureOf([&] { MailboxLock::take(dir.path(), std::chrono::milliseconds(0)); }, &message),
        "Error");
    EXPECT_NE(message.find("「" + lock.string() + "」"), std::string::npos) << message;
  }
  EXPECT_FALSE(fs::exists(dir / "victim"));
}

// ---------------------------------------------------------------------------------------------
// Paths and the parts of lines.

TEST(MailboxPaths, InboxPathAndMailFiles) {
  EXPECT_EQ(inboxPathOf("/home/u/Mail/"), "/home/u/Mail/Inbox.box/");
  EXPECT_EQ(inboxPathOf("False"), "FalseInbox.box/");
  struct Case {
    std::string entryBytes;
    std::optional<std::string> file;  // none: the mail name names no file
  } cases[] = {
      {"12345678:Subject", "/m/Inbox.box/12345678.ALM"},
      {"0000" + std::string(1, '\0') + "001,:nul", std::nullopt},
      {"../x/abc,:up", std::nullopt},
      {"1234567/", std::nullopt},
      {"12345678/x", "/m/Inbox.box/12345678.ALM"},
      {"1234", "/m/Inbox.box/1234.ALM"},
      {"", "/m/Inbox.box/.ALM"},
      {"12345678", "/m/Inbox.box/12345678.ALM"},
      {kA + kI + kU + kA + kI + kU + kA + kI + kU + ":x", "/m/Inbox.box/あいうあいうあい.ALM"},
      {"1234567" + kIbmRoman1 + "9", "/m/Inbox.box/1234567Ⅰ.ALM"},
  };
  for (const Case& c : cases) {
    const auto file = mailFileOf("/m/Inbox.box/", Cp932Text::fromBytes(c.entryBytes));
    EXPECT_EQ(file ? std::optional(file->string()) : std::nullopt, c.file) << c.entryBytes;
  }
}

TEST(MailboxPaths, TitleOfGivesTheTextAfterTheFirstColon) {
  struct Case {
    std::string entry;
    std::string title;
  } cases[] = {
      {"12345678:Subject", "Subject"},
      {"12345678:", ""},
      {":", ""},
      {"a:b:c", "b:c"},
      {"12345678::x", ":x"},
      {"no colon", "no colon"},
      {"", ""},
      {"12345678:" + kIbmRoman1 + kA, kIbmRoman1 + kA},
      {kA + ":" + kNecRoman1, kNecRoman1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(titleOf(Cp932Text::fromBytes(c.entry)).bytes(), c.title) << c.entry;
  }
}

// ---------------------------------------------------------------------------------------------
// The From text: the deciding From line and its continuation lines.

TEST(MailboxFromText, DecidingFromLineWithItsContinuationLines) {
  struct Case {
    const char* name;
    std::string mail;
    std::string from;
  } cases[] = {
      {"plain", "Subject: hi\r\nFrom: Taro <t@x.jp>\r\nTo: u@y.jp\r\n\r\nbody\r\n",
       " Taro <t@x.jp>"},
      {"no blank", "From:t@x.jp\r\n", "t@x.jp"},
      {"nothing after", "From:\r\nTo: u\r\n", ""},
      {"last line without terminator", "Subject: a\r\nFrom: t@x.jp", " t@x.jp"},
      {"folded", "From: \"Yamada Taro\"\r\n <t@x.jp>\r\nSubject: hi\r\n",
       " \"Yamada Taro\" <t@x.jp>"},
      {"tab continuation", "From: Taro\r\n\t<t@x.jp>\r\nTo: u\r\n", " Taro\t<t@x.jp>"},
      {"several continuations", "From: a,\r\n b,\r\n\t c\r\nTo: u\r\n", " a, b,\t c"},
      {"continuation ends at an empty line", "From: Taro\r\n\r\n <t@x.jp>\r\n", " Taro"},
      {"missing", "Subject: hi\r\nTo: u@y.jp\r\n\r\nbody\r\n", ""},
      {"empty file", "", ""},
      {"duplicated", "From: first@x.jp\r\nFrom: second@x.jp\r\n", " first@x.jp"},
      {"quoted in the body", "From: a@x.jp\r\n\r\n> From: b@x.jp\r\nFrom: c@x.jp\r\n", " a@x.jp"},
      {"body quote before the header line", "X-Original-From: c@x.jp\r\nFrom: a@x.jp\r\n",
       " a@x.jp"},
      {"only in the middle of a line", "Subject: x\r\nX-From: c@x.jp\r\n", "m: c@x.jp"},
      {"first of the containing lines", "X-From: c@x.jp\r\n> From: d@x.jp\r\n", "m: c@x.jp"},
      {"containing line with continuation", "Resent-From: a\r\n <b@x.jp>\r\n",
       "t-From: a <b@x.jp>"},
      {"containing line, continuation ends", "X-From: a\r\nTo: u\r\n <b@x.jp>\r\n", "m: a"},
      {"lower case", "from: t@x.jp\r\n", ""},
      {"lower case beside a containing line", "from: t@x.jp\r\nX-From: c@x.jp\r\n", "m: c@x.jp"},
      {"blank before", " From: t@x.jp\r\n", ": t@x.jp"},
      {"line feeds alone make one line", "Subject: a\nFrom: b\n", "ct: a\nFrom: b\n"},
      {"inside a double-byte character", kSmallE + "rom: evil@x.jp\r\n", ""},
      {"double-byte name", "From: " + kA + kIbmRoman1 + " <a@x.jp>\r\n",
       " " + kA + kIbmRoman1 + " <a@x.jp>"},
      {"double-byte continuation", "From: a\r\n " + kNecRoman1 + "\r\n", " a " + kNecRoman1},
  };
  TempDir dir;
  for (const Case& c : cases) {
    writeBytes(dir / "mail.ALM", c.mail);
    EXPECT_EQ(fromLinesOf(dir / "mail.ALM").fromText.bytes(), c.from) << c.name;
  }
}

// The header's From field: found in any letter case, with blanks before the colon, with its
// continuation lines, and only before the first empty line; none of its own when it is the
// From text's line or the header has none.
TEST(MailboxFromLines, FromFieldOfTheHeader) {
  const std::string huge(3 << 20, 'n');
  struct Case {
    const char* name;
    std::string mail;
    std::string fromText;
    std::optional<std::string> otherField;
  } cases[] = {
      {"the From line itself", "Subject: a\r\nFrom: Taro\r\n <t@x.jp>\r\n", " Taro <t@x.jp>",
       std::nullopt},
      {"lower case", "from: t@x.jp\r\n\r\nbody\r\n", "", " t@x.jp"},
      {"blanks before the colon", "From \t: t@x.jp\r\n", "", " t@x.jp"},
      {"folded", "FROM: Taro\r\n\t<t@x.jp>\r\nTo: u\r\n", "", " Taro\t<t@x.jp>"},
      {"besides a From line of the body", "FROM: a@x.jp\r\n\r\nFrom: b@x.jp\r\n", " b@x.jp",
       " a@x.jp"},
      {"besides a containing line", "from: a@x.jp\r\n From: c@x.jp\r\nX-From: d@x.jp\r\n",
       ": c@x.jp", " a@x.jp From: c@x.jp"},
      {"the first field", "from: a@x.jp\r\nFROM: b@x.jp\r\n", "", " a@x.jp"},
      {"only in the body", "Subject: a\r\n\r\nfrom: b@x.jp\r\n", "", std::nullopt},
      {"no field name", "Fromage: a@x.jp\r\nFrom x@y Mon\r\nFrom-: b\r\n", "", std::nullopt},
      {"a header line of megabytes", "from: " + huge + "\r\n <t@x.jp>\r\n", "",
       " " + huge + " <t@x.jp>"},
  };
  TempDir dir;
  const OpenFolder folder(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(dir / "mail.ALM", c.mail);
    for (const FromLines& from : {fromLinesOf(dir / "mail.ALM"), fromLinesOf(folder, "mail.ALM")}) {
      EXPECT_EQ(from.fromText.bytes(), c.fromText);
      EXPECT_EQ(from.otherField.has_value(), c.otherField.has_value());
      if (from.otherField && c.otherField) {
        EXPECT_EQ(from.otherField->bytes(), *c.otherField);
      }
    }
  }
}

// The same From text wherever the reads of the mail file happen to end, for a From line of
// megabytes too, and by the mail file's path or by its name in the open folder.
TEST(MailboxFromText, SameTextWhereverTheReadsEnd) {
  TempDir dir;
  const OpenFolder folder(dir.path());
  for (std::size_t before : {4093, 4094, 4095, 4096, 69629, 69630, 69631, 69632}) {
    for (std::size_t length : {1, 2, 3, 70000, 3 << 20}) {
      const std::string pad = "X-Pad: " + std::string(before - 9, 'p') + "\r\n";
      const std::string from = std::string(length, 'n') + " <a@x.jp>";
      writeBytes(dir / "mail.ALM", pad + "From:" + from + "\r\n\tmore\r\nTo: u\r\n");
      SCOPED_TRACE(std::to_string(before) + " bytes before a From line of " +
                   std::to_string(length));
      EXPECT_EQ(fromLinesOf(dir / "mail.ALM").fromText.bytes(), from + "\tmore");
      EXPECT_EQ(fromLinesOf(folder, "mail.ALM").fromText.bytes(), from + "\tmore");
    }
  }
}

TEST(MailboxFromText, MissingMailFileIsFileNotFound) {
  TempDir dir;
  EXPECT_EQ(failureOf([&] { fromLinesOf(dir / "missing.ALM"); }), "FileNotFound");
  EXPECT_EQ(failureOf([&] { fromLinesOf(dir / "missing" / "x.ALM"); }), "Error");
  EXPECT_EQ(failureOf([&] { fromLinesOf(OpenFolder(dir.path()), "missing.ALM"); }), "FileNotFound");
}

// Bytes this process has read so far (Linux).
std::optional<long long> bytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return std::nullopt;
}

TEST(MailboxFromText, StopsReadingOnceTheFromLineIsKnown) {
  if (!bytesRead()) GTEST_SKIP() << "no /proc/self/io";
  TempDir dir;
  const std::string attachment(8 << 20, 'x');
  writeBytes(dir / "mail.ALM",
             "Subject: a\r\nFrom: Taro\r\n <t@x.jp>\r\nTo: u@y.jp\r\n\r\n" + attachment);
  const long long before = *bytesRead();
  EXPECT_EQ(fromLinesOf(dir / "mail.ALM").fromText.bytes(), " Taro <t@x.jp>");
  EXPECT_LT(*bytesRead() - before, 1 << 20) << "fromLinesOf read on past the From line";
}

}  // namespace
}  // namespace noctaris
