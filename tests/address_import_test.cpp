// The import of a list of addresses from a CSV file in any of its encodings.
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "addresses/csv_import.h"
#include "addresses/patterns.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/text.h"
#include "support/address_rows.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

using test::allPatterns;
using test::allRows;
using test::insertRows;
using test::ScriptedPrompter;
using test::StoreTest;
using test::writeBytes;
using namespace std::literals;
using Row = test::AddressRow;
namespace fs = std::filesystem;

// A text in UTF-16 with its byte-order mark.
std::string utf16(std::u16string_view text, bool bigEndian) {
  // The mark comes first, then each 16-bit unit in the chosen byte order, so "a" gives "a\0"
  // little-endian and "\0a" big-endian. A lone surrogate passes through unchanged.
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// A list file imported over the rows of メール that hold taro@example.jp "Old" alone.
struct ImportCase {
  const char* label;
  std::string bytes;
  // Every row of メール after the import, in the order allRows gives, including the starting row
  // whether changed or not.
  std::vector<Row> rows;  // after the import
  std::vector<Row> patterns;
  // The counts the import must report, patterns included.
  std::size_t added, updated;
  // Each skipped line's number in the file and its reason.
  std::vector<std::pair<std::size_t, std::string_view>> skipped;
  // The encoding the import must report; CP932 unless a case says otherwise.
  ListEncoding encoding = ListEncoding::Cp932;
};

// Imports each case's list: the rows and patterns after it, its counts, the lines it skipped and
// why, and one message.
void expectImported(Store& store, const std::filesystem::path& file,
                    const std::vector<ImportCase>& cases) {
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.label);
    store.execute("DELETE FROM メール ;");
    store.execute("DELETE FROM パターン ;");
    insertRows(store, {{"taro@example.jp", "Old"}});
    writeBytes(file, c.bytes);
    ScriptedPrompter prompter;
    ImportResult result = importAddresses(store, prompter, file);
    EXPECT_EQ(allRows(store), c.rows);
    EXPECT_EQ(allPatterns(store), c.patterns);
    EXPECT_EQ(result.added, c.added);
    EXPECT_EQ(result.updated, c.updated);
    EXPECT_EQ(result.encoding, c.encoding);
    std::vector<std::pair<std::size_t, std::string_view>> skipped;
    // Notes with an empty reason describe lines that were read, such as a name holding a line
    // break, so only the others count as skipped.
    for (const ImportNote& s : result.notes) {
      if (!s.reason.empty()) skipped.emplace_back(s.line, s.reason);
    }
    EXPECT_EQ(skipped, c.skipped);
    EXPECT_EQ(result.skipped, c.skipped.size());
    // Every import reports in exactly one message, whether or not it skipped lines.
    EXPECT_EQ(prompter.messages.size(), 1u);
  }
}

TEST_F(StoreTest, ImportReadsTheListInItsEncoding) {
  expectImported(
      *store, dir / "list.csv",
      {
          {"CP932",
           "\x8e\x52\x93\x63,yamada@example.jp\r\nTaro,TARO@example.jp\r\n",
           {{"taro@example.jp", "Taro"}, {"yamada@example.jp", "山田"}},
           {},
           1,
           1,
           {}},
          {"CP932 half-width katakana that are UTF-8 bytes too",
           "\xD0\xB7,miki@example.jp\r\n",
           {{"taro@example.jp", "Old"}, {"miki@example.jp", "ﾐｷ"}},
           {},
           1,
           0,
           {}},
          {"UTF-8 with a byte-order mark",
           "\xEF\xBB\xBF山田,yamada@example.jp\r\n",
           {{"taro@example.jp", "Old"}, {"yamada@example.jp", "山田"}},
           {},
           1,
           0,
           {},
           ListEncoding::Utf8},
          {"UTF-8 without one, line feeds, no last line end",
           "山田,yamada@example.jp\n花子,hanako@example.jp",
           {{"taro@example.jp", "Old"},
            {"yamada@example.jp", "山田"},
            {"hanako@example.jp", "花子"}},
           {},
           2,
           0,
           {},
           ListEncoding::Utf8},
          {"UTF-16LE with a byte-order mark",
           utf16(u"山田,yamada@example.jp\r\n\xD800,lone@example.jp"sv, false),
           {{"taro@example.jp", "Old"}, {"yamada@example.jp", "山田"}},
           {},
           1,
           0,
           {{2, msg::kImportNotUtf16}},
           ListEncoding::Utf16Le},
          {"UTF-16BE with a byte-order mark",
           utf16(u"😀,yamada@example.jp\r\n"sv, true),
           {{"taro@example.jp", "Old"}, {"yamada@example.jp", "😀"}},
           {},
           1,
           0,
           {},
           ListEncoding::Utf16Be},
          {"a line that is no UTF-8 in a marked file",
           "\xEF\xBB\xBF\x8e\x52,yamada@example.jp\r\nHanako,hanako@example.jp\r\n",
           {{"taro@example.jp", "Old"}, {"hanako@example.jp", "Hanako"}},
           {},
           1,
           0,
           {{1, msg::kImportNotUtf8}},
           ListEncoding::Utf8},
          {"a line of CP932 in a file of UTF-8 is named, not the file read as CP932",
           "山田,yamada@example.jp\r\n\x8e\x52\x93\x63,cp@example.jp\r\n花子,hanako@example.jp\r\n",
           {{"taro@example.jp", "Old"},
            {"yamada@example.jp", "山田"},
            {"hanako@example.jp", "花子"}},
           {},
           2,
           0,
           {{2, msg::kImportNotUtf8}},
           ListEncoding::Utf8},
          {"a line of bytes that are no CP932 in a file of CP932",
           "\x8e\x52\x93\x63,yamada@example.jp\r\nA\x80\xFD,x@example.jp\r\n",
           {{"taro@example.jp", "Old"}, {"yamada@example.jp", "山田"}},
           {},
           1,
           0,
           {{2, msg::kImportNotCp932}}},
      });
}

// A file that is no text registers nothing and says why: a NUL or another control character, or
// more lines that are no text in its encoding than a few and 1 % of its lines. Up to that many
// such lines are skipped one by one.
TEST_F(StoreTest, ImportRefusesAFileThatIsNoText) {
  // Good lines come first; their three-byte UTF-8 characters make the file UTF-8. Bad lines
  // follow, starting with 0xFE 0xFD, which UTF-8 never uses.
  auto list = [](int good, int bad) {
    std::string bytes;
    for (int i = 0; i < good; ++i) bytes += "名前,u" + std::to_string(i) + "@example.jp\r\n";
    for (int i = 0; i < bad; ++i) bytes += "\xFE\xFD,x" + std::to_string(i) + "@example.jp\r\n";
    return bytes;
  };
  // A fixed seed gives the same 50,000 noise bytes on every run.
  std::mt19937 random(7);
  std::string noise(50'000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const fs::path file = dir / "list.csv";
  const std::string notText = msg::importNotText(file.string());
  // Eleven bad lines in 1000 exceed 1 %, so the file is refused and the message names the encoding
  // and the count. Ten in 1000 are exactly 1 % and are skipped one by one. Tabs, form feeds and a
  // final 0x1A count as text.
  const struct {
    const char* what;
    std::string bytes;
    std::string refusal;  // empty: imported
  } cases[] = {
      {"NUL in a field", std::string("Ha\0ko,hanako@example.jp\r\n", 24), notText},
      {"another control character", "Ha\x01ko,hanako@example.jp\r\n", notText},
      {"NUL in UTF-16", utf16(u"a\0b,nul@example.jp"sv, false), notText},
      {"random bytes", noise, notText},
      {"11 lines of 1000 that are no UTF-8", list(989, 11),
       msg::importUndecodable(file.string(), "UTF-8", 11)},
      {"10 lines of 1000", list(990, 10), ""},
      {"tabs, form feeds and an end mark are text", "Ta\tro,taro@example.jp\r\n\f\r\n\x1A", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only メール is reset to its one "Old" row, so a refusal can be checked as leaving it unchanged.
    store->execute("DELETE FROM メール ;");
    insertRows(*store, {{"old@example.jp", "Old"}});
    writeBytes(file, c.bytes);
    ScriptedPrompter prompter;
    try {
      importAddresses(*store, prompter, file);
      // A case that returns must be one with no refusal, and it must have added rows beyond the
      // "Old" one.
      EXPECT_EQ(c.refusal, "");
      EXPECT_GT(allRows(*store).size(), 1u);
    } catch (const Error& e) {
      // A refusal comes before anything is registered: the store keeps its one row and no message
      // is shown.
      EXPECT_EQ(e.text(), c.refusal);
      EXPECT_EQ(allRows(*store), (std::vector<Row>{{"old@example.jp", "Old"}}));
      EXPECT_TRUE(prompter.messages.empty());
    }
  }
}

// An empty name becomes a single blank and still updates the matching address. A third field marks
// the kind, trimmed of blanks, and it decides over "*". An address marked with "*" stays an
// address, while a pattern mark without "*" still gives an address.
TEST_F(StoreTest, ImportRegistersEachLineAsAddDoes) {
  // Too broad patterns are skipped, each with its reason, while a narrower one under a known
  // domain is kept. A line holding only an address gets a blank name. Blank lines are passed over
  // without a note. The apostrophe comes off a quoted field only. A header line fails for having
  // no "@".
  expectImported(
      *store, dir / "list.csv",
      {
          {"a pattern, and an empty name",
           "Example Co.,*@Example.co.jp\r\n,taro@example.jp\r\n",
           {{"taro@example.jp", " "}},
           {{"*@Example.co.jp", "Example Co."}},
           1,
           1,
           {}},
          {"marks: an address with \"*\" stays one; a pattern needs \"*\"",
           "Star,*@*,\x83\x41\x83\x68\x83\x8c\x83\x58\r\n"               // アドレス
           "Shop,*@shop.example, \x83\x70\x83\x5e\x81\x5b\x83\x93 \r\n"  // パターン
           "Plain,plain@example.jp,\x83\x70\x83\x5e\x81\x5b\x83\x93\r\n"
           "\"Yamada, Taro\",yamada@example.jp,\x83\x41\x83\x68\x83\x8c\x83\x58\r\n",
           {{"taro@example.jp", "Old"},
            {"*@*", "Star"},
            {"plain@example.jp", "Plain"},
            {"yamada@example.jp", "Yamada, Taro"}},
           {{"*@shop.example", "Shop"}},
           4,
           0,
           {}},
          {"patterns that are too broad, in every spelling",
           "All,*@*\r\nStars,**\r\nMarked,*@**,\x83\x70\x83\x5e\x81\x5b\x83\x93\r\n"
           "Jp,*@*.jp\r\nall,*@*.\r\nFull,*@\x81\x96.example\r\nOpen,*@*example.co.jp\r\n"
           "Sub,*@*.example.co.jp\r\n",
           {{"taro@example.jp", "Old"}},
           {{"*@*.example.co.jp", "Sub"}},
           1,
           0,
           {{1, msg::kImportEverySender},
            {2, msg::kImportNoAt},
            {3, msg::kImportEverySender},
            {4, msg::kImportPublicSuffix},
            {5, msg::kImportEverySender},
            {6, msg::kImportPublicSuffix},
            {7, msg::kImportOpenDomain}}},
          {"the address alone, blanks around an address, empty lines",
           "yamada@example.jp\r\n\r\nName, spaced@example.jp \r\n\n",
           {{"taro@example.jp", "Old"}, {"yamada@example.jp", " "}, {"spaced@example.jp", "Name"}},
           {},
           2,
           0,
           {}},
          {"an unquoted name with commas and quotes",
           "Yamada, Taro \"T\",yamada@example.jp\r\n",
           {{"taro@example.jp", "Old"}, {"yamada@example.jp", "Yamada, Taro \"T\""}},
           {},
           1,
           0,
           {}},
          {"the apostrophe comes off a quoted field only",
           "\"'=1\",a@example.jp\r\n'=2,b@example.jp\r\n",
           {{"taro@example.jp", "Old"}, {"a@example.jp", "=1"}, {"b@example.jp", "'=2"}},
           {},
           2,
           0,
           {}},
          {"no at sign",
           "Name,Address\r\nTaro,taro.example.jp\r\n,\r\n",
           {{"taro@example.jp", "Old"}},
           {},
           0,
           0,
           {{1, msg::kImportNoAt}, {2, msg::kImportNoAt}, {3, msg::kImportNoAt}}},
      });
}

TEST_F(StoreTest, ImportSkipsOnlyTheLinesItCannotRead) {
  expectImported(
      *store, dir / "list.csv",
      {
          {"an unclosed quote gives up its line alone",
           "\"Yamada,yamada@example.jp\r\nHanako,hanako@example.jp\r\n",
           {{"taro@example.jp", "Old"}, {"hanako@example.jp", "Hanako"}},
           {},
           1,
           0,
           {{1, msg::kImportUnclosedQuote}}},
          {"a stray quote that a later line closes swallows none of the lines between",
           "Taro,taro@b.jp\r\n\"Hanako,hanako@b.jp\r\nJiro,jiro@b.jp\r\nSabu,sabu@b.jp\r\n"
           "\"Shiro\",shiro@b.jp\r\n",
           {{"taro@example.jp", "Old"},
            {"taro@b.jp", "Taro"},
            {"jiro@b.jp", "Jiro"},
            {"sabu@b.jp", "Sabu"},
            {"shiro@b.jp", "Shiro"}},
           {},
           4,
           0,
           {{2, msg::kImportUnclosedQuote}}},
          {"a quote that runs on into an address",
           "\"Hanako,hanako@b.jp\r\nJiro,\"jiro@b.jp\r\nx\",y@b.jp\r\n",
           {{"taro@example.jp", "Old"}, {"y@b.jp", "x\""}},
           {},
           1,
           0,
           {{1, msg::kImportUnclosedQuote}, {2, msg::kImportUnclosedQuote}}},
          {"text after a closing quote, quoted fields beyond two",
           "\"Yamada\" "
           "T,yamada@example.jp\r\n\"a\",\"b\",c@example.jp\r\nHanako,hanako@example.jp\r\n",
           {{"taro@example.jp", "Old"}, {"hanako@example.jp", "Hanako"}},
           {},
           1,
           0,
           {{1, msg::kImportAfterQuote}, {2, msg::kImportFieldCount}}},
          {"lines are counted inside a quoted field",
           "\"a\r\nb\",ab@example.jp\r\nnone\r\n",
           {{"taro@example.jp", "Old"}, {"ab@example.jp", "a\r\nb"}},
           {},
           1,
           0,
           {{3, msg::kImportNoAt}}},
          {"a line beyond the longest record, quoted or not",
           std::string(kLongestRecord + 1, 'a') + "\r\n\"" + std::string(kLongestRecord, 'b') +
               ",\"\r\nHanako,hanako@example.jp\r\n",
           {{"taro@example.jp", "Old"}, {"hanako@example.jp", "Hanako"}},
           {},
           1,
           0,
           {{1, msg::kImportTooLong}, {2, msg::kImportTooLong}}},
      });
}

// Without a byte-order mark a file is CP932, as the export writes it, unless it is UTF-8 that
// CP932 would not give: a character of three bytes or more, or bytes that are no CP932.
TEST(ListEncodingTest, DetectsTheEncodingOfAList) {
  // Per its comment, the next character falls across two blocks of reading. Detection must judge a
  // character split between reads, and one cut off at the end.
  const std::string longRun(64 * 1024 - 1, 'a');  // a character across two blocks
  // Without a mark, empty and ASCII files are CP932. Two-byte UTF-8 that CP932 also reads stays
  // CP932. A three-byte character, or bytes CP932 cannot read, makes the file UTF-8. A marked file
  // takes its mark's encoding.
  const struct {
    std::string bytes;
    ListEncoding expected;
  } cases[] = {
      {"", ListEncoding::Cp932},
      {"Taro,taro@example.jp\r\n", ListEncoding::Cp932},
      {"\x8e\x52\x93\x63,y@example.jp\r\n", ListEncoding::Cp932},  // 山田, no UTF-8
      {"\xD0\xB7,m@example.jp\r\n", ListEncoding::Cp932},          // ﾐｷ, or "з" in UTF-8
      {"\xC3\xA9,e@example.jp\r\n", ListEncoding::Cp932},          // ﾃｩ, or "é" in UTF-8
      {"山田,y@example.jp\r\n", ListEncoding::Utf8},               // CP932 too: 蛻ｱ…
      {"\xC3\x9F,s@example.jp\r\n", ListEncoding::Utf8},           // ß: 0x9F 0x2C is no CP932
      {"\xEF\xBB\xBF"
       "a",
       ListEncoding::Utf8},
      {"\xFF\xFE"
       "a\0",
       ListEncoding::Utf16Le},
      {"\xFE\xFF\0a", ListEncoding::Utf16Be},
      {longRun + "山", ListEncoding::Utf8},
      {longRun + "\xE5\xB1", ListEncoding::Cp932},  // cut off at the end: no UTF-8
      {longRun + "\x81", ListEncoding::Cp932},
  };
  for (const auto& c : cases) {
    // For long inputs only the last eight bytes are printed, as that is where the cases differ.
    SCOPED_TRACE(
        ::testing::PrintToString(c.bytes.substr(c.bytes.size() > 40 ? c.bytes.size() - 8 : 0)));
    std::string_view rest = c.bytes;
    // The callback copies at most size bytes of what is left and returns how many; returning 0
    // ends the input.
    const ListEncoding found = detectListEncoding([&](char* data, std::size_t size) {
      const std::size_t n = std::min(size, rest.size());
      std::copy_n(rest.data(), n, data);
      rest.remove_prefix(n);
      return n;
    });
    EXPECT_EQ(found, c.expected);
  }
}

TEST_F(StoreTest, ImportTellsWhyEachSkippedLineWasSkipped) {
  writeBytes(
      dir / "list.csv",
      "Taro,taro@example.jp\r\nHanako\r\n\"Jiro,jiro@example.jp\r\n\"a\r\nb\",ab@example.jp\r\n");
  ScriptedPrompter prompter;
  importAddresses(*store, prompter, dir / "list.csv");
  EXPECT_EQ(prompter.messages,
            std::vector<std::string>{"アドレスをインポートしました (CP932 として読みました): 追加 "
                                     "2 件、更新 0 件、スキップ 2 件。\n"
                                     "2 行目: 「@」がありません\n"
                                     "3 行目: 読み取れない行です (引用符「\"」が閉じていません)\n"
                                     "4〜5 行目: 改行を含む名前の 1 件として登録しました"});

  // Past the first lines the report counts the rest, and the encoding given is used.
  std::string many;
  // 250 lines without "@", then one address. Per the detection cases these bytes alone would read
  // as CP932, so passing Utf8 shows that the given encoding is used.
  for (int i = 0; i < 250; ++i) many += "\xC3\xA9\r\n";
  many += "\xC3\xA9,e@example.jp\r\n";
  writeBytes(dir / "many.csv", many);
  prompter.messages.clear();
  ImportResult result = importAddresses(*store, prompter, dir / "many.csv", ListEncoding::Utf8);
  EXPECT_EQ(result.skipped, 250u);
  // Notes stop at kNotesShown and keep the earliest, as the last one kept is on line kNotesShown.
  // The report then counts the remaining 150 in a single line.
  EXPECT_EQ(result.notes.size(), kNotesShown);
  EXPECT_EQ(result.notes.back().line, kNotesShown);
  EXPECT_EQ(allRows(*store).back(), (Row{"e@example.jp", "é"}));
  const std::string& report = prompter.messages.at(0);
  EXPECT_TRUE(
      report.starts_with("アドレスをインポートしました (UTF-8 として読みました): 追加 1 件、更新 0 "
                         "件、スキップ 250 件。\n"
                         "1 行目: 「@」がありません\n"))
      << report;
  EXPECT_TRUE(report.ends_with(
      "\n100 行目: 「@」がありません\nほか 150 件 (最初の 100 件だけを示しました)"))
      << report;
}

TEST_F(StoreTest, ImportOfAFileThatCannotBeReadChangesNothing) {
  insertRows(*store, {{"taro@example.jp", "Taro"}});
  std::filesystem::create_directory(dir / "folder.csv");
  // A missing file and a folder both fail to open. Each error names the path, no message is shown,
  // and the stored row stays.
  for (const std::filesystem::path& file : {dir / "missing.csv", dir / "folder.csv"}) {
    ScriptedPrompter prompter;
    try {
      importAddresses(*store, prompter, file);
      ADD_FAILURE() << "no error for " << file;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
    EXPECT_TRUE(prompter.messages.empty());
  }
  EXPECT_EQ(allRows(*store), (std::vector<Row>{{"taro@example.jp", "Taro"}}));
}

// A list that another program keeps writing is read as it was when the import opened it: the
// lines written after that are not read (they would otherwise be read for as long as they come).
TEST_F(StoreTest, ImportReadsAGrowingFileUpToTheSizeItHadWhenOpened) {
  const fs::path file = dir / "growing.csv";
  std::string list;
  for (int i = 0; i < 50000; ++i) {
    list += "User" + std::to_string(i) + ",user" + std::to_string(i) + "@example.jp\r\n";
  }
  writeBytes(file, list);
  // The watch fires when any process opens the file. It is added after the file is written, so the
  // writer waits for the import's open.
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, file.c_str(), IN_OPEN), 0);
  // Once the import has opened the file, lines that are no address are appended to it.
  std::thread writer([&] {
    alignas(inotify_event) char event[sizeof(inotify_event) + 256];
    // Blocks until that open; if the read fails, the writer returns without appending anything.
    if (::read(watch, event, sizeof event) <= 0) return;
    // Appends a line with no "@" and 8 MiB of line feeds. Reading any of it would show up as a
    // skipped line.
    std::ofstream(file, std::ios::binary | std::ios::app) << "no address\r\n"
                                                          << std::string(8 * 1024 * 1024, '\n');
  });
  ScriptedPrompter prompter;
  const ImportResult result = importAddresses(*store, prompter, file, ListEncoding::Utf8);
  // Joined before the checks, so the file has grown by the time its size is compared.
  writer.join();
  ::close(watch);
  // All 50,000 lines are added and none skipped, although the file is now longer.
  EXPECT_EQ(result.added, 50000u);
  EXPECT_EQ(result.skipped, 0u);
  EXPECT_GT(fs::file_size(file), list.size());
}

}  // namespace
}  // namespace noctaris
