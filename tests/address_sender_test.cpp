// The sender of a mail: the address the check looks up, and what registering it stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "addresses/domain.h"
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
  // The domain in any spelling: letter case, a trailing dot, Unicode or punycode.
  insertRows(*store, {{"hanako@例え.jp", " "}, {"jiro@xn--r8jz45g.jp.", " "}});
  for (const char* same : {"taro@example.jp.", "hanako@xn--r8jz45g.jp", "HANAKO@例え.JP.",
                           "jiro@例え.jp", "jiro@XN--R8JZ45G.jp"}) {
    EXPECT_FALSE(isUnregistered(*store, same)) << same;
  }
  for (const char* other : {"taro@example.jp..", "hanako@例え.jpn", "jiro@example.jp"}) {
    EXPECT_TRUE(isUnregistered(*store, other)) << other;
  }

  // During a harvest an address that also stands in the work list counts as unregistered.
  store->execute("INSERT INTO リストアップ (メール) VALUES (?) ;", {"TARO@example.jp"});
  EXPECT_TRUE(isUnregistered(*store, "Taro@Example.JP"));
  EXPECT_FALSE(isUnregistered(*store, "o'brien@example.ie"));
}

// The spellings looked up for an address are spellingsOf's, in its order, whether or not the
// domain is plain already; the lookup stops at the first spelling found.
TEST(AnySpellingOf, VisitsTheSpellingsOfSpellingsOf) {
  for (const char* address :
       {"taro@example.jp", "taro@Example.JP", "taro@example.jp.", "taro@", "taro@.",
        "taro@xn--r8jz45g.jp", "taro@例え.jp", "taro", "a@b@c.example", "\"a@b\"@c.example"}) {
    std::vector<std::string> visited;
    EXPECT_FALSE(anySpellingOf(address, [&](std::string_view spelling) {
      visited.emplace_back(spelling);
      return false;
    }));
    EXPECT_EQ(visited, spellingsOf(address)) << address;
  }
  int visits = 0;
  EXPECT_TRUE(anySpellingOf("taro@example.jp", [&](std::string_view) { return ++visits > 0; }));
  EXPECT_EQ(visits, 1);
}

// A From text registered over the rows of メール before it, and the rows after.
struct RegisterCase {
  const char* label;
  std::vector<Row> before;
  std::string fromText;
  std::vector<Row> after;
};

// A domain of more than 100 characters.
const std::string kLongTail = std::string(60, 'x') + "." + std::string(60, 'y');

// True when the next check keeps the mail.
bool keeps(Store& store, const FromLines& from) {
  const PatternList none;
  return SenderJudge(store, none).decide(readSender(from)).kept();
}

// Registers each case's sender; the next check keeps its mail when it registered one.
void expectRegistered(Store& store, const std::vector<RegisterCase>& cases) {
  for (const RegisterCase& c : cases) {
    SCOPED_TRACE(c.label);
    store.execute("DELETE FROM メール ;");
    insertRows(store, c.before);
    const Cp932Text fromText = Cp932Text::fromUtf8(c.fromText);
    registerSenderOf(store, fromText);
    EXPECT_EQ(allRows(store), c.after);
    EXPECT_EQ(keeps(store, fromText), !c.after.empty());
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
          {"an address after the angle brackets: no sender",
           {},
           " <taro@example.jp> hanako@example.jp",
           {}},
          {"segments of a kind left to right",
           {},
           " (first) (second) taro@example.jp",
           {{"taro@example.jp", "second"}}},
          {"brackets inside quotes stay",
           {},
           " \"Taro <home>\" <taro@example.jp>",
           {{"taro@example.jp", "Taro <home>"}}},
          {"an angle bracket left open: no sender", {}, " Taro <taro@example.jp", {}},
          {"a quote left open: no sender", {}, " <taro@example.jp> \"Taro (home)", {}},
          {"a nested opening bracket: no sender", {}, " <<a@b.jp>x> c", {}},
          {"no at sign", {}, " 山田 太郎", {}},
          {"empty text", {}, "", {}},
          {"more than ten parts",
           {},
           "(p1)(p2)(p3)(p4)(p5)(p6)(p7)(p8)(p9)(p10) taro@example.jp",
           {{"taro@example.jp", "p10"}}},
          {"more than ten parts, the name last",
           {},
           "(p1)(p2)(p3)(p4)(p5)(p6)(p7)(p8)(p9) 山田 <taro@example.jp>(p10)",
           {{"taro@example.jp", "山田"}}},
          {"apostrophes and commas are plain characters",
           {},
           " \"O'Brien, Dan\" <o'brien@example.ie>",
           {{"o'brien@example.ie", "O'Brien, Dan"}}},
      });
}

// Only the mailboxes' own addresses are registered, and only real ones: never a comment's, a
// quoted string's or the older rule's text.
TEST_F(StoreTest, RegisterSenderRegistersOnlyTheMailboxesRealAddresses) {
  expectRegistered(
      *store,
      {
          {"an angle address without an at sign after the route",
           {},
           " <mailto:taro@example.jp:x>",
           {}},
          {"a word and a colon in angle brackets: no sender", {}, " <to:a@" + kLongTail + ">", {}},
          {"no colon keeps the whole part",
           {},
           " <a@" + kLongTail + ">",
           {{"a@" + kLongTail, " "}}},
          {"a comment's address is not",
           {},
           " <taro@example.jp> (x@y:)",
           {{"taro@example.jp", " "}}},
          {"an address after the angle brackets", {}, " <x@y:> taro@example.jp", {}},
          {"an address in a comment is not",
           {},
           "taro@example.jp (taro@home)",
           {{"taro@example.jp", " "}}},
          {"square brackets around the address: no sender", {}, "[taro@example.jp]", {}},
          {"mailto is no part of it", {}, "mailto:taro@example.jp", {{"taro@example.jp", " "}}},
          {"a word after the address: no sender", {}, "taro@example.jp Taro", {}},
          {"a tab before the address", {}, "\ttaro@example.jp", {{"taro@example.jp", " "}}},
          {"a semicolon after it", {}, " taro@example.jp;", {{"taro@example.jp", " "}}},
          {"blanks around a dot", {}, " jdoe@test  . example", {{"jdoe@test.example", " "}}},
          {"an at sign alone in a comment", {}, " x (@example.jp)", {}},
          {"an at sign alone", {}, " @", {}},
          {"a blank in the quoted local part", {}, " \"taro yamada\"@example.jp", {}},
          {"every mailbox, without a name",
           {},
           " Taro <taro@example.jp>, Hanako <hanako@example.jp>",
           {{"taro@example.jp", " "}, {"hanako@example.jp", " "}}},
      });
}

TEST_F(StoreTest, RegisterSenderFillsInOnlyABlankName) {
  expectRegistered(*store, {
                               {"the name found is given",
                                {{"taro@example.jp", " "}},
                                " [Taro] <taro@example.jp>",
                                {{"taro@example.jp", "Taro"}}},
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
                               {"the same domain in another spelling",
                                {{"taro@例え.jp", " "}},
                                " Taro <TARO@xn--r8jz45g.jp.>",
                                {{"taro@例え.jp", "Taro"}}},
                               {"other rows stay",
                                {{"hanako@example.jp", " "}},
                                " Taro <taro@example.jp>",
                                {{"hanako@example.jp", " "}, {"taro@example.jp", "Taro"}}},
                           });
}

// The header's From field names the sender; a mail without a From field, or with one that names
// no sender however its value reads (more than one From field), registers nothing.
TEST_F(StoreTest, RegisterSenderTakesTheFromFieldsMailboxes) {
  struct Case {
    const char* label;
    std::string value;
    FromFieldValue field;
    std::vector<Row> after;
  } cases[] = {
      {"one mailbox",
       " Taro <taro@example.jp>",
       FromFieldValue::theFromText(),
       {{"taro@example.jp", "Taro"}}},
      {"several mailboxes: each",
       " taro@example.jp, other@example.net",
       FromFieldValue::theFromText(),
       {{"other@example.net", " "}, {"taro@example.jp", " "}}},
      {"raw UTF-8 address as UTF-8 text",
       " <jd\xc3\xb6"
       "e@m\xc3\xa4"
       "chine.example>",
       FromFieldValue::theFromText(),
       {{"jdöe@mächine.example", " "}}},
      {"no at sign anywhere", " Taro", FromFieldValue::theFromText(), {}},
      {"no From field", " taro@example.jp", FromFieldValue(), {}},
      {"a From field that names no sender", " taro@example.jp", FromFieldValue::unreadable(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    store->execute("DELETE FROM メール ;");
    FromLines from;
    from.fromText = Cp932Text::fromBytes(c.value);
    from.field = c.field;
    registerSenderOf(*store, from);
    std::vector<Row> rows = allRows(*store);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, c.after);
    EXPECT_EQ(keeps(*store, from), !c.after.empty());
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

// A crafted From line of a megabyte of bracket pairs is read for its one address. (A reading
// that slowed down with the square of the line would never end here; the speed of a long From
// line is measured by bench/run.)
TEST_F(StoreTest, RegisterSenderOfAMegabyteOfBrackets) {
  std::string pairs;
  for (int i = 0; i < 250000; ++i) pairs += "()";
  const Cp932Text fromText = Cp932Text::fromUtf8(pairs + " <taro@example.jp> " + pairs);
  registerSenderOf(*store, fromText);
  EXPECT_EQ(allRows(*store), (std::vector<Row>{{"taro@example.jp", " "}}));
}

}  // namespace
}  // namespace noctaris
