
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailbox/cp932_text.h"
#include "support/cp932_samples.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

using namespace test::cp932_samples;

constexpr char32_t raw(unsigned char b) {
  return Cp932Text::kRawByteBase + b;
}

// ---------------------------------------------------------------------------------------------
// Cp932Text: CP932 decoded for the character rules, carried back byte for byte.

TEST(MailboxCp932Text, PositionsCountDoubleByteCharactersAsOne) {
  Cp932Text text = Cp932Text::fromBytes(kA + kI + kU + "abc" + kHalfwidthA);
  EXPECT_EQ(text.length(), 7u);
  EXPECT_EQ(text.chars(), U"あいうabcｱ");
  EXPECT_EQ(text.utf8(), "あいうabcｱ");
  EXPECT_EQ(text.mid(3, 2).bytes(), kU + "a");
  EXPECT_EQ(text.mid(3, 2).chars(), U"うa");
  EXPECT_EQ(text.mid(6).bytes(), "c" + kHalfwidthA);
  EXPECT_EQ(text.mid(7, 5).bytes(), kHalfwidthA);
  EXPECT_TRUE(text.mid(8).empty());
  EXPECT_TRUE(text.mid(0, 3).empty());
  EXPECT_TRUE(text.mid(2, 0).empty());
  EXPECT_EQ(text.find(U"a"), 3u);
  EXPECT_EQ(text.find(U"う", 3), Cp932Text::npos);
  EXPECT_EQ(text.find(U"b", 8), Cp932Text::npos);
  EXPECT_TRUE(text.startsWith(U"あい"));
  EXPECT_FALSE(text.startsWith(U"い"));
}

TEST(MailboxCp932Text, UndecodableBytesAreRawCharactersAndKeepTheirBytes) {
  struct Case {
    std::string bytes;
    std::u32string chars;
  } cases[] = {
      {"\x80", {raw(0x80)}},
      {"\xA0", {raw(0xA0)}},
      {"\xFD\xFE\xFF", {raw(0xFD), raw(0xFE), raw(0xFF)}},
      // A lead byte at the end stands alone.
      {"a\x82", {U'a', raw(0x82)}},
      // A lead byte before an invalid trail byte stands alone; the next byte is read on its own.
      {"\x81\x7F", {raw(0x81), U'\x7F'}},
      {"\x81 x", {raw(0x81), U' ', U'x'}},
      {"\x81\x09\x81\x40", {raw(0x81), U'\t', U'　'}},
      {"\x82\xA0\x82", {U'あ', raw(0x82)}},
      // 0x85 leads no character that glibc decodes.
      {"\x85\x40", {raw(0x85), U'@'}},
      {std::string("\0x", 2), {U'\0', U'x'}},
  };
  for (const Case& c : cases) {
    Cp932Text text = Cp932Text::fromBytes(c.bytes);
    EXPECT_EQ(text.chars(), c.chars) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(text.bytes(), c.bytes);
    EXPECT_EQ(Cp932Text::fromUtf8(text.utf8()).bytes(), c.bytes)
        << ::testing::PrintToString(c.bytes);
  }
}

TEST(MailboxCp932Text, CodesThatShareACharacterKeepTheirOwnBytes) {
  Cp932Text text = Cp932Text::fromBytes(kIbmRoman1 + kNecRoman1 + "\x80" + "x");
  EXPECT_EQ(text.chars(), (std::u32string{U'Ⅰ', U'Ⅰ', raw(0x80), U'x'}));
  EXPECT_EQ(text.mid(1, 1).bytes(), kIbmRoman1);
  EXPECT_EQ(text.mid(2, 1).bytes(), kNecRoman1);
  EXPECT_EQ(text.mid(3).bytes(), "\x80x");
  EXPECT_FALSE(text.mid(1, 1) == text.mid(2, 1));

  Cp932Text swapped = text.mid(2, 1) + text.mid(1, 1);
  EXPECT_EQ(swapped.bytes(), kNecRoman1 + kIbmRoman1);
  EXPECT_EQ(swapped.chars(), U"ⅠⅠ");
  EXPECT_EQ(swapped.mid(2).bytes(), kIbmRoman1);

  Cp932Text joined = Cp932Text::fromUtf8("Account1\\") + text + Cp932Text();
  EXPECT_EQ(joined.bytes(), "Account1\\" + text.bytes());
  EXPECT_EQ(joined.length(), 13u);
  EXPECT_EQ(joined.mid(10, 2).bytes(), kIbmRoman1 + kNecRoman1);
  EXPECT_EQ((Cp932Text() + text).bytes(), text.bytes());
}

TEST(MailboxCp932Text, SearchesNeverMatchInsideADoubleByteCharacter) {
  // ェ is 0x83 0x46: its trail byte is "F", so the bytes hold "From:", the characters do not.
  Cp932Text from = Cp932Text::fromBytes(kSmallE + "rom: evil@x.jp");
  ASSERT_NE(from.bytes().find("From:"), std::string::npos);
  EXPECT_EQ(from.length(), 15u);
  EXPECT_EQ(from.chars()[0], U'ェ');
  EXPECT_FALSE(from.contains(U"From:"));
  EXPECT_FALSE(from.startsWith(U"From:"));
  EXPECT_EQ(from.find(U"rom:"), 1u);

  // サ is 0x83 0x54: its trail byte is "T".
  Cp932Text total = Cp932Text::fromBytes(
      "\x83\x54"
      "otal=5");
  ASSERT_NE(total.bytes().find("Total="), std::string::npos);
  EXPECT_FALSE(total.contains(U"Total="));
  EXPECT_TRUE(Cp932Text::fromBytes("x Total=5").contains(U"Total="));
}

TEST(MailboxCp932Text, FromUtf8EncodesCharacters) {
  struct Case {
    std::string utf8;
    std::string bytes;
  } cases[] = {
      {"Total=12", "Total=12"},
      {"あいう", kA + kI + kU},
      {"ｱ", kHalfwidthA},
      {"", ""},
      {"😀x", "?x"},               // CP932 has no such character
      {"\xEF\xBF\xBD", "?"},      // U+FFFD neither
      {"\xFF", "?"},              // not UTF-8 at all
      {"\uF800", "\x80"},         // the raw character of 0x80
      {"\uF801\uF7C0", "\x81@"},  // raw characters give their bytes back
      // After the undecodable lead byte 0xEE, 錞 takes its code 0xEEBF: its usual 0xFBDB would
      // join the 0xEE into "＇".
      {"\uF86E\u931E", "\xEE\xEE\xBF"},
  };
  for (const Case& c : cases) {
    Cp932Text text = Cp932Text::fromUtf8(c.utf8);
    EXPECT_EQ(text.bytes(), c.bytes) << c.utf8;
  }
  // The characters are what the bytes read back as.
  EXPECT_EQ(Cp932Text::fromUtf8("\uF7C1").chars(), U"A");
  EXPECT_EQ(Cp932Text::fromUtf8("Ⅰ").chars(), U"Ⅰ");
  EXPECT_EQ(Cp932Text::fromUtf8("\uF801\uF7C0").chars(), (std::u32string{raw(0x81), U'@'}));
}

TEST(MailboxCp932Text, EveryCodeDecodesConsistentlyAndNoCharacterPassesForARawByte) {
  // Every single byte and every pair of bytes: a raw character stands for exactly its own byte,
  // no decoded character lies in the raw range, and encoding a decoded character reads back as
  // that character.
  std::set<char32_t> checked;
  int doubleByte = 0;
  for (int first = 0; first < 0x100; ++first) {
    for (int second = -1; second < 0x100; ++second) {
      std::string bytes(1, static_cast<char>(first));
      if (second >= 0) bytes.push_back(static_cast<char>(second));
      Cp932Text text = Cp932Text::fromBytes(bytes);
      ASSERT_EQ(text.bytes(), bytes);
      std::size_t byteCount = 0;
      for (std::size_t i = 1; i <= text.length(); ++i) {
        Cp932Text one = text.mid(i, 1);
        char32_t c = one.chars()[0];
        byteCount += one.bytes().size();
        if (c >= raw(0) && c <= raw(0xFF)) {
          ASSERT_EQ(one.bytes(), std::string(1, static_cast<char>(c - raw(0))));
          continue;
        }
        if (one.bytes().size() == 2) ++doubleByte;
        if (checked.insert(c).second) {
          ASSERT_EQ(Cp932Text::fromUtf8(one.utf8()).chars(), std::u32string(1, c))
              << std::hex << static_cast<unsigned>(c);
        }
      }
      ASSERT_EQ(byteCount, bytes.size());
    }
  }
  EXPECT_GT(doubleByte, 7000);
  EXPECT_EQ(Cp932Text::fromBytes(kIbmRoman1).length(), 1u);
  EXPECT_EQ(Cp932Text::fromBytes("\xF0\x40").chars(), U"\uE000");  // user-defined area
}

}  // namespace
}  // namespace noctaris
