/*
 * Tests the address book end to end against the StoreTest fixture's store: finding a mail's sender
 * and registering it, adding, searching and deleting entries, matching star patterns, and
 * exporting and importing the list as CSV. The helpers below read the メール and パターン tables straight
 * back in rowid order and insert rows with plain SQL, so a test can set up state and check results
 * without going through the code it tests. ScriptedPrompter stands in for the user: its answers
 * are used in order, and the messages and questions it collects are compared exactly. Export tests
 * write into a folder of their own, so filesIn can show that no other file is left, and a hook in
 * seams lets one test act between the writing and the final rename.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "addresses/address_list.h"
#include "addresses/csv_import.h"
#include "addresses/patterns.h"
#include "addresses/sender.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/text.h"
#include "files/seams.h"
#include "mailbox/cp932_text.h"
#include "store/like.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

using test::readBytes;
using test::ScriptedPrompter;
using test::StoreTest;
using test::writeBytes;

// One row of メール: the address and the display name (none for Null).
using namespace std::literals;
using Row = std::pair<std::string, std::optional<std::string>>;

// Rows come back in rowid order, which is insertion order here, so every comparison checks order
// as well as content; the name column goes through value, which keeps a Null name apart from an
// empty string.
std::vector<Row> allRows(Store& store) {
  std::vector<Row> rows;
  for (ResultSet r = store.query("SELECT メール,予備１ FROM メール ORDER BY rowid ;"); !r.eof();
       r.next()) {
    rows.emplace_back(r.text(0), r.value(1));
  }
  return rows;
}

// The same read as allRows, but from パターン, the table that holds star patterns apart from plain
// addresses.
std::vector<Row> allPatterns(Store& store) {
  std::vector<Row> rows;
  for (ResultSet r = store.query("SELECT パターン,予備１ FROM パターン ORDER BY rowid ;"); !r.eof();
       r.next()) {
    rows.emplace_back(r.text(0), r.value(1));
  }
  return rows;
}

// Writes straight into メール and skips addAddress's checks and name blanking; a nullopt name is
// bound as an empty Param, which stores Null.
void insertRows(Store& store, const std::vector<Row>& rows) {
  for (const auto& [address, name] : rows) {
    store.execute("INSERT INTO メール (メール,予備１) VALUES (?,?) ;",
                  {address, name ? Param(*name) : Param()});
  }
}

// Names of the files in a folder, to see that no temporary file is left behind.
std::vector<std::string> filesIn(const std::filesystem::path& folder) {
  // The names are sorted, so the comparison does not depend on the order the directory iterator
  // yields them.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The run taken around the last '@' is bounded by the ASCII blank, angle brackets, double quotes
// and parentheses, as the cases show. When a comment follows, the last '@' is inside it, so the
// relay's address wins over the angle address.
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
    // All three routes must agree: UTF-32 text, bytes read back as a mail file would hold them,
    // and the Cp932Text built directly from UTF-8.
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
  // Once the work list holds the address, even in another letter case, the registered row no
  // longer counts, so the work-list comparison also ignores case; addresses missing from the work
  // list keep their answer.
  EXPECT_TRUE(isUnregistered(*store, "Taro@Example.JP"));
  EXPECT_FALSE(isUnregistered(*store, "o'brien@example.ie"));
}

// Each case empties メール, inserts its rows, registers one From text and compares the whole table.
// Besides the mailbox address, the address lookupAddressOf finds is stored when it differs, with
// the same name. For example " <to:a@x…>" stores both "a@x…" and "to:a@x…". A name comes from the
// last segment of a kind, and is a single blank when none is found.
TEST_F(StoreTest, RegisterSenderRegistersAddressAndDisplayName) {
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
      {"nothing with an at sign after the last colon: the check's address alone",
       {},
       " <mailto:taro@example.jp:x>",
       {{"mailto:taro@example.jp:x", " "}}},
      {"the part after the colon is not cut",
       {},
       " <to:a@" + longTail + ">",
       {{"a@" + longTail, " "}, {"to:a@" + longTail, " "}}},
      {"no colon keeps the whole part", {}, " <a@" + longTail + ">", {{"a@" + longTail, " "}}},
      {"a comment's address is the check's",
       {},
       " <taro@example.jp> (x@y:)",
       {{"taro@example.jp", " "}, {"x@y:", " "}}},
      {"a later part sets it again", {}, " <x@y:> taro@example.jp", {{"taro@example.jp", " "}}},
      {"the prefix goes before the at sign too",
       {},
       " <to:" + longTail + "@x.jp>",
       {{longTail + "@x.jp", " "}, {"to:" + longTail + "@x.jp", " "}}},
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
      {"the name found is given",
       {{"[taro@example.jp]", " "}},
       " Taro [taro@example.jp]",
       {{"[taro@example.jp]", "Taro"}}},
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
  // A new case starts from an empty table, so earlier cases cannot change its result.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    store->execute("DELETE FROM メール ;");
    insertRows(*store, c.before);
    registerSenderOf(*store, Cp932Text::fromUtf8(c.fromText));
    EXPECT_EQ(allRows(*store), c.after);
    // The next check finds the sender registered.
    const std::string checked = toUtf8(lookupAddressOf(toU32(c.fromText)));
    // A text without any '@' extracts the empty string and registers nothing, so there is nothing
    // to look up.
    if (!checked.empty()) {
      EXPECT_FALSE(isUnregistered(*store, checked)) << checked;
    }
  }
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
    // When a case gives no field, the From text stands alone, and only its first mailbox is
    // registered.
    FromLines from(Cp932Text::fromBytes(c.fromText));
    if (c.field) from.otherField = Cp932Text::fromBytes(*c.field);
    registerSenderOf(*store, from);
    std::vector<Row> rows = allRows(*store);
    // Sorted because this test checks which rows are stored, not the order of the two inserts.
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
  // The texts repeat addresses in other letter case, with a name and without one, with a quoted
  // blank name, and with an address inside a comment, so the registrar's handling of repeats
  // within one transaction is checked against separate calls.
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
  // A second store in the same fixture folder is filled one text at a time by registerSenderOf and
  // serves as the reference.
  auto other = Store::open(dir / "other.mdb");
  // The transaction is open before the registrar is built and spans every add. It is committed
  // before the rows are read back for the comparison.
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
  // 250000 pairs of "()" on each side make 500000 bytes each, a megabyte in all around one angle
  // address.
  std::string pairs;
  for (int i = 0; i < 250000; ++i) pairs += "()";
  const Cp932Text fromText = Cp932Text::fromUtf8(pairs + " <taro@example.jp> " + pairs);
  auto start = std::chrono::steady_clock::now();
  registerSenderOf(*store, fromText);
  // Measured on the steady clock, so a change of the wall clock cannot fail or pass the one-second
  // limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(allRows(*store), (std::vector<Row>{{"taro@example.jp", " "}}));
}

// An empty address is refused with kAddressMissing and stores nothing. An empty name is stored as
// a single blank, and an address of blanks alone is still accepted as text.
TEST_F(StoreTest, AddInsertsOrReplacesTheName) {
  ScriptedPrompter prompter;
  EXPECT_FALSE(addAddress(*store, prompter, "", "Taro"));
  EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string(msg::kAddressMissing)});
  EXPECT_TRUE(allRows(*store).empty());

  prompter.messages.clear();
  EXPECT_TRUE(addAddress(*store, prompter, "taro@example.jp", ""));
  EXPECT_TRUE(addAddress(*store, prompter, "  ", "blanks"));
  EXPECT_TRUE(addAddress(*store, prompter, "o'brien@example.ie", "\"Dan\" O'Brien"));
  EXPECT_EQ(allRows(*store), (std::vector<Row>{{"taro@example.jp", " "},
                                               {"  ", "blanks"},
                                               {"o'brien@example.ie", "\"Dan\" O'Brien"}}));

  // A registered address, in any letter case, gets the new name; an empty one becomes a blank.
  addAddress(*store, prompter, "TARO@example.jp", "Taro");
  EXPECT_EQ(allRows(*store)[0], (Row{"taro@example.jp", "Taro"}));
  addAddress(*store, prompter, "taro@example.jp", "");
  EXPECT_EQ(allRows(*store)[0], (Row{"taro@example.jp", " "}));
  // Still three rows: both re-adds updated the existing row instead of inserting a new one.
  EXPECT_EQ(allRows(*store).size(), 3u);
  EXPECT_TRUE(prompter.messages.empty());
}

// Each malformed sequence is tried once inside the address and once inside the name. Every attempt
// must give kNotUtf8 alone and leave メール empty.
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
    // The braced list takes its element type from the first std::pair, so the second entry becomes
    // a pair of strings too. The first entry puts the bad bytes in the address, the second in the
    // name.
    for (auto [address, name] : {std::pair{text, std::string("Taro")}, {"taro@example.jp", text}}) {
      ScriptedPrompter prompter;
      EXPECT_FALSE(addAddress(*store, prompter, address, name));
      EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string(msg::kNotUtf8)});
    }
  }
  EXPECT_TRUE(allRows(*store).empty());
  ScriptedPrompter prompter;
  // A four-byte emoji, a non-ASCII domain and U+10FFFF, the highest code point, are accepted and
  // stored byte for byte.
  EXPECT_TRUE(addAddress(*store, prompter, "😀@例え.jp", "\u00e9t\u00e9 \U0010FFFF"));
  EXPECT_EQ(allRows(*store), (std::vector<Row>{{"😀@例え.jp", "\u00e9t\u00e9 \U0010FFFF"}}));
}

// A pattern that every sender matches would switch the junk check off; a full-width mark matches
// no address as mails write it.
TEST_F(StoreTest, AddRefusesEverySenderAndWarnsOfFullWidthMarks) {
  // In these cases only patterns made of stars and at signs alone are refused. "*@*.jp" and "*@"
  // are stored as patterns, and the full-width marks are stored as plain addresses with a warning.
  const struct {
    const char* address;
    bool added;
    std::string_view message;  // none when empty
  } cases[] = {
      {"*", false, msg::kEverySenderRefused},
      {"*@*", false, msg::kEverySenderRefused},
      {"**@***", false, msg::kEverySenderRefused},
      {"*@*.jp", true, {}},
      {"*@", true, {}},
      {"taro＠example.jp", true, msg::kFullWidthWarning},
      {"＊@example.jp", true, msg::kFullWidthWarning},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    ScriptedPrompter prompter;
    EXPECT_EQ(addAddress(*store, prompter, c.address, "Name"), c.added);
    EXPECT_EQ(prompter.messages, c.message.empty()
                                     ? std::vector<std::string>{}
                                     : std::vector<std::string>{std::string(c.message)});
  }
  // The full-width "＠" and "＊" are no ASCII marks, so those two inputs land in メール, not in パターン.
  EXPECT_EQ(allRows(*store),
            (std::vector<Row>{{"taro＠example.jp", "Name"}, {"＊@example.jp", "Name"}}));
  EXPECT_EQ(allPatterns(*store), (std::vector<Row>{{"*@*.jp", "Name"}, {"*@", "Name"}}));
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

  // An empty key gives nullopt, not an empty list, plus the kSearchKeyMissing message.
  EXPECT_EQ(searchAddresses(*store, prompter, ""), std::nullopt);
  EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string(msg::kSearchKeyMissing)});
}

// An empty address is Refused with a prompt, an unknown one is NotRegistered, and a match ignores
// letter case. The messages echo the text as typed, such as "TARO@…", not as stored.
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

TEST_F(StoreTest, DeleteAllAsksFirst) {
  insertRows(*store, {{"taro@example.jp", " "}, {"hanako@example.jp", "Hanako"}});
  ScriptedPrompter prompter;
  // The answers are used in order: the first call is declined and keeps both rows, the second is
  // confirmed and empties the table.
  prompter.answers = {false, true};

  EXPECT_FALSE(deleteAllAddresses(*store, prompter));
  EXPECT_EQ(allRows(*store).size(), 2u);

  EXPECT_TRUE(deleteAllAddresses(*store, prompter));
  EXPECT_TRUE(allRows(*store).empty());
  // The same question is asked on both calls, and neither outcome adds a message.
  EXPECT_EQ(prompter.questions, std::vector<std::string>(2, "全データを削除しますか。"));
  EXPECT_TRUE(prompter.messages.empty());
}

// A "*" matches any run of characters, the empty run included, and letters compare ignoring case.
// "*@*.Example.co.jp" needs a dot before "example", so "notexample.co.jp" fails, and nothing may
// follow the domain.
TEST(PatternList, MatchesWhatTheStoresLikeMatches) {
  const std::vector<std::string> patterns = {
      "*@example.co.jp", "*@*.Example.co.jp", "news-*@shop.example", "info@*",
      "*spam*",          "*@例え.jp",         "a*b*c@x.jp",          "exact@x.jp"};
  struct Case {
    const char* address;
    bool expected;
  } cases[] = {
      {"taro@example.co.jp", true},
      {"TARO@EXAMPLE.CO.JP", true},
      {"taro@mail.example.co.jp", true},
      {"taro@notexample.co.jp", false},
      {"taro@example.co.jp.evil.example", false},
      {"news-weekly@shop.example", true},
      {"News-@Shop.Example", true},
      {"weekly-news@shop.example", false},
      {"info@anything", true},
      {"x.info@anything", false},
      {"no-spam-here@x.example", true},
      {"花子@例え.jp", true},
      {"花子@例え.jpn", false},
      {"a-b-c@x.jp", true},
      {"a-c-b@x.jp", false},
      {"EXACT@x.jp", true},
      {"exact@x.jpx", false},
      {"@", false},
  };
  const PatternList list(patterns);
  for (const Case& c : cases) {
    EXPECT_EQ(list.matches(c.address), c.expected) << c.address;
  }
  // An empty list matches nothing, and a list holding only "*" matches any address.
  EXPECT_FALSE(PatternList().matches("taro@example.co.jp"));
  EXPECT_TRUE(PatternList({"*"}).matches("anyone@anywhere"));

  // Many small pattern lists over a few characters, against the patterns tried one by one.
  std::mt19937 random(10);
  // The length is uniform in 0..maxLength, and each character is drawn from the alphabet. The
  // fixed seed 10 makes every run draw the same inputs.
  auto text = [&](std::size_t maxLength, std::string_view alphabet) {
    std::string t(random() % (maxLength + 1), ' ');
    for (char& c : t) c = alphabet[random() % alphabet.size()];
    return t;
  };
  for (int round = 0; round < 500; ++round) {
    // From 0 to 5 patterns per round, so the empty list and empty patterns are tried too.
    std::vector<std::string> some(random() % 6);
    for (std::string& p : some) p = text(6, "ab@.*A");
    const PatternList indexed(some);
    for (int i = 0; i < 20; ++i) {
      const std::string address = text(8, "abAB@.");
      // The reference tries starLike on each pattern alone, and the indexed list must give the
      // same answer for every address.
      const bool expected = std::any_of(some.begin(), some.end(),
                                        [&](const std::string& p) { return starLike(p, address); });
      ASSERT_EQ(indexed.matches(address), expected)
          << address << " ~ " << ::testing::PrintToString(some);
    }
  }
}

// Patterns go to パターン and plain addresses to メール. A re-add in other letter case finds the stored
// pattern, and an empty name becomes a blank, as for addresses.
TEST_F(StoreTest, PatternsAreKeptApartAndServedLikeAddresses) {
  ScriptedPrompter prompter;
  addAddress(*store, prompter, "*@example.co.jp", "Example Co.");
  addAddress(*store, prompter, "taro@example.co.jp", "Taro");
  EXPECT_EQ(allRows(*store), (std::vector<Row>{{"taro@example.co.jp", "Taro"}}));
  EXPECT_EQ(allPatterns(*store), (std::vector<Row>{{"*@example.co.jp", "Example Co."}}));
  // Added again in other letter case: the name is replaced, as an address's is.
  addAddress(*store, prompter, "*@EXAMPLE.co.jp", "");
  EXPECT_EQ(allPatterns(*store), (std::vector<Row>{{"*@example.co.jp", " "}}));
  EXPECT_TRUE(PatternList::read(*store).matches("hanako@example.co.jp"));

  // A From line that holds "*" registers an exact address, never a pattern.
  registerSenderOf(*store, Cp932Text::fromUtf8(" \"Everyone\" <*@*>"));
  // Registering a sender whose From line reads "*@*" adds a row to メール only, so the pattern count
  // stays 1 and no catch-all is created.
  EXPECT_EQ(allPatterns(*store).size(), 1u);
  EXPECT_FALSE(PatternList::read(*store).matches("anyone@anywhere.example"));

  std::vector<std::string> listed;
  // メール rows are visited first and パターン rows after them, with the flag telling which table each
  // came from; the first argument is not used.
  forEachRegisteredAddress(*store, [&](auto, std::string_view address, bool pattern) {
    listed.push_back(std::string(address) + (pattern ? " 1" : " 0"));
  });
  EXPECT_EQ(listed,
            (std::vector<std::string>{"taro@example.co.jp 0", "*@* 0", "*@example.co.jp 1"}));
  // Search reads both tables. A key of "*@*" is itself a wildcard, so it finds all three entries.
  EXPECT_EQ(searchAddresses(*store, prompter, "example.co"),
            (std::vector<std::string>{"taro@example.co.jp", "*@example.co.jp"}));
  EXPECT_EQ(searchAddresses(*store, prompter, "*@*"),
            (std::vector<std::string>{"taro@example.co.jp", "*@*", "*@example.co.jp"}));

  // Deleting reaches パターン as well and ignores letter case there. "*@*" is then deleted from メール as
  // the plain address it is.
  EXPECT_EQ(deleteAddress(*store, prompter, "*@Example.co.jp"), DeleteOutcome::Deleted);
  EXPECT_TRUE(allPatterns(*store).empty());
  EXPECT_EQ(deleteAddress(*store, prompter, "*@*"), DeleteOutcome::Deleted);
  EXPECT_EQ(allRows(*store), (std::vector<Row>{{"taro@example.co.jp", "Taro"}}));
  EXPECT_EQ(prompter.messages,
            (std::vector<std::string>{"*@Example.co.jp を削除しました。", "*@* を削除しました。"}));

  addAddress(*store, prompter, "news-*@shop.example", "Shop");
  // One confirmation clears both tables.
  prompter.answers = {true};
  EXPECT_TRUE(deleteAllAddresses(*store, prompter));
  EXPECT_TRUE(allRows(*store).empty());
  EXPECT_TRUE(allPatterns(*store).empty());
}

// ".csv" is appended unless the path already contains the lower-case ".csv" somewhere, even inside
// a folder name or before another extension. ".CSV" does not count. An empty choice gives nullopt.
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
class ExportTest : public StoreTest {
 protected:
  // out is initialised before the constructor body runs, so the folder is created under the
  // fixture's dir.
  ExportTest() { std::filesystem::create_directory(out); }
  std::filesystem::path out = dir / "out";
};

// Each line is "name,address" in CP932 and ends in CR LF. A Null or blank name is written as a
// single blank, an empty name as nothing. A field holding a comma, quote or line break is quoted
// with its quotes doubled. A field starting with =, +, -, @ or an apostrophe gets a leading
// apostrophe and is quoted. Pattern rows, and an address holding "*", carry a third field naming
// their table, so that an import reads them back as the same kind.
TEST_F(ExportTest, ExportWritesOneCp932LinePerAddress) {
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
  // Put into パターン, so the file must list it after every メール row, with its table mark.
  registerEntry(*store, "*@example.co.jp", "Example Co.");
  ScriptedPrompter prompter;
  auto written = exportAddresses(*store, prompter, (out / "list").string());
  // The returned path is the one actually written, with ".csv" appended to the chosen "list".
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
            "O'Brien,o'brien@example.ie\r\n"
            "\"''=1\",apostrophe@example.jp\r\n"
            " ,*@*,\x83\x41\x83\x68\x83\x8c\x83\x58\r\n"                          // アドレス
            "Example Co.,*@example.co.jp,\x83\x70\x83\x5e\x81\x5b\x83\x93\r\n");  // パターン
  EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string(msg::kExported)});
  // Only list.csv remains in the folder; nothing else written during the export is left.
  EXPECT_EQ(filesIn(out), (std::vector<std::string>{"list.csv"}));
}

// The records of an RFC 4180 file: fields apart at commas, records ending in CR LF, a quoted
// field holding commas, line breaks and doubled quotes. Anything else fails the test.
std::vector<std::vector<std::string>> readCsv(std::string_view bytes) {
  // A strict reader: anything it cannot parse is reported as a test failure, together with the
  // records read so far.
  std::vector<std::vector<std::string>> records;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::vector<std::string>& record = records.emplace_back();
    // After each field, a comma moves on to the next field. The "&& ++i" steps past the comma and
    // is always nonzero, so it never ends the loop itself.
    do {
      std::string& field = record.emplace_back();
      if (i < bytes.size() && bytes[i] == '"') {
        // The loop stops only at a lone quote. On a doubled quote the first is skipped and the
        // second appended, so "" becomes ". Running off the end means the quote was never closed.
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
        // An unquoted field runs to the next comma, quote or line break. A quote that follows it
        // then fails the CR LF check below.
        std::size_t end = std::min(bytes.find_first_of(",\"\r\n", i), bytes.size());
        field = bytes.substr(i, end - i);
        i = end;
      }
    } while (i < bytes.size() && bytes[i] == ',' && ++i);
    // Every record, the last included, must end in CR LF, so text after a closing quote or a bare
    // LF fails here.
    if (bytes.substr(i, 2) != "\r\n") {
      ADD_FAILURE() << "record " << records.size() << " does not end in CR LF";
      return records;
    }
    i += 2;
  }
  return records;
}

TEST_F(ExportTest, EveryFieldReadsBackAsWritten) {
  // undecodable holds whatever UTF-8 Cp932Text gives for those three bytes. The check near the end
  // requires the exported field to give back the same text.
  const std::string undecodable = Cp932Text::fromBytes("\xEE\xEE\xBF").utf8();  // 0xEE, 錞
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
    // Name first, then address, in the order of the fields in each record.
    const std::string texts[] = {*rows[r].second, rows[r].first};
    ASSERT_EQ(records[r].size(), 2u) << texts[1];
    for (int f = 0; f < 2; ++f) {
      // The expected bytes are what Cp932Text::fromUtf8 gives, plus the apostrophe the export puts
      // before a leading =, +, - or @. The reader must return them exactly, even when they are a
      // quote, CR, LF or comma.
      std::string written = Cp932Text::fromUtf8(texts[f]).bytes();
      if (std::string_view("=+-@").find(written[0]) != std::string_view::npos)
        written.insert(0, "'");
      EXPECT_EQ(records[r][f], written) << texts[f];
    }
  }
  EXPECT_EQ(Cp932Text::fromBytes(records[8][0]).utf8(), undecodable);
  // The report lists the five private-use names, in row order, as the ones written inexactly.
  EXPECT_EQ(prompter.messages, std::vector<std::string>{msg::exportedInexactly(
                                   8, {"\uF7A2", "a\uF78Ab", "\uF78D", "a\uF7ACb", "\uF7BDcmd"})});
}

// The old file is replaced as a whole. An empty store leaves it empty, not holding a cut-off
// remainder of the longer old content.
TEST_F(ExportTest, ExportReplacesAFileWholeAndWritesAnEmptyList) {
  writeBytes(out / "old.csv", "a much longer old content that must vanish entirely\r\n");
  ScriptedPrompter prompter;
  EXPECT_EQ(exportAddresses(*store, prompter, (out / "old.csv").string()), out / "old.csv");
  EXPECT_EQ(readBytes(out / "old.csv"), "");
  EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string(msg::kExported)});

  // A cancelled dialog writes nothing and says nothing.
  prompter.messages.clear();
  // An empty choice, as a cancelled dialog gives, returns nullopt before any file is touched.
  EXPECT_EQ(exportAddresses(*store, prompter, ""), std::nullopt);
  EXPECT_TRUE(prompter.messages.empty());
}

// There are two unwritable targets: one whose parent folder is missing, and a folder that bears
// the file's name. The error names the target as given, and no message is shown.
TEST_F(ExportTest, ExportThatCannotWriteNamesTheFile) {
  insertRows(*store, {{"taro@example.jp", "Taro"}});
  std::filesystem::create_directory(out / "folder.csv");
  const std::string missing = (out / "missing" / "list.csv").string();
  const std::string folder = (out / "folder.csv").string();
  for (const std::string& target : {missing, folder}) {
    ScriptedPrompter prompter;
    try {
      exportAddresses(*store, prompter, target);
      ADD_FAILURE() << "no error for " << target;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "ファイル「" + target + "」に書き込めません。");
    }
    EXPECT_TRUE(prompter.messages.empty());
  }
  // The folder stays empty, and nothing else appears in out.
  EXPECT_TRUE(std::filesystem::is_directory(out / "folder.csv"));
  EXPECT_TRUE(std::filesystem::is_empty(out / "folder.csv"));
  EXPECT_EQ(filesIn(out), (std::vector<std::string>{"folder.csv"}));
}

// A link at the chosen name, as another user can plant one in a shared folder such as /tmp, is
// never written through: it is refused, naming it, and one planted while the export writes is
// replaced by the rename.
TEST_F(ExportTest, ExportNeverWritesThroughALink) {
  // Both a link to an existing file and a dangling link are refused with fileFailure naming the
  // target. victim keeps its content, and no new file appears.
  insertRows(*store, {{"taro@example.jp", "Taro"}});
  writeBytes(out / "victim", "mine\n");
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

  // The seam runs just before the final rename and plants a link at the target then. The rename
  // replaces the link itself, so the written file is regular and victim keeps "mine\n".
  seams::beforeReplaceRename = [&] {
    std::filesystem::create_symlink(out / "victim", out / "late.csv");
  };
  ScriptedPrompter prompter;
  exportAddresses(*store, prompter, (out / "late.csv").string());
  // Cleared at once so that later tests run without the hook.
  seams::beforeReplaceRename = nullptr;
  EXPECT_FALSE(std::filesystem::is_symlink(out / "late.csv"));
  EXPECT_EQ(readBytes(out / "late.csv"), "Taro,taro@example.jp\r\n");
  EXPECT_EQ(readBytes(out / "victim"), "mine\n");
}

// The round trip covers names with leading formula marks and apostrophes, commas, quotes and a
// line break, "*@*" and "*@example.jp" kept as addresses in メール, and two patterns, one of them
// named "=news".
TEST_F(ExportTest, ExportThenImportGivesBackTheSameList) {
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

  // The import goes into a new, empty store, so every line counts as added.
  auto empty = Store::open(out / "empty.mdb");
  ImportResult result = importAddresses(*empty, prompter, out / "list.csv");
  EXPECT_EQ(allRows(*empty), rows);
  EXPECT_EQ(allPatterns(*empty), patterns);
  EXPECT_EQ(result.added, rows.size() + patterns.size());
  EXPECT_EQ(result.updated, 0u);
  EXPECT_EQ(result.skipped, 0u);
  EXPECT_EQ(prompter.messages.back(),
            "アドレスをインポートしました (CP932 として読みました): 追加 17 件、更新 0 "
            "件、スキップ 0 件。\n"
            "11〜12 行目: 改行を含む名前の 1 件として登録しました");
}

// A text in UTF-16 with its byte-order mark.
std::string utf16(std::u16string_view text, bool bigEndian) {
  // The byte-order mark comes first. Each UTF-16 unit is split into its high and low byte, in the
  // order the endianness gives, and a lone surrogate passes through unchanged.
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

TEST_F(StoreTest, ImportRegistersEachLineAsAddDoes) {
  struct Case {
    const char* label;
    std::string bytes;
    std::vector<Row> rows;  // after taro@example.jp "Old", registered before
    std::vector<Row> patterns;
    std::size_t added, updated;
    std::vector<std::pair<std::size_t, std::string_view>> skipped;
    // Most cases have no byte-order mark and no UTF-8 beyond CP932, so they are read as CP932.
    ListEncoding encoding = ListEncoding::Cp932;
  } cases[] = {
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
       {{"taro@example.jp", "Old"}, {"yamada@example.jp", "山田"}, {"hanako@example.jp", "花子"}},
       {},
       2,
       0,
       {},
       ListEncoding::Utf8},
      {"UTF-16LE with a byte-order mark",
       utf16(u"山田,yamada@example.jp\r\n\"a\0b\",nul@example.jp\r\n\xD800,lone@example.jp"sv,
             false),
       {{"taro@example.jp", "Old"}, {"yamada@example.jp", "山田"}},
       {},
       1,
       0,
       {{2, msg::kImportNul}, {3, msg::kImportNotUtf16}},
       ListEncoding::Utf16Le},
      {"UTF-16BE with a byte-order mark",
       utf16(u"😀,yamada@example.jp\r\n"sv, true),
       {{"taro@example.jp", "Old"}, {"yamada@example.jp", "😀"}},
       {},
       1,
       0,
       {},
       ListEncoding::Utf16Be},
      {"NUL in a field",
       std::string("Ha\0ko,hanako@example.jp\r\nJiro,ji\0ro@example.jp\r\n", 48),
       {{"taro@example.jp", "Old"}},
       {},
       0,
       0,
       {{1, msg::kImportNul}, {2, msg::kImportNul}}},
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
      {"a pattern that every sender matches",
       "All,*@*\r\nStars,**\r\nMarked,*@**,\x83\x70\x83\x5e\x81\x5b\x83\x93\r\nJp,*@*.jp\r\n",
       {{"taro@example.jp", "Old"}},
       {{"*@*.jp", "Jp"}},
       1,
       0,
       {{1, msg::kImportEverySender}, {2, msg::kImportNoAt}, {3, msg::kImportEverySender}}},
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
       "\"Yamada\" T,yamada@example.jp\r\n\"a\",\"b\",c@example.jp\r\nHanako,hanako@example.jp\r\n",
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
      {"a line that is no UTF-8 in a marked file",
       "\xEF\xBB\xBF\x8e\x52,yamada@example.jp\r\nHanako,hanako@example.jp\r\n",
       {{"taro@example.jp", "Old"}, {"hanako@example.jp", "Hanako"}},
       {},
       1,
       0,
       {{1, msg::kImportNotUtf8}},
       ListEncoding::Utf8},
      {"a line beyond the longest record, quoted or not",
       std::string(kLongestRecord + 1, 'a') + "\r\n\"" + std::string(kLongestRecord, 'b') +
           ",\"\r\nHanako,hanako@example.jp\r\n",
       {{"taro@example.jp", "Old"}, {"hanako@example.jp", "Hanako"}},
       {},
       1,
       0,
       {{1, msg::kImportTooLong}, {2, msg::kImportTooLong}}},
  };
  // Both tables are emptied and the "Old" row restored, so no case sees another's rows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    store->execute("DELETE FROM メール ;");
    store->execute("DELETE FROM パターン ;");
    insertRows(*store, {{"taro@example.jp", "Old"}});
    writeBytes(dir / "list.csv", c.bytes);
    ScriptedPrompter prompter;
    ImportResult result = importAddresses(*store, prompter, dir / "list.csv");
    EXPECT_EQ(allRows(*store), c.rows);
    EXPECT_EQ(allPatterns(*store), c.patterns);
    EXPECT_EQ(result.added, c.added);
    EXPECT_EQ(result.updated, c.updated);
    EXPECT_EQ(result.encoding, c.encoding);
    // A note with an empty reason only informs, like the one for a name that spans lines, and is
    // not a skip.
    std::vector<std::pair<std::size_t, std::string_view>> skipped;
    for (const ImportNote& s : result.notes) {
      if (!s.reason.empty()) skipped.emplace_back(s.line, s.reason);
    }
    EXPECT_EQ(skipped, c.skipped);
    EXPECT_EQ(result.skipped, c.skipped.size());
    // Each import reports once, however many lines it skipped or added.
    EXPECT_EQ(prompter.messages.size(), 1u);
  }
}

// Without a byte-order mark a file is CP932, as the export writes it, unless it is UTF-8 that
// CP932 would not give: a character of three bytes or more, or bytes that are no CP932.
TEST(ListEncodingTest, DetectsTheEncodingOfAList) {
  // With 65535 bytes before it, the next character's first byte is the last of the first 65536
  // bytes and the rest of it follows.
  const std::string longRun(64 * 1024 - 1, 'a');  // a character across two blocks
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
    // Long inputs are traced by their last 8 bytes only, which keeps the output readable.
    SCOPED_TRACE(
        ::testing::PrintToString(c.bytes.substr(c.bytes.size() > 40 ? c.bytes.size() - 8 : 0)));
    std::string_view rest = c.bytes;
    // The callback fills up to size bytes from what remains and returns how many it wrote, 0 at
    // the end. detectListEncoding decides from the bytes read this way.
    const ListEncoding found = detectListEncoding([&](char* data, std::size_t size) {
      const std::size_t n = std::min(size, rest.size());
      std::copy_n(rest.data(), n, data);
      rest.remove_prefix(n);
      return n;
    });
    EXPECT_EQ(found, c.expected);
  }
}

// The report gives the encoding used and the counts, then one line per note, citing physical line
// numbers: 2 for the line without '@', 3 for the unclosed quote, 4〜5 for the name that spans
// lines.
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
  // 250 lines without a comma or '@' are each skipped with kImportNoAt. The last line is valid,
  // and read as UTF-8, as forced, its name is "é".
  for (int i = 0; i < 250; ++i) many += "\xC3\xA9\r\n";
  many += "\xC3\xA9,e@example.jp\r\n";
  writeBytes(dir / "many.csv", many);
  prompter.messages.clear();
  ImportResult result = importAddresses(*store, prompter, dir / "many.csv", ListEncoding::Utf8);
  EXPECT_EQ(result.skipped, 250u);
  // Only the first kNotesShown notes are kept: the last kept one is on line kNotesShown, and the
  // report counts the other 150.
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

// A missing file and a folder both raise an Error whose text contains the path. No message is
// shown, and the existing row stays as it was.
TEST_F(StoreTest, ImportOfAFileThatCannotBeReadChangesNothing) {
  insertRows(*store, {{"taro@example.jp", "Taro"}});
  std::filesystem::create_directory(dir / "folder.csv");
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

// The export streams the rows into the file: a store that fails on the way reports its own
// failure, and no file is left.
TEST_F(ExportTest, ExportOfAFailingStoreWritesNoFile) {
  ScriptedPrompter prompter;
  // With メール dropped, the export's query fails. The error then comes from the store and does not
  // name list.csv, and out must be left empty.
  store->execute("DROP TABLE メール ;");
  try {
    exportAddresses(*store, prompter, (out / "list.csv").string());
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()).find("list.csv"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(prompter.messages.empty());
  EXPECT_TRUE(filesIn(out).empty());
}

}  // namespace
}  // namespace noctaris
