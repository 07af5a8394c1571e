#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "common/error.h"
#include "files/late_lines.h"
#include "mailbox/cp932_text.h"
#include "mailbox/crlf_lines.h"
#include "support/cp932_samples.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

namespace fs = std::filesystem;
using test::failureOf;
using test::readBytes;
using test::TempDir;
using test::writeBytes;
using namespace test::cp932_samples;

std::vector<std::string> bytesOf(const std::vector<Cp932Text>& lines) {
  std::vector<std::string> out;
  for (const Cp932Text& line : lines) out.push_back(line.bytes());
  return out;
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
      {"\n", {""}},
      {"a\nb\n", {"a", "b"}},  // a line feed alone ends a line too
      {"a\n\r\nb", {"a", "", "b"}},
      {"\n\r", {"", ""}},
      {"a\r\n\n", {"a", ""}},
      {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
      {"\r\n\r\n\r\n", {"", "", ""}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    writeBytes(dir / "f.txt", c.bytes);
    EXPECT_EQ(bytesOf(readLines(dir / "f.txt")), c.lines) << ::testing::PrintToString(c.bytes);
    // Content already in memory reads the same, and so do the ranges of its lines.
    EXPECT_EQ(bytesOf(readLines(c.bytes, dir / "f.txt")), c.lines)
        << ::testing::PrintToString(c.bytes);
    // Each line keeps its own terminator, and only a last line may have none (unfinished).
    std::vector<std::string> ranged;
    std::string whole;
    const std::vector<LineRange> ranges = lineRanges(c.bytes);
    for (const LineRange& line : ranges) {
      ranged.push_back(c.bytes.substr(line.begin, line.end - line.begin));
      whole += c.bytes.substr(line.begin, line.next - line.begin);
      if (&line != &ranges.back()) {
        EXPECT_TRUE(line.whole()) << ::testing::PrintToString(c.bytes);
      }
    }
    EXPECT_EQ(ranged, c.lines) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(whole, c.bytes);
    const bool unfinished =
        !c.bytes.empty() && !c.bytes.ends_with('\r') && !c.bytes.ends_with('\n');
    EXPECT_EQ(!ranges.empty() && !ranges.back().whole(), unfinished)
        << ::testing::PrintToString(c.bytes);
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
      "\x81\x7F\x82\r\n" + kHalfwidthA + kA + "\r\n" + std::string("nul\0byte", 8) + "\r\n" +
      "\r\n" + "last";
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

  // Written back each with its own terminator, the file stays as it was, whatever its line ends:
  // a line after one without a terminator goes on a line of its own.
  const std::string mixed = "a\nb\rc\r\n\n\r\nlast";
  writeBytes(dir / "mixed.txt", mixed);
  LineReader reader(dir / "mixed.txt");
  LineWriter writer(dir / "back.txt");
  for (Cp932Text line; reader.next(line);) writer.write(line, reader.lineEnd());
  writer.write("next");
  writer.close();
  EXPECT_EQ(readBytes(dir / "back.txt"), mixed + "\r\nnext\r\n");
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

}  // namespace
}  // namespace noctaris
