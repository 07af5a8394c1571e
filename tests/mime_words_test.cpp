/*
 * Checks two decoders against tables of input and expected output. decodeMimeWords turns the
 * encoded words of a header into display text, and iso2022JpToUtf8 reads raw ISO-2022-JP bytes.
 * Each case carries a label that is streamed into the failure message, so a failing row names
 * itself while the loop goes on through the rest.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailbox/mime_words.h"

namespace noctaris {
namespace {

// Blanks between two words that both decode are dropped. Blanks beside plain text, or beside a
// word that stays undecoded, are kept.
TEST(MimeWordsTest, DecodesEncodedWordsForDisplay) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  };
  // A word that fails at any step (its character set, its encoding, its bytes or the characters
  // they yield) stays exactly as written. In "=?=?UTF-8?Q?x?=" the first "=?" opens no word and
  // stays. The scan then finds the full word after it, so the result is "=?x".
  const std::vector<Case> cases = {
      {"plain text", " Taro <taro@example.jp>", " Taro <taro@example.jp>"},
      {"ISO-2022-JP, B", " =?ISO-2022-JP?B?GyRCJU4lLyU/JWolOURMPy4bKEI=?= <news@example.jp>",
       " ノクタリス通信 <news@example.jp>"},
      {"ISO-2022-JP with NEC's row 13", "=?iso-2022-jp?b?GyRCLWo7M0VEGyhC?=", "㈱山田"},
      {"ISO-2022-JP, half-width katakana", "=?ISO-2022-JP?B?GyhJNkA2RRsoQg==?=", "ｶﾀｶﾅ"},
      {"Shift_JIS with a NEC character", "=?Shift_JIS?B?h0CDZYNYg2c=?=", "①テスト"},
      {"EUC-JP, Q", "=?EUC-JP?Q?=CE=EB=CC=DA?= <suzuki@example.jp>", "鈴木 <suzuki@example.jp>"},
      {"UTF-8, Q: underscore, lower case", "=?utf-8?q?Sale_=e3=81=82?=", "Sale あ"},
      {"a language after the character set", "=?UTF-8*ja?B?44GC?=", "あ"},
      {"adjacent words joined, blanks dropped", "=?UTF-8?B?44GC?= \t=?UTF-8?B?44GE?= x", "あい x"},
      {"a character split between two words", "=?UTF-8?B?5pel5g==?= =?UTF-8?B?nKw=?=", "日本"},
      {"words of two character sets",
       "=?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= =?UTF-8?B?44GC?=", "山田あ"},
      {"text right before a word", "Mr.=?UTF-8?Q?X?=", "Mr.X"},
      {"an unknown character set", "=?x-unknown?B?QUJD?= <a@b.jp>",
       "=?x-unknown?B?QUJD?= <a@b.jp>"},
      {"bytes that are no text of the set", "=?UTF-8?B?/w==?=", "=?UTF-8?B?/w==?="},
      {"no base64", "=?UTF-8?B?44G*?=", "=?UTF-8?B?44G*?="},
      {"a broken Q escape", "=?UTF-8?Q?a=4?=", "=?UTF-8?Q?a=4?="},
      {"an unknown encoding", "=?UTF-8?X?abc?=", "=?UTF-8?X?abc?="},
      {"no end", "=?UTF-8?B?44GC", "=?UTF-8?B?44GC"},
      {"no character set, then a word", "=?=?UTF-8?Q?x?=", "=?x"},
      {"a language without a character set", "=?*ja?Q?x?=", "=?*ja?Q?x?="},
      {"a control character", "=?UTF-8?Q?a=0Ab?=", "=?UTF-8?Q?a=0Ab?="},
      {"a bidirectional override", "=?UTF-8?B?4oCuZ3Bq?=", "=?UTF-8?B?4oCuZ3Bq?="},
      {"an escape of another set",
       "=?ISO-2022-JP?B?GyQoRDAhGyhC?=", "=?ISO-2022-JP?B?GyQoRDAhGyhC?="},
      {"blanks beside a word that does not decode stay",
       "=?UTF-8?B?44GC?= =?bogus?B?QQ==?=", "あ =?bogus?B?QQ==?="},
      {"a path for a character set", "=?../x?B?QQ==?=", "=?../x?B?QQ==?="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeMimeWords(c.text), c.shown) << c.what;
  }
}

// Body text and raw header text in ISO-2022-JP, read as the Windows superset that mail software
// writes; what belongs to no character is marked and the rest still reads.
TEST(MimeWordsTest, ReadsIso2022JpAsItsWindowsSuperset) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string shown;
  };
  // Bytes that fit no character become U+FFFD and reading goes on. In "an escape of another set"
  // only the ESC byte is replaced, "$(D0!" then reads as ASCII, and ESC ( B returns to ASCII
  // before z.
  const std::vector<Case> cases = {
      {"NEC's row 13", "\x1b$B-!-\"-#-j\x1b(B", "①②③㈱"},
      {"IBM's extensions", "\x1b$By!\x1b(B", "纊"},
      {"JIS X 0208 and ASCII", "a\x1b$B;3ED\x1b(Bb", "a山田b"},
      {"half-width katakana", "\x1b(I6@\x1b(B", "ｶﾀ"},
      {"a line end inside a kanji run shifts back", "\x1b$B;3\r\nx", "山\r\nx"},
      {"an escape of another set", "\x1b$(D0!\x1b(Bz", "\uFFFD$(D0!z"},
      {"an 8-bit byte",
       "a\xb1"
       "b",
       "a\uFFFDb"},
      {"half a character at the end", "\x1b$B;", "\uFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(iso2022JpToUtf8(c.bytes), c.shown) << c.what;
  }
}

}  // namespace
}  // namespace noctaris
