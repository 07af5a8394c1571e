// The sender of a mail: the address the check looks up, and what registering it stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "addresses/patterns.h"
#include "addresses/sender.h"
#include "common/text.h"
#include "mailbox/cp932_text.h"
#include "support/address_rows.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

using test::allRows;
using test::insertRows;
using test::StoreTest;
using namespace std::literals;
using Row = test::AddressRow;

TEST(LookupAddressOf, TakesTheRunAroundTheLastAtSign) {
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
    EXPECT_EQ(toUtf8(lookupAddressOf(toU32(c.fromText))), c.expected)
        << "From text: " << c.fromText;
    // The same from the text as read from a mail file, and as made from UTF-8.
    const Cp932Text made = Cp932Text::fromUtf8(c.fromText);
    EXPECT_EQ(lookupAddressOfUtf8(Cp932Text::fromBytes(made.bytes())), c.expected) << c.fromText;
    EXPECT_EQ(lookupAddressOfUtf8(made), c.expected) << c.fromText;
  }
}

TEST_F(StoreTest, IsUnregisteredTellsUnregisteredAddresses) {
  insertRows(*store, {{"Taro@Example.JP", " "}, {"o'brien@example.ie", "Dan"}});
  EXPECT_FALSE(isUnregistered(*store, "Taro@Example.JP"));
  EXPECT_FALSE(isUnregistered(*store, "taro@example.jp"));
  EXPECT_FALSE(isUnregistered(*store, "o'brien@example.ie"));
  EXPECT_TRUE(isUnregistered(*store, "hanako@example.jp"));
  EXPECT_TRUE(isUnregistered(*store, "taro@example"));

  // During a harvest an address that also stands in the work list counts as unregistered.
  store->execute("INSERT INTO リストアップ (メール) VALUES (?) ;", {"TARO@example.jp"});
  EXPECT_TRUE(isUnregistered(*store, "Taro@Example.JP"));
  EXPECT_FALSE(isUnregistered(*store, "o'brien@example.ie"));
}

// A From text registered over the rows of メール before it, and the rows after.
struct RegisterCase {
  const char* label;
  std::vector<Row> before;
  std::string fromText;
  std::vector<Row> after;
};

const std::string kLongTail(120, 'x');

// Registers each case's sender; the next check finds it registered.
void expectRegistered(Store& store, const std::vector<RegisterCase>& cases) {
  for (const RegisterCase& c : cases) {
    SCOPED_TRACE(c.label);
    store.execute("DELETE FROM メール ;");
    insertRows(store, c.before);
    registerSenderOf(store, Cp932Text::fromUtf8(c.fromText));
    EXPECT_EQ(allRows(store), c.after);
    const std::string checked = toUtf8(lookupAddressOf(toU32(c.fromText)));
    if (!checked.empty()) {
      EXPECT_FALSE(isUnregistered(store, checked)) << checked;
    }
  }
}

TEST_F(StoreTest, RegisterSenderRegistersAddressAndDisplayName) {
  expectRegistered(
      *store,
      {
          {"quoted name",
           {},
           " \"山田 太郎\" <taro@example.jp>",
           {{"taro@example.jp", "山田 太郎"}}},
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
          {"the angle address, and the check's address after it",
           {},
           " <taro@example.jp> hanako@example.jp",
           {{"taro@example.jp", " "}, {"hanako@example.jp", " "}}},
          {"segments of a kind left to right",
           {},
           " (first) (second) taro@example.jp",
           {{"taro@example.jp", "second"}}},
          {"brackets inside quotes stay",
           {},
           " \"Taro <home>\" <taro@example.jp>",
           {{"taro@example.jp", "Taro <home>"}}},
          {"unclosed segment takes the rest",
           {},
           " Taro <taro@example.jp",
           {{"taro@example.jp", "Taro"}}},
          {"unclosed quote",
           {},
           " <taro@example.jp> \"Taro (home)",
           {{"taro@example.jp", "Taro (home)"}}},
          {"a nested opening starts the address afresh; the name as before",
           {},
           " <<a@b.jp>x> c",
           {{"a@b.jp", "x> c"}}},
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
      });
}

// The address that the check looks up is registered too, with the same name.
TEST_F(StoreTest, RegisterSenderRegistersTheAddressTheCheckLooksUpToo) {
  expectRegistered(
      *store,
      {
          {"nothing with an at sign after the last colon: the check's address alone",
           {},
           " <mailto:taro@example.jp:x>",
           {{"mailto:taro@example.jp:x", " "}}},
          {"the part after the colon is not cut",
           {},
           " <to:a@" + kLongTail + ">",
           {{"a@" + kLongTail, " "}, {"to:a@" + kLongTail, " "}}},
          {"no colon keeps the whole part",
           {},
           " <a@" + kLongTail + ">",
           {{"a@" + kLongTail, " "}}},
          {"a comment's address is the check's",
           {},
           " <taro@example.jp> (x@y:)",
           {{"taro@example.jp", " "}, {"x@y:", " "}}},
          {"a later part sets it again", {}, " <x@y:> taro@example.jp", {{"taro@example.jp", " "}}},
          {"the prefix goes before the at sign too",
           {},
           " <to:" + kLongTail + "@x.jp>",
           {{kLongTail + "@x.jp", " "}, {"to:" + kLongTail + "@x.jp", " "}}},
          // The address that the check looks up is registered too, with the same name.
          {"check takes the comment",
           {},
           "taro@example.jp (taro@home)",
           {{"taro@example.jp", " "}, {"taro@home", " "}}},
          {"square brackets stay", {}, "[taro@example.jp]", {{"[taro@example.jp]", " "}}},
          {"check keeps the prefix",
           {},
           "mailto:taro@example.jp",
           {{"taro@example.jp", " "}, {"mailto:taro@example.jp", " "}}},
          {"a blank ends the address", {}, "taro@example.jp Taro", {{"taro@example.jp", " "}}},
      });
}

TEST_F(StoreTest, RegisterSenderFillsInOnlyABlankName) {
  expectRegistered(*store, {
                               {"the name found is given",
                                {{"[taro@example.jp]", " "}},
                                " Taro [taro@example.jp]",
                                {{"[taro@example.jp]", "Taro"}}},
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
                           });
}

// A mail whose From field is another line than its From text: the field's first mailbox is
// registered, and the From text's address as well when it differs; both with the field's name.
TEST_F(StoreTest, RegisterSenderTakesTheFromFieldsFirstMailbox) {
  struct Case {
    const char* label;
    std::string fromText;
    std::optional<std::string> field;
    std::vector<Row> after;
  } cases[] = {
      {"field in other letter case, no From text",
       "",
       " Taro <taro@example.jp>",
       {{"taro@example.jp", "Taro"}}},
      {"a body line besides",
       " Jiro <jiro@example.com>",
       " Taro <taro@example.jp>",
       {{"jiro@example.com", "Taro"}, {"taro@example.jp", "Taro"}}},
      {"several mailboxes: the first alone",
       " taro@example.jp, other@example.net",
       std::nullopt,
       {{"taro@example.jp", " "}}},
      {"raw UTF-8 address as UTF-8 text",
       "",
       " <jd\xc3\xb6"
       "e@m\xc3\xa4"
       "chine.example>",
       {{"jdöe@mächine.example", " "}}},
      {"no at sign anywhere", " Taro", " Taro", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    store->execute("DELETE FROM メール ;");
    FromLines from(Cp932Text::fromBytes(c.fromText));
    if (c.field) from.otherField = Cp932Text::fromBytes(*c.field);
    registerSenderOf(*store, from);
    std::vector<Row> rows = allRows(*store);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, c.after);
    // The next check finds the sender registered.
    const std::vector<std::string> lookups = lookupAddressesOf(from);
    EXPECT_EQ(
        std::any_of(lookups.begin(), lookups.end(),
                    [&](const std::string& address) { return !isUnregistered(*store, address); }),
        !c.after.empty());
  }
}

// Registering many senders within one transaction stores exactly what registering each one on
// its own does, also when an address comes back in other letter case or without a name.
TEST_F(StoreTest, RegistrarStoresWhatRegisterSenderStores) {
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
    registrar.add(registrationOf(Cp932Text::fromUtf8(fromText)));
    registerSenderOf(*other, Cp932Text::fromUtf8(fromText));
  }
  transaction.commit();
  EXPECT_EQ(allRows(*store), allRows(*other));
}

// A crafted From line of a megabyte of bracket pairs must not stall a harvest or a restore.
TEST_F(StoreTest, RegisterSenderOfAMegabyteOfBracketsIsQuick) {
  std::string pairs;
  for (int i = 0; i < 250000; ++i) pairs += "()";
  const Cp932Text fromText = Cp932Text::fromUtf8(pairs + " <taro@example.jp> " + pairs);
  auto start = std::chrono::steady_clock::now();
  registerSenderOf(*store, fromText);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(allRows(*store), (std::vector<Row>{{"taro@example.jp", " "}}));
}

}  // namespace
}  // namespace noctaris
