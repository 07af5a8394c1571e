#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "addresses/address_list.h"
#include "addresses/sender.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/text.h"
#include "mailbox/ansi_text.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

using test::readBytes;
using test::ScriptedPrompter;
using test::StoreTest;
using test::writeBytes;

// One row of メール: the address and the display name (none for Null).
using Row = std::pair<std::string, std::optional<std::string>>;

std::vector<Row> allRows(Store& store) {
  std::vector<Row> rows;
  for (ResultSet r = store.query("SELECT メール,予備１ FROM メール ORDER BY rowid ;"); !r.eof();
       r.next()) {
    rows.emplace_back(r.text(0), r.value(1));
  }
  return rows;
}

void insertRows(Store& store, const std::vector<Row>& rows) {
  for (const auto& [address, name] : rows) {
    store.execute("INSERT INTO メール (メール,予備１) VALUES (?,?) ;",
                  {address, name ? Param(*name) : Param()});
  }
}

// Names of the files in a folder, to see that no temporary file is left behind.
std::vector<std::string> filesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Addchk, TakesTheRunAroundTheLastAtSign) {
  struct Case {
    const char* fromText;
    const char* expected;
  } cases[] = {
      {" 山田 太郎 <taro@example.jp>", "taro@example.jp"},
      {" taro@example.jp", "taro@example.jp"},
      {"taro@example.jp", "taro@example.jp"},
      {" \"Taro@Home\" <taro@example.jp>", "taro@example.jp"},
      {" <taro@example.jp> (sent by relay@example.net)", "relay@example.net"},
      {" <taro@example.jp> (relay@example.net)", "relay@example.net"},
      {" taro@example.jp@evil.example", "taro@example.jp@evil.example"},
      {" @example.jp", "@example.jp"},
      {"<@example.jp>", "@example.jp"},
      {" taro@", "taro@"},
      {"\"taro@\" x", "taro@"},
      // Tab, comma, semicolon and the full-width blank are no delimiters.
      {" x\ttaro@example.jp,", "x\ttaro@example.jp,"},
      {";taro@example.jp;", ";taro@example.jp;"},
      {"山田　taro@例え.jp", "山田　taro@例え.jp"},
      {"[taro@example.jp]", "[taro@example.jp]"},
      // ァ is 0x83 0x40 in CP932: its second byte is that of the at sign.
      {" taro@example.jp ァ", "taro@example.jp"},
      {" 山田 太郎", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toUtf8(addchk(toU32(c.fromText))), c.expected) << "From text: " << c.fromText;
    // The same from the text as read from a mail file, and as made from UTF-8.
    const AnsiText made = AnsiText::fromUtf8(c.fromText);
    EXPECT_EQ(addchkUtf8(AnsiText::fromBytes(made.bytes())), c.expected) << c.fromText;
    EXPECT_EQ(addchkUtf8(made), c.expected) << c.fromText;
  }
}

TEST_F(StoreTest, MailaddTellsUnregisteredAddresses) {
  insertRows(*store, {{"Taro@Example.JP", " "}, {"o'brien@example.ie", "Dan"}});
  EXPECT_FALSE(mailadd(*store, "Taro@Example.JP"));
  EXPECT_FALSE(mailadd(*store, "taro@example.jp"));
  EXPECT_FALSE(mailadd(*store, "o'brien@example.ie"));
  EXPECT_TRUE(mailadd(*store, "hanako@example.jp"));
  EXPECT_TRUE(mailadd(*store, "taro@example"));

  // During a harvest an address that also stands in the work list counts as unregistered.
  store->execute("INSERT INTO リストアップ (メール) VALUES (?) ;", {"TARO@example.jp"});
  EXPECT_TRUE(mailadd(*store, "Taro@Example.JP"));
  EXPECT_FALSE(mailadd(*store, "o'brien@example.ie"));
}

TEST_F(StoreTest, MailregRegistersAddressAndDisplayName) {
  const std::string longTail(120, 'x');
  struct Case {
    const char* label;
    std::vector<Row> before;
    std::string fromText;
    std::vector<Row> after;
  } cases[] = {
      {"quoted name", {}, " \"山田 太郎\" <taro@example.jp>", {{"taro@example.jp", "山田 太郎"}}},
      {"bare name of two words",
       {},
       " Taro Yamada <taro@example.jp>",
       {{"taro@example.jp", "Taro Yamada"}}},
      {"bare address", {}, " taro@example.jp", {{"taro@example.jp", " "}}},
      {"comment after quoted name",
       {},
       " \"Taro\" <taro@example.jp> (Home)",
       {{"taro@example.jp", "Home"}}},
      {"square brackets", {}, " [list] <taro@example.jp>", {{"taro@example.jp", "list"}}},
      {"remainder with an at sign wins",
       {},
       " <taro@example.jp> hanako@example.jp",
       {{"hanako@example.jp", " "}}},
      {"segments of a kind left to right",
       {},
       " (first) (second) taro@example.jp",
       {{"taro@example.jp", "second"}}},
      {"brackets inside quotes stay",
       {},
       " \"Taro <home>\" <taro@example.jp>",
       {{"taro@example.jp", "Taro <home>"}}},
      {"part after the first colon",
       {},
       " <mailto:taro@example.jp:x>",
       {{"taro@example.jp:x", " "}, {"mailto:taro@example.jp:x", " "}}},
      {"colon cuts to 100 characters",
       {},
       " <to:a@" + longTail + ">",
       {{"a@" + longTail.substr(0, 98), " "}, {"to:a@" + longTail, " "}}},
      {"no colon keeps the whole part", {}, " <a@" + longTail + ">", {{"a@" + longTail, " "}}},
      {"a colon at the end empties the address", {}, " <taro@example.jp> (x@y:)", {{"x@y:", " "}}},
      {"a later part sets it again", {}, " <x@y:> taro@example.jp", {{"taro@example.jp", " "}}},
      {"what the colon leaves holds no at sign",
       {},
       " <taro@example.jp> (x@y:z)",
       {{"x@y:z", " "}}},
      {"the cut leaves the at sign out",
       {},
       " <to:" + longTail + "@x.jp>",
       {{"to:" + longTail + "@x.jp", " "}}},
      {"unclosed segment takes the rest",
       {},
       " Taro <taro@example.jp",
       {{"taro@example.jp", "Taro"}}},
      {"unclosed quote",
       {},
       " <taro@example.jp> \"Taro (home)",
       {{"taro@example.jp", "Taro (home)"}}},
      {"a nested opening belongs to the segment",
       {},
       " <<a@b.jp>x> c",
       {{"<a@b.jp", "x> c"}, {"a@b.jp", "x> c"}}},
      // The address that the check looks up is registered too, with the same name.
      {"check takes the comment",
       {},
       "taro@example.jp (taro@home)",
       {{"taro@example.jp", " "}, {"taro@home", " "}}},
      {"check keeps the brackets",
       {},
       "[taro@example.jp]",
       {{"taro@example.jp", " "}, {"[taro@example.jp]", " "}}},
      {"check keeps the prefix",
       {},
       "mailto:taro@example.jp",
       {{"taro@example.jp", " "}, {"mailto:taro@example.jp", " "}}},
      {"check stops at the blank",
       {},
       "taro@example.jp Taro",
       {{"taro@example.jp Taro", " "}, {"taro@example.jp", " "}}},
      {"check's address gets the name found",
       {{"[taro@example.jp]", " "}},
       " Taro [taro@example.jp]",
       {{"[taro@example.jp]", "Taro"}, {"taro@example.jp", "Taro"}}},
      {"no at sign", {}, " 山田 太郎", {}},
      {"empty text", {}, "", {}},
      {"more than ten parts",
       {},
       "(p1)(p2)(p3)(p4)(p5)(p6)(p7)(p8)(p9)(p10) taro@example.jp",
       {{"taro@example.jp", "p10"}}},
      {"more than ten parts, the name last",
       {},
       "<taro@example.jp>(p1)(p2)(p3)(p4)(p5)(p6)(p7)(p8)(p9)(p10) 山田",
       {{"taro@example.jp", "山田"}}},
      {"apostrophes and commas are plain characters",
       {},
       " \"O'Brien, Dan\" <o'brien@example.ie>",
       {{"o'brien@example.ie", "O'Brien, Dan"}}},
      {"blank name is filled in, ignoring letter case",
       {{"Taro@Example.JP", " "}},
       " Taro <taro@example.jp>",
       {{"Taro@Example.JP", "Taro"}}},
      {"Null name is filled in",
       {{"taro@example.jp", std::nullopt}},
       " Taro <taro@example.jp>",
       {{"taro@example.jp", "Taro"}}},
      {"blank name without a new name becomes empty",
       {{"taro@example.jp", " "}},
       " <taro@example.jp>",
       {{"taro@example.jp", ""}}},
      {"empty name is kept",
       {{"taro@example.jp", ""}},
       " Taro <taro@example.jp>",
       {{"taro@example.jp", ""}}},
      {"a given name is kept",
       {{"taro@example.jp", "Old"}},
       " New <TARO@example.jp>",
       {{"taro@example.jp", "Old"}}},
      {"other rows stay",
       {{"hanako@example.jp", " "}},
       " Taro <taro@example.jp>",
       {{"hanako@example.jp", " "}, {"taro@example.jp", "Taro"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    store->execute("DELETE FROM メール ;");
    insertRows(*store, c.before);
    mailreg(*store, toU32(c.fromText));
    EXPECT_EQ(allRows(*store), c.after);
    // The next check finds the sender registered.
    const std::string checked = toUtf8(addchk(toU32(c.fromText)));
    if (!checked.empty()) {
      EXPECT_FALSE(mailadd(*store, checked)) << checked;
    }
  }
}

// Registering many senders within one transaction stores exactly what registering each one on
// its own does, also when an address comes back in other letter case or without a name.
TEST_F(StoreTest, RegistrarStoresWhatMailregStores) {
  const std::vector<std::string> fromTexts = {
      " a@example.jp",
      " Taro <A@Example.JP>",
      " Jiro <a@example.jp>",
      " b@example.jp",
      " b@example.jp",
      " Hanako <B@example.jp>",
      " \" \" <c@example.jp>",
      " Saburo <C@EXAMPLE.JP>",
      " d@example.jp (x@example.jp)",
      " Shiro <x@example.jp>",
      " <e@example.jp> (E@home)",
      " Goro <e@example.jp>",
  };
  auto other = Store::open(dir / "other.mdb");
  Store::Transaction transaction(*store);
  SenderRegistrar registrar(*store);
  for (const std::string& fromText : fromTexts) {
    registrar.add(registrationOf(toU32(fromText)));
    mailreg(*other, toU32(fromText));
  }
  transaction.commit();
  EXPECT_EQ(allRows(*store), allRows(*other));
}

// A crafted From line of a megabyte of bracket pairs must not stall a harvest or a restore.
TEST_F(StoreTest, MailregOfAMegabyteOfBracketsIsQuick) {
  std::string pairs;
  for (int i = 0; i < 250000; ++i) pairs += "()";
  const std::u32string fromText = toU32(pairs + " <taro@example.jp> " + pairs);
  auto start = std::chrono::steady_clock::now();
  mailreg(*store, fromText);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(allRows(*store), (std::vector<Row>{{"taro@example.jp", " "}}));
}

TEST_F(StoreTest, AddInsertsOrReplacesTheName) {
  ScriptedPrompter prompter;
  EXPECT_EQ(addAddress(*store, prompter, "", "Taro"), WindowAfter::StayOpen);
  EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string(msg::kAddressMissing)});
  EXPECT_TRUE(allRows(*store).empty());

  prompter.messages.clear();
  EXPECT_EQ(addAddress(*store, prompter, "taro@example.jp", ""), WindowAfter::Close);
  EXPECT_EQ(addAddress(*store, prompter, "  ", "blanks"), WindowAfter::Close);
  EXPECT_EQ(addAddress(*store, prompter, "o'brien@example.ie", "\"Dan\" O'Brien"),
            WindowAfter::Close);
  EXPECT_EQ(allRows(*store), (std::vector<Row>{{"taro@example.jp", " "},
                                               {"  ", "blanks"},
                                               {"o'brien@example.ie", "\"Dan\" O'Brien"}}));

  // A registered address, in any letter case, gets the new name; an empty one becomes a blank.
  addAddress(*store, prompter, "TARO@example.jp", "Taro");
  EXPECT_EQ(allRows(*store)[0], (Row{"taro@example.jp", "Taro"}));
  addAddress(*store, prompter, "taro@example.jp", "");
  EXPECT_EQ(allRows(*store)[0], (Row{"taro@example.jp", " "}));
  EXPECT_EQ(allRows(*store).size(), 3u);
  EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(StoreTest, AddRefusesTextThatIsNotUtf8) {
  const char* malformed[] = {
      "\xff",              // never a UTF-8 byte
      "\x80",              // a continuation byte alone
      "\xe3\x81",          // cut off
      "\xc0\xaf",          // overlong "/"
      "\xed\xa0\x80",      // a surrogate
      "\xf4\x90\x80\x80",  // above U+10FFFF
  };
  for (const char* bytes : malformed) {
    const std::string text = std::string("taro") + bytes + "@example.jp";
    for (auto [address, name] : {std::pair{text, std::string("Taro")}, {"taro@example.jp", text}}) {
      ScriptedPrompter prompter;
      EXPECT_EQ(addAddress(*store, prompter, address, name), WindowAfter::StayOpen);
      EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string(msg::kNotUtf8)});
    }
  }
  EXPECT_TRUE(allRows(*store).empty());
  ScriptedPrompter prompter;
  EXPECT_EQ(addAddress(*store, prompter, "😀@例え.jp", "\u00e9t\u00e9 \U0010FFFF"),
            WindowAfter::Close);
  EXPECT_EQ(allRows(*store), (std::vector<Row>{{"😀@例え.jp", "\u00e9t\u00e9 \U0010FFFF"}}));
}

TEST_F(StoreTest, SearchFindsAddressesContainingTheKey) {
  insertRows(*store, {{"taro@example.jp", " "},
                      {"100%_off@shop.example", " "},
                      {"Hanako@Example.JP", " "},
                      {"o'brien@example.ie", " "},
                      {"jiro@other.example", " "}});
  ScriptedPrompter prompter;
  struct Case {
    const char* key;
    std::vector<std::string> expected;
  } cases[] = {
      {"example.jp", {"taro@example.jp", "Hanako@Example.JP"}},
      {"HANAKO", {"Hanako@Example.JP"}},
      {"%", {"100%_off@shop.example"}},
      {"_", {"100%_off@shop.example"}},
      {"o'b", {"o'brien@example.ie"}},
      {"r*@o", {"jiro@other.example"}},
      {"nobody", {}},
  };
  for (const Case& c : cases) {
    auto found = searchAddresses(*store, prompter, c.key);
    ASSERT_TRUE(found.has_value()) << c.key;
    EXPECT_EQ(*found, c.expected) << c.key;
  }
  EXPECT_TRUE(prompter.messages.empty());

  EXPECT_EQ(searchAddresses(*store, prompter, ""), std::nullopt);
  EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string(msg::kSearchKeyMissing)});
}

TEST_F(StoreTest, DeleteOneAddress) {
  insertRows(*store, {{"taro@example.jp", " "}, {"o'brien@example.ie", "Dan"}});
  ScriptedPrompter prompter;

  EXPECT_EQ(deleteAddress(*store, prompter, ""), DeleteOutcome::Refused);
  EXPECT_EQ(deleteAddress(*store, prompter, "hanako@example.jp"), DeleteOutcome::NotRegistered);
  EXPECT_EQ(allRows(*store).size(), 2u);
  EXPECT_EQ(deleteAddress(*store, prompter, "TARO@example.jp"), DeleteOutcome::Deleted);
  EXPECT_EQ(deleteAddress(*store, prompter, "o'brien@example.ie"), DeleteOutcome::Deleted);
  EXPECT_TRUE(allRows(*store).empty());
  EXPECT_EQ(prompter.messages, (std::vector<std::string>{
                                   "削除メールアドレスを入力してください。",
                                   "hanako@example.jp が登録されていません。",
                                   "TARO@example.jp を削除しました。",
                                   "o'brien@example.ie を削除しました。",
                               }));
}

TEST_F(StoreTest, DeleteAllAsksFirstAndClosesEitherWay) {
  insertRows(*store, {{"taro@example.jp", " "}, {"hanako@example.jp", "Hanako"}});
  ScriptedPrompter prompter;
  prompter.answers = {false, true};

  DeleteAllOutcome no = deleteAllAddresses(*store, prompter);
  EXPECT_FALSE(no.deleted);
  EXPECT_EQ(no.window, WindowAfter::Close);
  EXPECT_EQ(allRows(*store).size(), 2u);

  DeleteAllOutcome yes = deleteAllAddresses(*store, prompter);
  EXPECT_TRUE(yes.deleted);
  EXPECT_EQ(yes.window, WindowAfter::Close);
  EXPECT_TRUE(allRows(*store).empty());
  EXPECT_EQ(prompter.questions, std::vector<std::string>(2, "全データを削除しますか。"));
  EXPECT_TRUE(prompter.messages.empty());
}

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
  EXPECT_EQ(csvPathOf(""), std::nullopt);
}

// The export goes to a folder of its own, apart from the store's files.
class CsvoutTest : public StoreTest {
 protected:
  CsvoutTest() { std::filesystem::create_directory(out); }
  std::filesystem::path out = dir / "out";
};

TEST_F(CsvoutTest, CsvoutWritesOneCp932LinePerAddress) {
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
                     });
  ScriptedPrompter prompter;
  auto written = csvout(*store, prompter, (out / "list").string());
  ASSERT_EQ(written, out / "list.csv");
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
            "O'Brien,o'brien@example.ie\r\n");
  EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string(msg::kExported)});
  EXPECT_EQ(filesIn(out), (std::vector<std::string>{"list.csv"}));
}

// The records of an RFC 4180 file: fields apart at commas, records ending in CR LF, a quoted
// field holding commas, line breaks and doubled quotes. Anything else fails the test.
std::vector<std::vector<std::string>> readCsv(std::string_view bytes) {
  std::vector<std::vector<std::string>> records;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::vector<std::string>& record = records.emplace_back();
    do {
      std::string& field = record.emplace_back();
      if (i < bytes.size() && bytes[i] == '"') {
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
        std::size_t end = std::min(bytes.find_first_of(",\"\r\n", i), bytes.size());
        field = bytes.substr(i, end - i);
        i = end;
      }
    } while (i < bytes.size() && bytes[i] == ',' && ++i);
    if (bytes.substr(i, 2) != "\r\n") {
      ADD_FAILURE() << "record " << records.size() << " does not end in CR LF";
      return records;
    }
    i += 2;
  }
  return records;
}

TEST_F(CsvoutTest, EveryFieldReadsBackAsWritten) {
  const std::string undecodable = AnsiText::fromBytes("\xEE\xEE\xBF").utf8();  // 0xEE, 錞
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
      {"lead@example.jp", AnsiText::fromBytes("\x81\"").utf8()},
      {"taro@example.jp", "山田"},
  };
  insertRows(*store, rows);
  ScriptedPrompter prompter;
  csvout(*store, prompter, (out / "list.csv").string());

  const std::string file = readBytes(out / "list.csv");
  const std::vector<std::vector<std::string>> records = readCsv(file);
  ASSERT_EQ(records.size(), rows.size()) << ::testing::PrintToString(file);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::string texts[] = {*rows[r].second, rows[r].first};
    ASSERT_EQ(records[r].size(), 2u) << texts[1];
    for (int f = 0; f < 2; ++f) {
      std::string written = AnsiText::fromUtf8(texts[f]).bytes();
      if (std::string_view("=+-@").find(written[0]) != std::string_view::npos)
        written.insert(0, "'");
      EXPECT_EQ(records[r][f], written) << texts[f];
    }
  }
  EXPECT_EQ(AnsiText::fromBytes(records[8][0]).utf8(), undecodable);
  EXPECT_EQ(prompter.messages, std::vector<std::string>{msg::exportedInexactly(
                                   8, {"\uF7A2", "a\uF78Ab", "\uF78D", "a\uF7ACb", "\uF7BDcmd"})});
}

TEST_F(CsvoutTest, CsvoutReplacesAFileWholeAndWritesAnEmptyList) {
  writeBytes(out / "old.csv", "a much longer old content that must vanish entirely\r\n");
  ScriptedPrompter prompter;
  EXPECT_EQ(csvout(*store, prompter, (out / "old.csv").string()), out / "old.csv");
  EXPECT_EQ(readBytes(out / "old.csv"), "");
  EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string(msg::kExported)});

  // Through a link the linked file is replaced and the link stays.
  insertRows(*store, {{"taro@example.jp", "Taro"}});
  std::filesystem::create_symlink("old.csv", out / "link.csv");
  csvout(*store, prompter, (out / "link.csv").string());
  EXPECT_TRUE(std::filesystem::is_symlink(out / "link.csv"));
  EXPECT_EQ(readBytes(out / "old.csv"), "Taro,taro@example.jp\r\n");
  EXPECT_EQ(filesIn(out), (std::vector<std::string>{"link.csv", "old.csv"}));

  // A cancelled dialog writes nothing and says nothing.
  prompter.messages.clear();
  EXPECT_EQ(csvout(*store, prompter, ""), std::nullopt);
  EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(CsvoutTest, CsvoutThatCannotWriteNamesTheFile) {
  insertRows(*store, {{"taro@example.jp", "Taro"}});
  std::filesystem::create_directory(out / "folder.csv");
  const std::string missing = (out / "missing" / "list.csv").string();
  const std::string folder = (out / "folder.csv").string();
  for (const std::string& target : {missing, folder}) {
    ScriptedPrompter prompter;
    try {
      csvout(*store, prompter, target);
      ADD_FAILURE() << "no error for " << target;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "ファイル「" + target + "」に書き込めません。");
    }
    EXPECT_TRUE(prompter.messages.empty());
  }
  EXPECT_TRUE(std::filesystem::is_directory(out / "folder.csv"));
  EXPECT_TRUE(std::filesystem::is_empty(out / "folder.csv"));
  EXPECT_EQ(filesIn(out), (std::vector<std::string>{"folder.csv"}));
}

// The export streams the rows into the file: a store that fails on the way reports its own
// failure, and no file is left.
TEST_F(CsvoutTest, CsvoutOfAFailingStoreWritesNoFile) {
  ScriptedPrompter prompter;
  store->execute("DROP TABLE メール ;");
  try {
    csvout(*store, prompter, (out / "list.csv").string());
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()).find("list.csv"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(prompter.messages.empty());
  EXPECT_TRUE(filesIn(out).empty());
}

}  // namespace
}  // namespace noctaris
