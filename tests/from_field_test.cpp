/*
 * Tests the From-field reader: addressesOfFromField gives the addresses a field names,
 * readAddressList gives each mailbox with its address and the offset of its at sign, and
 * isMailDomain and isRealAddress judge a single domain or address. Each field is the text after
 * the colon, so most cases start with a blank. Most tests are tables of cases run in a loop under
 * SCOPED_TRACE, which puts the label of a failing case in the report. The second test pins how the
 * two readers agree. Where readAddressList finds no mailbox list, or one mailbox with an empty
 * address, addressesOfFromField returns no address at all.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "addresses/from_field.h"

namespace noctaris {
namespace {

using Addresses = std::vector<std::string>;

// ISO-2022-JP bytes of a name, as raw mail carries them: "@" (0x40) and "(" inside, which a
// reader of bytes takes as an at sign and a comment.
const std::string kJisName = "\x1b$B;3ED\x40(B\x1b(B";
// ISO-2022-JP "たろう" and "山田": in quotes, bytes that a reader of bytes takes as the text of a
// quoted string.
const std::string kJisWord = "\x1b$B$?$m$&\x1b(B";
const std::string kJisYamada = "\x1b$B;3ED\x1b(B";
// Shift_JIS "ソフト": the second byte of "ソ" is a backslash.
const std::string kShiftJisSoft = "\x83\x5c\x83t\x83g";

// Each case is a field and the exact addresses expected, in field order. An address is kept byte
// for byte (letter case, a quoted local part, a trailing dot, raw UTF-8). Only blanks and comments
// around its dots and at sign, a mailto: prefix and a route are dropped.
TEST(FromFieldTest, ReadsTheAddressesAsMailWritesThem) {
  struct Case {
    const char* label;
    std::string field;
    // Expected in the order the field names them; an empty vector means the field names no sender.
    Addresses addresses;
  };
  const std::vector<Case> cases = {
      {"name and angle address", " Taro <taro@example.jp>", {"taro@example.jp"}},
      {"bare address", " taro@example.jp", {"taro@example.jp"}},
      {"no blank after the colon", "taro@example.jp", {"taro@example.jp"}},
      {"folded with a comment", " taro@example.jp\t(Taro Yamada)", {"taro@example.jp"}},
      {"tab after the address", " taro@example.jp\t", {"taro@example.jp"}},
      {"quoted name folded", " \"Taro Yamada\"\t<taro@example.jp>", {"taro@example.jp"}},
      {"mailto", " Taro <mailto:taro@example.jp>", {"taro@example.jp"}},
      {"group", " Team: taro@example.jp;", {"taro@example.jp"}},
      {"empty group and a mailbox after it", " A:; B: b@example.jp;", {"b@example.jp"}},
      {"trailing comma", " taro@example.jp,", {"taro@example.jp"}},
      {"address in a comment after the real one",
       " Taro <taro@example.jp> (via list@lists.example.org)",
       {"taro@example.jp"}},
      {"raw JIS name in quotes", " \"" + kJisYamada + "\" <taro@example.jp>", {"taro@example.jp"}},
      {"comments everywhere",
       " Pete(A wonderful \\) chap) <pete(his account)@silly.test(his host)>",
       {"pete@silly.test"}},
      {"obsolete route", " Taro <@relay.example.net:taro@example.jp>", {"taro@example.jp"}},
      {"route list", " <@a.example,@b.example:taro@example.jp>", {"taro@example.jp"}},
      {"quoted local part kept as written",
       " \"taro yamada\"@example.jp",
       {"\"taro yamada\"@example.jp"}},
      {"several mailboxes",
       " taro@example.jp, Other <other@example.net>",
       {"taro@example.jp", "other@example.net"}},
      {"blanks around the dots", " jdoe@test . example", {"jdoe@test.example"}},
      {"comments around the at sign",
       " dinsdale(bar)@ (bird) example.com",
       {"dinsdale@example.com"}},
      {"address-like name in quotes before the real one",
       " \"purchasing@a.example\" <do-not-reply@b.example>",
       {"do-not-reply@b.example"}},
      {"encoded word glued to the bracket",
       " =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?=<taro@example.jp>",
       {"taro@example.jp"}},
      {"encoded word in quotes",
       " \"=?UTF-8?Q?Taro_=40_Home?=\" <taro@example.jp>",
       {"taro@example.jp"}},
      {"at sign in the quoted name", " \"taro@home\" <taro@example.jp>", {"taro@example.jp"}},
      {"Shift_JIS backslash inside quotes",
       " \"" + kShiftJisSoft + "\" <soft@example.jp>",
       {"soft@example.jp"}},
      {"Shift_JIS backslash in a name",
       " " + kShiftJisSoft + " <soft@example.jp>",
       {"soft@example.jp"}},
      {"Shift_JIS backslash before a blank", " \x95\x5c <soft@example.jp>", {"soft@example.jp"}},
      {"Shift_JIS backslash inside a comment",
       " soft@example.jp (" + kShiftJisSoft + ")",
       {"soft@example.jp"}},
      {"raw UTF-8 address",
       " J\xc3\xb6rg <jd\xc3\xb6"
       "e@m\xc3\xa4"
       "chine.example>",
       {"jd\xc3\xb6"
        "e@m\xc3\xa4"
        "chine.example"}},
      {"carrier's double dot", " taro..yamada@docomo.ne.jp", {"taro..yamada@docomo.ne.jp"}},
      {"Unicode domain", " <taro@\u4f8b\u3048.jp>", {"taro@\u4f8b\u3048.jp"}},
      {"punycode domain", " taro@xn--r8jz45g.jp", {"taro@xn--r8jz45g.jp"}},
      {"trailing dot", " taro@example.jp.", {"taro@example.jp."}},
      {"raw Shift_JIS name",
       " \x8eR\x93"
       "c <taro@example.jp>",
       {"taro@example.jp"}},
      {"carrier's dot before the at sign", " Taro <taro.@example.jp>", {"taro.@example.jp"}},
      {"letter case kept", " <Taro@Example.JP>", {"Taro@Example.JP"}},
      {"bare mailto", " mailto:taro@example.jp", {"taro@example.jp"}},
      {"unclosed quote hides the rest", " \"Taro <taro@example.jp>", {}},
      {"at sign only in a comment", " Taro (taro@example.jp)", {}},
      {"no at sign", " Taro Yamada", {}},
      {"empty field", "", {}},
  };
  // EXPECT rather than ASSERT, so a failing case is reported and the loop goes on to the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(addressesOfFromField(c.field), c.addresses);
  }
}

// What no mailbox list is, or a mailbox that names no address: the sender is no one then, however
// a registered address stands in the field.
TEST(FromFieldTest, NamesNoSenderForWhatIsNoMailbox) {
  struct Case {
    const char* label;
    std::string field;
    bool list;  // a mailbox list, whose one mailbox names no address
  };
  const std::vector<Case> cases = {
      {"two angle addresses", " <spam@evil.example> <friend@ok.example>", false},
      {"two bare addresses", " spam@evil.example friend@ok.example", false},
      {"an address after the angle brackets", " <spam@evil.example> friend@ok.example", false},
      {"two at signs", " spam@evil.example@ok.example", false},
      {"two at signs in angle brackets", " <spam@evil.example@ok.example>", false},
      {"an at sign as a Shift_JIS character's second byte",
       " spam@evil.example\xe4@ok.example \x83\x40", false},
      {"a quoted string in the domain", " spam@\"friend@ok.example\"", false},
      {"two words in angle brackets", " <spam friend@ok.example>", false},
      {"a group in a group", " A: B: friend@ok.example;;", false},
      {"empty angle address", " \"friend@ok.example\" <>", true},
      {"an address as the name before an angle address", " friend@ok.example <spam>", false},
      {"an address-like name before the angle address", " friend@ok.example <spam@evil.example>",
       false},
      {"a phrase before a bare address", " Bank Support friend@ok.example", false},
      {"a quoted phrase before a bare address", " \"Friend\" friend@ok.example", false},
      {"words after a bare address", " friend@ok.example spam", false},
      {"a quoted string after a bare address", " friend@ok.example \"spam@evil.example\"", false},
      {"words after the angle brackets", " <friend@ok.example> Friend", false},
      {"a quoted string after the angle brackets", " <friend@ok.example> \"spam@evil.example\"",
       false},
      {"a NUL", std::string(" friend@ok.example\0", 19), false},
      {"an angle bracket left open", " Friend <friend@ok.example", false},
      {"a comment left open", " friend@ok.example (x", false},
      {"a comment that a reader without nesting closes early",
       " friend@ok.example (a (b) , spam@evil.example", false},
      {"a comma in angle brackets without a route", " <spam@evil.example,friend@ok.example>",
       false},
      {"a backslash outside quotes", " \\\"spam@evil.example\" <friend@ok.example>", false},
      {"a domain literal", " friend@[192.0.2.1]", true},
      // Read as bytes and with raw Japanese names, these name other mailboxes.
      {"an ESC that a reader of names takes for a JIS run",
       " friend@ok.example (\x1b), spam@evil.example", false},
      {"a Shift_JIS lead byte before the backslash of a quoted string",
       " \"\x81\\\" G: friend@ok.example; (x\" <spam@evil.example>", false},
      {"a JIS run never returning to ASCII", " friend@ok.example (\x1b$B\x40(", false},
      // The escape that ends a JIS run, ESC ( B, opens a comment for a mail server.
      {"a raw JIS name", " " + kJisWord + " <friend@ok.example>", false},
      {"a raw JIS comment", " friend@ok.example (" + kJisYamada + ")", false},
      {"a raw JIS name whose bytes open a comment", " " + kJisName + " <friend@ok.example>", false},
      {"a Shift_JIS name with an at sign byte after the address", " friend@ok.example \x83\x40",
       false},
      {"a Shift_JIS backslash before an angle bracket", " \x83\x5c<friend@ok.example>", false},
      {"a Shift_JIS backslash before the closing quote",
       " \"\x83\\\" <friend@ok.example>, spam@evil.example", false},
      // Domains that no mail server writes: a mailbox that names no one.
      {"full-width letters", " friend@\uff4f\uff4b.example", true},
      {"a zero-width space", " friend@ok\u200b.example", true},
      {"a soft hyphen", " friend@o\u00adk.example", true},
      {"an ideographic full stop", " friend@ok\u3002example", true},
      {"mathematical bold letters", " friend@\U0001d428\U0001d424.example", true},
      {"an underscore", " friend@ok_.example", true},
      {"an empty label", " friend@ok..example", true},
      {"Shift_JIS bytes", " friend@\x83t.example", true},
      {"an address only in a comment", " Spam (friend@ok.example)", true},
      {"nothing before the at sign", " @ok.example", true},
      {"nothing after the at sign", " friend@", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<std::vector<FieldMailbox>> mailboxes = readAddressList(c.field);
    // ASSERT ends the test body on a mismatch, so the steps below never read a list whose presence
    // differs from the case.
    ASSERT_EQ(mailboxes.has_value(), c.list);
    if (mailboxes) {
      // Checked before front() so that front() is never called on an empty vector.
      ASSERT_EQ(mailboxes->size(), 1u);
      EXPECT_EQ(mailboxes->front().address, "");
    }
    EXPECT_EQ(addressesOfFromField(c.field), Addresses{});
  }
}

// The at sign of each mailbox is the one the reader chose, not one in a comment or a name.
TEST(FromFieldTest, TellsWhereEachMailboxsAtSignIs) {
  // The field holds decoy at signs in a quoted name ("a@b") and in a comment ("x@y"). It also
  // holds a group whose address has blanks around its at sign.
  const std::string field = " \"a@b\" <taro@example.jp> (x@y), Team: hanako @ example.jp;";
  const std::optional<std::vector<FieldMailbox>> mailboxes = readAddressList(field);
  ASSERT_TRUE(mailboxes.has_value());
  ASSERT_EQ(mailboxes->size(), 2u);
  EXPECT_EQ((*mailboxes)[0].address, "taro@example.jp");
  // find returns the first match; "a@b" and "x@y" are not followed by "example.jp>", so the first
  // match is the at sign inside taro's angle brackets.
  EXPECT_EQ((*mailboxes)[0].at, field.find("@example.jp>"));
  EXPECT_EQ((*mailboxes)[1].address, "hanako@example.jp");
  EXPECT_EQ((*mailboxes)[1].at, field.find("@ example"));
}

// One trailing dot is taken ("EXAMPLE.JP."), but two ("ok.example..") leave an empty label and are
// refused. Upper-case ASCII is taken, while the upper-case non-ASCII "MÄCHINE" is refused where
// the lower-case "mächine" is taken.
TEST(FromFieldTest, MailDomainsAreTakenAsTheyStand) {
  for (const char* domain : {"example.jp", "EXAMPLE.JP.", "a-b.example", "xn--r8jz45g.jp",
                             "\u4f8b\u3048.jp", "m\u00e4chine.example", "1.2.example"}) {
    // Streaming the domain into the assertion puts it in the failure message.
    EXPECT_TRUE(isMailDomain(domain)) << domain;
  }
  for (const char* domain :
       {"", ".", "ok..example", ".ok.example", "-ok.example", "ok-.example", "ok_x.example",
        "\uff4f\uff4b.example", "ok\u200b.example", "o\u00adk.example", "ok\u3002example",
        "\U0001d428\U0001d424.example", "M\u00c4CHINE.example", "ok example", "ok.example..",
        "\x83t.example"}) {
    EXPECT_FALSE(isMailDomain(domain)) << domain;
  }
}

// A double dot is taken in the local part ("taro..yamada") although isMailDomain refuses it in a
// domain. A quoted local part is refused here even though addressesOfFromField returns "\"taro
// yamada\"@example.jp" as written. So a reader of lists can keep what this check refuses.
TEST(FromFieldTest, RealAddressesHaveALocalPartAndADomainAndNoBlank) {
  for (const char* real : {"taro@example.jp", "taro..yamada@docomo.ne.jp",
                           "jd\xc3\xb6"
                           "e@x.example"}) {
    EXPECT_TRUE(isRealAddress(real)) << real;
  }
  for (const char* fake : {"@", "@example.jp", "taro@", "a@b@c", "\"taro yamada\"@example.jp",
                           "\ttaro@example.jp", "taro@example.jp\x1b(B", "taro"}) {
    // The fakes cover an empty local part or domain, two at signs, a quoted local part, a leading
    // tab, an escape byte after the domain, and no at sign at all.
    EXPECT_FALSE(isRealAddress(fake)) << fake;
  }
}

}  // namespace
}  // namespace noctaris
