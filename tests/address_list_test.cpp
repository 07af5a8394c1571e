// The hand-kept list: adding, searching and deleting addresses, and the patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "addresses/address_list.h"
#include "addresses/domain.h"
#include "addresses/patterns.h"
#include "addresses/sender.h"
#include "common/messages.h"
#include "mailbox/cp932_text.h"
#include "store/like.h"
#include "support/address_rows.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

using test::allPatterns;
using test::allRows;
using test::insertRows;
using test::ScriptedPrompter;
using test::StoreTest;
using namespace std::literals;
using Row = test::AddressRow;

// An empty address is refused with kAddressMissing and stores nothing. An empty name is stored as
// a single blank, and an address of blanks alone is accepted as text.
TEST_F(StoreTest, AddInsertsOrReplacesTheName) {
  ScriptedPrompter prompter;
  EXPECT_FALSE(addAddress(*store, prompter, "", "Taro"));
  EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string(msg::kAddressMissing)});
  EXPECT_TRUE(allRows(*store).empty());

  prompter.messages.clear();
  EXPECT_TRUE(addAddress(*store, prompter, "taro@example.jp", ""));
  EXPECT_TRUE(addAddress(*store, prompter, "  ", "blanks"));
  // Quotes and apostrophes in the address and the name are stored just as given, as the expected
  // rows show.
  EXPECT_TRUE(addAddress(*store, prompter, "o'brien@example.ie", "\"Dan\" O'Brien"));
  EXPECT_EQ(allRows(*store), (std::vector<Row>{{"taro@example.jp", " "},
                                               {"  ", "blanks"},
                                               {"o'brien@example.ie", "\"Dan\" O'Brien"}}));

  // A registered address, in any letter case, gets the new name; an empty one becomes a blank.
  addAddress(*store, prompter, "TARO@example.jp", "Taro");
  EXPECT_EQ(allRows(*store)[0], (Row{"taro@example.jp", "Taro"}));
  addAddress(*store, prompter, "taro@example.jp", "");
  EXPECT_EQ(allRows(*store)[0], (Row{"taro@example.jp", " "}));
  // Still three rows: both re-adds updated the existing row instead of inserting one.
  EXPECT_EQ(allRows(*store).size(), 3u);
  EXPECT_TRUE(prompter.messages.empty());
}

// Each malformed sequence is tried once inside the address and once inside the name. Every attempt
// must give kNotUtf8 alone, and メール stays empty.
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
  // An emoji, a non-ASCII domain and U+10FFFF, the highest code point, are accepted and stored
  // byte for byte.
  EXPECT_TRUE(addAddress(*store, prompter, "😀@例え.jp", "\u00e9t\u00e9 \U0010FFFF"));
  EXPECT_EQ(allRows(*store), (std::vector<Row>{{"😀@例え.jp", "\u00e9t\u00e9 \U0010FFFF"}}));
}

// A pattern that every sender matches would switch the junk check off; a full-width mark matches
// no address as mails write it.
TEST_F(StoreTest, AddRefusesTooBroadPatternsAndWarnsOfFullWidthMarks) {
  // The refusal text is built from the pattern as typed, so the expected message is built the same
  // way.
  const std::string openDomain = msg::openDomainRefused("*@*example.co.jp");
  // Each case gives the input, what addAddress returns, and the one message expected. A
  // public-suffix refusal names the suffix in normal form: "*@*.CO.JP." reports "co.jp", and
  // "*@*.ｃｏｍ" reports "com".
  const struct {
    const char* address;
    bool added;
    std::string message;  // none when empty
  } cases[] = {
      {"*", false, std::string(msg::kEverySenderRefused)},
      {"*@*", false, std::string(msg::kEverySenderRefused)},
      {"**@***", false, std::string(msg::kEverySenderRefused)},
      // The normal form decides: the full-width star, the trailing dot and the domain's spelling.
      {"*@＊", false, std::string(msg::kEverySenderRefused)},
      {"*@*.", false, std::string(msg::kEverySenderRefused)},
      {"*@*.*", false, msg::openDomainRefused("*@*.*")},
      {"*@*example.co.jp", false, openDomain},
      {"info@*", false, msg::openDomainRefused("info@*")},
      {"*@", false, msg::openDomainRefused("*@")},
      {"*@*.co.jp", false, msg::publicSuffixRefused("*@*.co.jp", "co.jp")},
      {"*@*.CO.JP.", false, msg::publicSuffixRefused("*@*.CO.JP.", "co.jp")},
      {"*@*.com", false, msg::publicSuffixRefused("*@*.com", "com")},
      {"*@*.jp", false, msg::publicSuffixRefused("*@*.jp", "jp")},
      {"*@＊.example", false, msg::publicSuffixRefused("*@＊.example", "example")},
      {"*@*.ｃｏｍ", false, msg::publicSuffixRefused("*@*.ｃｏｍ", "com")},
      {"*@*.公司.cn", false, msg::publicSuffixRefused("*@*.公司.cn", "xn--55qx5d.cn")},
      {"*@*.blogspot.com", false, msg::publicSuffixRefused("*@*.blogspot.com", "blogspot.com")},
      {"*.co.jp", false, msg::publicSuffixRefused("*.co.jp", "co.jp")},
      {"*@example.co.jp", true, {}},
      {"*@*.example.co.jp", true, {}},
      {"news-*@shop.example", true, {}},
      {"*@例え.jp", true, {}},
      {"*.example.jp", true, {}},
      {"taro＠example.jp", true, std::string(msg::kFullWidthWarning)},
      {"＊@example.jp", true, std::string(msg::kFullWidthWarning)},
  };
  // A fresh prompter per case keeps messages from carrying over, and SCOPED_TRACE labels failures
  // with the input.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    ScriptedPrompter prompter;
    EXPECT_EQ(addAddress(*store, prompter, c.address, "Name"), c.added);
    EXPECT_EQ(prompter.messages,
              c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
  }
  // Only the two full-width inputs land in メール. Their "＠" or "＊" is no ASCII mark, so they are
  // kept as plain addresses, with a warning.
  EXPECT_EQ(allRows(*store),
            (std::vector<Row>{{"taro＠example.jp", "Name"}, {"＊@example.jp", "Name"}}));
  // Accepted patterns go to パターン in the order added. Refused inputs store nothing in either table.
  EXPECT_EQ(allPatterns(*store), (std::vector<Row>{{"*@example.co.jp", "Name"},
                                                   {"*@*.example.co.jp", "Name"},
                                                   {"news-*@shop.example", "Name"},
                                                   {"*@例え.jp", "Name"},
                                                   {"*.example.jp", "Name"}}));
}

// A pattern too broad for add that a list of an older version holds keeps no mail.
TEST_F(StoreTest, StoredPatternsThatAreTooBroadMatchNothing) {
  // The rows are written with plain SQL, so addAddress's refusal never sees them; the name column
  // gets the single blank that addAddress stores.
  for (const char* pattern : {"*@＊", "*@*.jp", "*@*example.co.jp", "*@shop.example"}) {
    store->execute("INSERT INTO パターン (パターン,予備１) VALUES (?,' ') ;", {pattern});
  }
  // read drops the three too-broad rows, so only "*@shop.example" is left.
  const PatternList patterns = PatternList::read(*store);
  EXPECT_EQ(patterns.size(), 1u);
  EXPECT_TRUE(patterns.matches("sale@shop.example"));
  // Each address would match one of the dropped patterns, and none matches now.
  for (const char* address : {"spam@evil.jp", "spam@evilexample.co.jp", "spam@evil.example"}) {
    EXPECT_FALSE(patterns.matches(address)) << address;
  }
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

  // An empty key gives nullopt, not an empty list, plus kSearchKeyMissing.
  EXPECT_EQ(searchAddresses(*store, prompter, ""), std::nullopt);
  EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string(msg::kSearchKeyMissing)});
}

// An empty address is Refused with a prompt, an unknown one is NotRegistered, and a match ignores
// letter case. Messages echo the text as typed, such as "TARO@…".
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
  // The same question is asked on both calls, and neither adds a message.
  EXPECT_EQ(prompter.questions, std::vector<std::string>(2, "全データを削除しますか。"));
  EXPECT_TRUE(prompter.messages.empty());
}

// A "*" matches any run, the empty one included, and letters compare ignoring case. The domain is
// compared in normal form, so Unicode and punycode spellings and a trailing dot agree, while
// "mail.xn--r8jz45g.jp" does not match "*@例え.jp".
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
      {"花子@xn--r8jz45g.jp", true},
      {"taro@Example.co.jp.", true},
      {"taro@mail.xn--r8jz45g.jp", false},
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
  // An empty list matches nothing, and a list holding only "*" matches anything.
  EXPECT_FALSE(PatternList().matches("taro@example.co.jp"));
  EXPECT_TRUE(PatternList({"*"}).matches("anyone@anywhere"));

  // Many small pattern lists over a few characters, against the patterns tried one by one.
  std::mt19937 random(10);
  // The length is uniform in 0..maxLength, and each character is drawn from the alphabet. The
  // fixed seed 10 makes every run repeat the same inputs.
  auto text = [&](std::size_t maxLength, std::string_view alphabet) {
    std::string t(random() % (maxLength + 1), ' ');
    for (char& c : t) c = alphabet[random() % alphabet.size()];
    return t;
  };
  for (int round = 0; round < 500; ++round) {
    // From 0 to 5 patterns per round, so the empty list and empty patterns occur too.
    std::vector<std::string> some(random() % 6);
    for (std::string& p : some) p = text(6, "ab@.*A");
    const PatternList indexed(some);
    for (int i = 0; i < 20; ++i) {
      const std::string address = text(8, "abAB@.");
      // Both compared in the normal form: without a trailing dot in the domain.
      const bool expected = std::any_of(some.begin(), some.end(), [&](const std::string& p) {
        // The reference tries starLike on each pattern alone, and the indexed list must agree for
        // every address.
        return starLike(normalPattern(p), normalAddress(address));
      });
      ASSERT_EQ(indexed.matches(address), expected)
          << address << " ~ " << ::testing::PrintToString(some);
    }
  }
}

// Patterns go to パターン and plain addresses to メール. A re-add in other letter case finds the stored
// pattern, and an empty name becomes a blank.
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

  // A From field that holds "*" registers an exact address, never a pattern.
  registerSenderOf(*store, Cp932Text::fromUtf8(" \"Everyone\" <*@example.jp>"));
  // The From line's "*@example.jp" went into メール as a plain address, so the pattern count stays 1.
  EXPECT_EQ(allPatterns(*store).size(), 1u);
  EXPECT_FALSE(PatternList::read(*store).matches("anyone@anywhere.example"));

  std::vector<std::string> listed;
  // メール rows are visited first and パターン rows after them, with the flag telling which; the first
  // argument is not used.
  forEachRegisteredAddress(*store, [&](auto, std::string_view address, bool pattern) {
    listed.push_back(std::string(address) + (pattern ? " 1" : " 0"));
  });
  EXPECT_EQ(listed, (std::vector<std::string>{"taro@example.co.jp 0", "*@example.jp 0",
                                              "*@example.co.jp 1"}));
  // Search reads both tables, and the key "*@*" is itself a wildcard that finds all three entries.
  EXPECT_EQ(searchAddresses(*store, prompter, "example.co"),
            (std::vector<std::string>{"taro@example.co.jp", "*@example.co.jp"}));
  EXPECT_EQ(searchAddresses(*store, prompter, "*@*"),
            (std::vector<std::string>{"taro@example.co.jp", "*@example.jp", "*@example.co.jp"}));

  // Deleting reaches パターン too and ignores letter case there. "*@example.jp" is then deleted from
  // メール as the plain address it is.
  EXPECT_EQ(deleteAddress(*store, prompter, "*@Example.co.jp"), DeleteOutcome::Deleted);
  EXPECT_TRUE(allPatterns(*store).empty());
  EXPECT_EQ(deleteAddress(*store, prompter, "*@example.jp"), DeleteOutcome::Deleted);
  EXPECT_EQ(allRows(*store), (std::vector<Row>{{"taro@example.co.jp", "Taro"}}));
  EXPECT_EQ(prompter.messages, (std::vector<std::string>{"*@Example.co.jp を削除しました。",
                                                         "*@example.jp を削除しました。"}));

  addAddress(*store, prompter, "news-*@shop.example", "Shop");
  // One confirmation clears both tables.
  prompter.answers = {true};
  EXPECT_TRUE(deleteAllAddresses(*store, prompter));
  EXPECT_TRUE(allRows(*store).empty());
  EXPECT_TRUE(allPatterns(*store).empty());
}

}  // namespace
}  // namespace noctaris
