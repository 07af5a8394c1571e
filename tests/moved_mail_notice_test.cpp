/*
 * Tests how the notice after a check names senders. senderShownName reduces a From text to the
 * name shown in the junk list, and movedMailNotice builds the notice's title and text from a
 * JunkList and the number of mails just moved.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/moved_mail_notice.h"

namespace noctaris {
namespace {

// A name of 41 characters becomes 39 plus "…", which keeps the shown length at 40. A missing or
// blank From gives （差出人なし）, and line breaks show as the visible symbols U+240D and U+240A.
TEST(MovedMailNoticeTest, NamesASenderAsTheJunkListShowsIt) {
  struct Case {
    const char* what;
    std::string fromText;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"a display name", " 山田 太郎 <taro@example.jp>", "山田 太郎"},
      {"a quoted name, its escapes undone", " \"激安\\\"ショップ\\\"\" <sale@junk.example>",
       "激安\"ショップ\""},
      {"an encoded name, decoded",
       " =?ISO-2022-JP?B?GyRCJU4lLyU/JWolOURMPy4bKEI=?= <news@example.jp>", "ノクタリス通信"},
      {"a bare address", " spam@example.com ", "spam@example.com"},
      {"angle brackets alone: the address", " <only@example.jp>", "only@example.jp"},
      {"an empty quoted name: the address", "\"\" <q@example.jp>", "q@example.jp"},
      {"an angle bracket inside the quotes", "\"a <b>\" <c@example.jp>", "a <b>"},
      {"no From line", "", "（差出人なし）"},
      {"blanks alone", " \t ", "（差出人なし）"},
      {"a line break in the name", "\"a\r\nb\" <c@example.jp>", "a\u240D\u240Ab"},
      {"40 characters stay", std::string(40, 'x'), std::string(40, 'x')},
      {"a longer name is cut off", "\"" + std::string(41, 'y') + "\" <y@example.jp>",
       std::string(39, 'y') + "…"},
  };
  for (const Case& c : cases) EXPECT_EQ(senderShownName(c.fromText), c.shown) << c.what;
}

// Builds a list whose rows carry only a From text, in the given order, converted to Cp932Text.
JunkList listFrom(const std::vector<std::string>& fromTexts) {
  JunkList list;
  for (const std::string& from : fromTexts) list.add(JunkMail{{}, Cp932Text::fromUtf8(from), {}});
  return list;
}

TEST(MovedMailNoticeTest, CountsTheMovedMailsAndNamesTheirFirstSenders) {
  struct Case {
    const char* what;
    std::vector<std::string> listed;
    std::size_t moved;
    MovedMailNotice notice;
  };
  const std::vector<Case> cases = {
      {"one mail", {"a <a@x.jp>"}, 1, {"1件のメールをごみ箱に移動しました", "差出人: a"}},
      {"only the mails this check added",
       {"earlier <e@x.jp>", "山田太郎 <t@x.jp>", "spam@example.com"},
       2,
       {"2件のメールをごみ箱に移動しました", "差出人: 山田太郎、spam@example.com"}},
      {"a sender once however many mails",
       {"a@x.jp", "b@x.jp", "a@x.jp", "\"b@x.jp\" <b@x.jp>"},
       4,
       {"4件のメールをごみ箱に移動しました", "差出人: a@x.jp、b@x.jp"}},
      {"three senders named, the others counted",
       {"a@x.jp", "b@x.jp", "", "c@x.jp", "d@x.jp", "a@x.jp"},
       6,
       {"6件のメールをごみ箱に移動しました", "差出人: a@x.jp、b@x.jp、（差出人なし） ほか2件"}},
  };
  for (const Case& c : cases) {
    const MovedMailNotice notice = movedMailNotice(listFrom(c.listed), c.moved);
    EXPECT_EQ(notice.title, c.notice.title) << c.what;
    EXPECT_EQ(notice.text, c.notice.text) << c.what;
  }
}

}  // namespace
}  // namespace noctaris
