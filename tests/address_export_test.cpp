// The export of the list to a CSV file, and reading it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "addresses/address_list.h"
#include "addresses/csv_import.h"
#include "addresses/patterns.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/text.h"
#include "files/seams.h"
#include "mailbox/cp932_text.h"
#include "support/address_rows.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

using test::allPatterns;
using test::allRows;
using test::filesIn;
using test::insertRows;
using test::readBytes;
using test::ScriptedPrompter;
using test::StoreTest;
using test::writeBytes;
using namespace std::literals;
using Row = test::AddressRow;

// The cases fix the rule: ".csv" is added unless the chosen text already contains a lowercase
// ".csv" anywhere, even inside a folder name or before another suffix. The check is
// case-sensitive, so ".CSV" still gets ".csv" appended.
TEST(CsvPath, AppendsCsvUnlessTheNameContainsIt) {
  struct Case {
    const char* chosen;
    const char* expected;
  } cases[] = {
      {"/tmp/addresses", "/tmp/addresses.csv"},
      {"/tmp/addresses.csv", "/tmp/addresses.csv"},
      {"/tmp/addresses.CSV", "/tmp/addresses.CSV.csv"},
      {"/tmp/addresses.csv.bak", "/tmp/addresses.csv.bak"},
      {"/tmp/a.csvx/list", "/tmp/a.csvx/list"},
      {"アドレス", "アドレス.csv"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(csvPathOf(c.chosen), std::filesystem::path(c.expected)) << c.chosen;
  }
  // An empty choice, such as a cancelled dialog gives, yields no path; the export then returns
  // nullopt without writing or saying anything.
  EXPECT_EQ(csvPathOf(""), std::nullopt);
}

// The export goes to a folder of its own, apart from the store's files.
class ExportTest : public StoreTest {
 protected:
  // The member out is initialised from the base's dir before this body runs, so the folder exists
  // when each test starts. The tests then expect filesIn(out) to list only the export's own file,
  // so no temporary file may remain.
  ExportTest() { std::filesystem::create_directory(out); }
  std::filesystem::path out = dir / "out";
};

TEST_F(ExportTest, ExportWritesOneCp932LinePerAddress) {
  // Each row exercises one rule of the writer. A null name and a blank name both become a single
  // blank, while an empty name stays empty. A text starting with =, +, - or @ gets a leading
  // apostrophe and quotes. A comma, quote or line break makes the field quoted, with quotes
  // doubled. A leading apostrophe gains another.
  insertRows(*store, {
                         {"null@example.jp", std::nullopt},
                         {"blank@example.jp", " "},
                         {"empty@example.jp", ""},
                         {"taro@example.jp", "山田太郎"},
                         {"comma@example.jp", "Yamada, Taro"},
                         {"quote@example.jp", "Taro \"T\" Yamada"},
                         {"formula@example.jp", "=HYPERLINK(\"x\")"},
                         {"plus@example.jp", "+81"},
                         {"minus@example.jp", "-1"},
                         {"@example.jp", "@home"},
                         {"line@example.jp", "a\r\nb"},
                         {"o'brien@example.ie", "O'Brien"},
                         {"apostrophe@example.jp", "'=1"},
                         {"*@*", std::nullopt},  // harvested: an address, not a pattern
                     });
  // Patterns follow the addresses in the file. A harvested address holding "*" and a pattern each
  // carry a third field naming their kind, so an import can tell them apart.
  registerEntry(*store, "*@example.co.jp", "Example Co.");
  ScriptedPrompter prompter;
  auto written = exportAddresses(*store, prompter, (out / "list").string());
  ASSERT_EQ(written, out / "list.csv");
  // Name comes before address, every record including the last ends in CR LF, and no header line
  // is written.
  EXPECT_EQ(readBytes(out / "list.csv"),
            " ,null@example.jp\r\n"
            " ,blank@example.jp\r\n"
            ",empty@example.jp\r\n"
            "\x8e\x52\x93\x63\x91\xbe\x98\x59,taro@example.jp\r\n"
            "\"Yamada, Taro\",comma@example.jp\r\n"
            "\"Taro \"\"T\"\" Yamada\",quote@example.jp\r\n"
            "\"'=HYPERLINK(\"\"x\"\")\",formula@example.jp\r\n"
            "\"'+81\",plus@example.jp\r\n"
            "\"'-1\",minus@example.jp\r\n"
            "\"'@home\",\"'@example.jp\"\r\n"
            "\"a\r\nb\",line@example.jp\r\n"
            "O'Brien,o'brien@example.ie\r\n"
            "\"''=1\",apostrophe@example.jp\r\n"
            " ,*@*,\x83\x41\x83\x68\x83\x8c\x83\x58\r\n"                          // アドレス
            "Example Co.,*@example.co.jp,\x83\x70\x83\x5e\x81\x5b\x83\x93\r\n");  // パターン
  EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string(msg::kExported)});
  EXPECT_EQ(filesIn(out), (std::vector<std::string>{"list.csv"}));
}

// The records of an RFC 4180 file: fields apart at commas, records ending in CR LF, a quoted
// field holding commas, line breaks and doubled quotes. Anything else fails the test.
std::vector<std::vector<std::string>> readCsv(std::string_view bytes) {
  // Records are appended as they are met, so on a failure the records read so far are returned
  // along with the reported failure.
  std::vector<std::vector<std::string>> records;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::vector<std::string>& record = records.emplace_back();
    // Each pass reads one field, and the loop goes on only while a comma follows the field just
    // read.
    do {
      std::string& field = record.emplace_back();
      if (i < bytes.size() && bytes[i] == '"') {
        // For the input "a""b" the field collects a, skips the first quote of the doubled pair and
        // keeps the second, adds b, and stops at the last quote, giving a"b.
        for (++i; bytes.substr(i, 1) != "\"" || bytes.substr(i, 2) == "\"\""; ++i) {
          if (i >= bytes.size()) {
            ADD_FAILURE() << "unclosed quote in record " << records.size();
            return records;
          }
          if (bytes[i] == '"') ++i;
          field += bytes[i];
        }
        ++i;  // the closing quote
      } else {
        // An unquoted field ends at a comma, quote, CR, LF or the end. A quote or bare line break
        // left at i then fails the CR LF check below, since neither may appear unquoted.
        std::size_t end = std::min(bytes.find_first_of(",\"\r\n", i), bytes.size());
        field = bytes.substr(i, end - i);
        i = end;
      }
    } while (i < bytes.size() && bytes[i] == ',' && ++i);
    // Every record, the last included, must end in CR LF. An empty input yields no records.
    if (bytes.substr(i, 2) != "\r\n") {
      ADD_FAILURE() << "record " << records.size() << " does not end in CR LF";
      return records;
    }
    i += 2;
  }
  return records;
}

TEST_F(ExportTest, EveryFieldReadsBackAsWritten) {
  // Bytes that CP932 cannot decode still come back as text that converts to the same bytes, so
  // this name checks that such bytes survive the export exactly.
  const std::string undecodable = Cp932Text::fromBytes("\xEE\xEE\xBF").utf8();  // 0xEE, 錞
  // Each private-use character here stands, per its comment, for one raw byte. After conversion,
  // the name therefore holds a quote, line break, comma or "=" that the writer must still quote or
  // prefix.
  const std::vector<Row> rows = {
      {"quote@example.jp", "\uF7A2"},           // 0x22, a quote
      {"lf@example.jp", "a\uF78Ab"},            // 0x0A, a line feed
      {"cr@example.jp", "\uF78D"},              // 0x0D, a carriage return
      {"comma@example.jp", "a\uF7ACb"},         // 0x2C, a comma
      {"formula@example.jp", "\uF7BDcmd"},      // 0x3D, "="
      {"joined@example.jp", "\uF801@"},         // 0x81 and "@" read back as "　"
      {"emoji\U0001F600@example.jp", "Emoji"},  // no such character in CP932
      {"r@example.jp", "\u00e9t\u00e9"},        // nor é
      {"pair@example.jp", undecodable},         // read back exactly
      {"lead@example.jp", Cp932Text::fromBytes("\x81\"").utf8()},
      {"taro@example.jp", "山田"},
  };
  insertRows(*store, rows);
  ScriptedPrompter prompter;
  exportAddresses(*store, prompter, (out / "list.csv").string());

  const std::string file = readBytes(out / "list.csv");
  const std::vector<std::vector<std::string>> records = readCsv(file);
  ASSERT_EQ(records.size(), rows.size()) << ::testing::PrintToString(file);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::string texts[] = {*rows[r].second, rows[r].first};
    ASSERT_EQ(records[r].size(), 2u) << texts[1];
    for (int f = 0; f < 2; ++f) {
      // The expected field is the CP932 bytes of the text, prefixed with an apostrophe when the
      // first byte is =, +, - or @. The check uses the converted bytes, so a raw byte that becomes
      // "=" must be prefixed too.
      std::string written = Cp932Text::fromUtf8(texts[f]).bytes();
      if (std::string_view("=+-@").find(written[0]) != std::string_view::npos)
        written.insert(0, "'");
      EXPECT_EQ(records[r][f], written) << texts[f];
    }
  }
  // Record 8 is the pair row; its name decodes back to the very text that was stored.
  EXPECT_EQ(Cp932Text::fromBytes(records[8][0]).utf8(), undecodable);
  // The message carries a count of eight and the five names whose raw bytes became a quote, line
  // feed, carriage return, comma or "=" in the file.
  EXPECT_EQ(prompter.messages, std::vector<std::string>{msg::exportedInexactly(
                                   8, {"\uF7A2", "a\uF78Ab", "\uF78D", "a\uF7ACb", "\uF7BDcmd"})});
}

// Nothing of the older, longer content survives. An empty store writes a zero-byte file with no
// header and still reports success.
TEST_F(ExportTest, ExportReplacesAFileWholeAndWritesAnEmptyList) {
  writeBytes(out / "old.csv", "a much longer old content that must vanish entirely\r\n");
  ScriptedPrompter prompter;
  EXPECT_EQ(exportAddresses(*store, prompter, (out / "old.csv").string()), out / "old.csv");
  EXPECT_EQ(readBytes(out / "old.csv"), "");
  EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string(msg::kExported)});

  // A cancelled dialog writes nothing and says nothing.
  prompter.messages.clear();
  EXPECT_EQ(exportAddresses(*store, prompter, ""), std::nullopt);
  EXPECT_TRUE(prompter.messages.empty());
}

// The message names the file, its cause what the system said: a missing folder, a folder in the
// file's place, a full disk.
TEST_F(ExportTest, ExportThatCannotWriteNamesTheFileAndItsCause) {
  insertRows(*store, {{"taro@example.jp", "Taro"}});
  std::filesystem::create_directory(out / "folder.csv");
  const std::string missing = (out / "missing" / "list.csv").string();
  const std::string folder = (out / "folder.csv").string();
  // The full disk comes from the seam hook below, which throws ENOSPC when the export reaches its
  // write step for this target.
  const std::string full = (out / "full.csv").string();
  const struct {
    std::string target;
    std::string_view cause;
  } cases[] = {
      {missing, msg::systemReason(ENOENT)},
      {folder, msg::kIsFolder},
      {full, msg::systemReason(ENOSPC)},
  };
  // The guard clears the global hook when the test ends, even after a failed ASSERT returns early,
  // so the hook cannot reach later tests.
  struct SeamGuard {
    ~SeamGuard() { seams::beforeFileStep = nullptr; }
  } guard;
  for (const auto& c : cases) {
    ScriptedPrompter prompter;
    // The hook is set anew for each case and throws only for the full target at the write step.
    // The other two cases fail through the real file system.
    seams::beforeFileStep = [&](std::string_view step) {
      if (c.target == full && step == "write") {
        throw Error::ofSystem(msg::fileFailure(full, msg::kCannotWrite, c.cause), ENOSPC);
      }
    };
    try {
      exportAddresses(*store, prompter, c.target);
      ADD_FAILURE() << "no error for " << c.target;
    } catch (const Error& e) {
      // The text names the target; the system's reason goes into the separate cause.
      EXPECT_EQ(e.text(), "ファイル「" + c.target + "」に書き込めません。");
      EXPECT_NE(e.cause().find(c.cause), std::string::npos) << e.cause();
    }
    EXPECT_TRUE(prompter.messages.empty());
  }
  EXPECT_TRUE(std::filesystem::is_directory(out / "folder.csv"));
  EXPECT_TRUE(std::filesystem::is_empty(out / "folder.csv"));
  // Only the untouched folder is left, so no failed attempt leaves a partial or temporary file.
  EXPECT_EQ(filesIn(out), (std::vector<std::string>{"folder.csv"}));
}

// A link at the chosen name, as another user can plant one in a shared folder such as /tmp, is
// never written through: it is refused, naming it, and one planted while the export writes is
// replaced by the rename.
TEST_F(ExportTest, ExportNeverWritesThroughALink) {
  insertRows(*store, {{"taro@example.jp", "Taro"}});
  writeBytes(out / "victim", "mine\n");
  // One link points to an existing file and the other dangles; the export must refuse both rather
  // than follow them.
  std::filesystem::create_symlink(out / "victim", out / "link.csv");
  std::filesystem::create_symlink(out / "new-victim", out / "dangling.csv");
  for (const char* name : {"link.csv", "dangling.csv"}) {
    ScriptedPrompter prompter;
    const std::string target = (out / name).string();
    try {
      exportAddresses(*store, prompter, target);
      ADD_FAILURE() << "no error for " << name;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()),
                msg::fileFailure(target, msg::kCannotWrite, msg::kLinkNotFollowed));
    }
    EXPECT_TRUE(prompter.messages.empty());
  }
  EXPECT_EQ(readBytes(out / "victim"), "mine\n");
  EXPECT_EQ(filesIn(out), (std::vector<std::string>{"dangling.csv", "link.csv", "victim"}));

  // The hook runs just before the rename that puts the finished file at the chosen name. A link
  // planted there slips past the earlier check, so the rename itself must replace it rather than
  // write through it.
  seams::beforeReplaceRename = [&] {
    std::filesystem::create_symlink(out / "victim", out / "late.csv");
  };
  ScriptedPrompter prompter;
  exportAddresses(*store, prompter, (out / "late.csv").string());
  seams::beforeReplaceRename = nullptr;
  EXPECT_FALSE(std::filesystem::is_symlink(out / "late.csv"));
  // The chosen name now holds the export as a regular file, and the victim keeps its content.
  EXPECT_EQ(readBytes(out / "late.csv"), "Taro,taro@example.jp\r\n");
  EXPECT_EQ(readBytes(out / "victim"), "mine\n");
}

TEST_F(ExportTest, ExportThenImportGivesBackTheSameList) {
  // Each row needs the import to undo one step of the export: quoting, doubled quotes, an
  // apostrophe added before =, +, -, @ or another apostrophe, an embedded line break, or a blank
  // name. It must also keep a "*" address that the kind field stops from becoming a pattern.
  const std::vector<Row> rows = {
      {"taro@example.jp", "山田 太郎"},
      {"comma@example.jp", "Yamada, Taro"},
      {"quote@example.jp", "Taro \"T\" Yamada"},
      {"formula@example.jp", "=HYPERLINK(\"x\")"},
      {"plus@example.jp", "+81"},
      {"-minus@example.jp", "-1"},
      {"@example.jp", "@home"},
      {"apostrophe@example.jp", "'=1"},
      {"apostrophes@example.jp", "''@x, y"},
      {"tis@example.jp", "'Tis"},
      {"line@example.jp", "a\r\nb"},
      {"blank@example.jp", " "},
      {"o'brien@example.ie", "O'Brien, \"Dan\""},
      {"*@*", " "},  // as the harvest registers a From line "*@*": it stays an address
      {"*@example.jp", "ﾐｷ"},
  };
  const std::vector<Row> patterns = {{"*@example.co.jp", "株式会社 例"},
                                     {"news-*@shop.example", "=news"}};
  insertRows(*store, rows);
  for (const auto& [pattern, name] : patterns) registerEntry(*store, pattern, *name);
  ScriptedPrompter prompter;
  exportAddresses(*store, prompter, (out / "list.csv").string());

  auto empty = Store::open(out / "empty.mdb");
  ImportResult result = importAddresses(*empty, prompter, out / "list.csv");
  EXPECT_EQ(allRows(*empty), rows);
  EXPECT_EQ(allPatterns(*empty), patterns);
  // The 15 rows plus 2 patterns make the 17 added that the message reports.
  EXPECT_EQ(result.added, rows.size() + patterns.size());
  EXPECT_EQ(result.updated, 0u);
  EXPECT_EQ(result.skipped, 0u);
  EXPECT_EQ(prompter.messages.back(),
            "アドレスをインポートしました (CP932 として読みました): 追加 17 件、更新 0 "
            "件、スキップ 0 件。\n"
            "11〜12 行目: 改行を含む名前の 1 件として登録しました");
}

// The export streams the rows into the file: a store that fails on the way reports its own
// failure, and no file is left.
TEST_F(ExportTest, ExportOfAFailingStoreWritesNoFile) {
  ScriptedPrompter prompter;
  // Without this table the store fails once the export asks it for rows.
  store->execute("DROP TABLE メール ;");
  try {
    exportAddresses(*store, prompter, (out / "list.csv").string());
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    // The error is the store's own, so it does not name the target as a write failure would.
    EXPECT_EQ(std::string(e.what()).find("list.csv"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(prompter.messages.empty());
  EXPECT_TRUE(filesIn(out).empty());
}

}  // namespace
}  // namespace noctaris
