#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "addresses/sender.h"
#include "common/text.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

using test::StoreTest;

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
      {" 山田 太郎", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toUtf8(addchk(toU32(c.fromText))), c.expected) << "From text: " << c.fromText;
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
       {{"taro@example.jp:x", " "}}},
      {"colon cuts to 100 characters",
       {},
       " <to:a@" + longTail + ">",
       {{"a@" + longTail.substr(0, 98), " "}}},
      {"no colon keeps the whole part", {}, " <a@" + longTail + ">", {{"a@" + longTail, " "}}},
      {"a colon at the end empties the address", {}, " <taro@example.jp> (x@y:)", {}},
      {"a later part sets it again", {}, " <x@y:> taro@example.jp", {{"taro@example.jp", " "}}},
      {"unclosed segment takes the rest",
       {},
       " Taro <taro@example.jp",
       {{"taro@example.jp", "Taro"}}},
      {"unclosed quote",
       {},
       " <taro@example.jp> \"Taro (home)",
       {{"taro@example.jp", "Taro (home)"}}},
      {"a nested opening belongs to the segment", {}, " <<a@b.jp>x> c", {{"<a@b.jp", "x> c"}}},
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
  }
}

}  // namespace
}  // namespace noctaris
