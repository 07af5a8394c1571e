/*
 * Tests for the Authentication-Results reader and for which fields of a mail's head reach it. The
 * first test gives raw field values to readAuthenticationResults and compares each parse,
 * flattened by summary into one line, with the expected text. The second writes whole mails to a
 * scratch file and checks what fromLinesOf collects in authenticationResults: the fields above the
 * From field, topmost first, with the cut flag set once their bytes pass
 * kLongestAuthenticationResults.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mailbox/authentication_results.h"
#include "mailbox/mailbox.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

// The reader of Authentication-Results fields, and which field of a mail's head it is given.

using namespace test;

// A field as read, in one line: "server | method=result name=value ... | ...".
std::string summary(std::string_view value) {
  const std::optional<AuthenticationResults> read = readAuthenticationResults(value);
  if (!read) return "<none>";
  // The server comes first. Where the provider writes no server and the first result opens the
  // field, authservId is empty, so the summary begins with " | ".
  std::string text = read->authservId;
  for (const AuthenticationResult& result : read->results) {
    // Only the method and result are written here, so a result without properties, such as
    // dkim=none, ends the segment. Per the cases, a method version such as dkim/1 does not appear
    // in the method.
    text += " | " + result.method + "=" + result.result;
    // Properties are appended in the order the reader keeps them; the cases expect the written
    // order, as with x.y=1 before z.w=2.
    for (const auto& [name, propertyValue] : result.properties) {
      text += " " + name + "=" + propertyValue;
    }
  }
  return text;
}

TEST(AuthenticationResultsTest, ReadsTheFieldAsMailWritesIt) {
  struct Case {
    const char* label;
    std::string value;
    std::string read;
  };
  const std::vector<Case> cases = {
      {"the provider's field, folded with a comment",
       " mx.provider.example; spf=fail smtp.mailfrom=evil.example;\r\n"
       "    dkim=none; dmarc=fail (p=REJECT) header.from=bank.example",
       "mx.provider.example | spf=fail smtp.mailfrom=evil.example | dkim=none | dmarc=fail "
       "header.from=bank.example"},
      {"folded by a bare line feed and a tab", " mx.example;\n\tdmarc=fail\n header.from=a.example",
       "mx.example | dmarc=fail header.from=a.example"},
      {"a line end without a blank after it ends the field",
       " mx.example; dmarc=pass header.from=a.example\r\nX-Spoof: x; dmarc=fail",
       "mx.example | dmarc=pass header.from=a.example"},
      {"a bare line feed ends it too", " mx.example; dmarc=pass\nX: y; dmarc=fail",
       "mx.example | dmarc=pass"},
      {"letter case of names folded, values as written",
       " MX.Example; DMARC=Fail Header.From=Bank.Example",
       "MX.Example | dmarc=fail header.from=Bank.Example"},
      {"version, comments anywhere, blanks around the signs",
       " (first) mx.example 1 (v1) ; dmarc (policy) = fail (p=none; sp=none) header . from = "
       "a.example (ok)",
       "mx.example | dmarc=fail header.from=a.example"},
      {"nested comment with a quoted parenthesis",
       " mx.example (a (b \\) c) d); dmarc=fail header.from=a.example",
       "mx.example | dmarc=fail header.from=a.example"},
      {"quoted server and values", " \"mx example\"; dmarc=fail header.from=\"a.\\\"example\"",
       "mx example | dmarc=fail header.from=a.\"example"},
      {"method version and a reason",
       " mx.example; dkim/1=pass reason=\"good sig\" header.d=a.example",
       "mx.example | dkim=pass reason=good sig header.d=a.example"},
      {"unknown methods and properties passed over as read",
       " mx.example; x-new=odd x.y=1 z.w=2; dmarc=fail policy.dmarc=reject header.from=a.example",
       "mx.example | x-new=odd x.y=1 z.w=2 | dmarc=fail policy.dmarc=reject header.from=a.example"},
      {"a broken result passed over, the next one read",
       " mx.example; =fail; dmarc; spf=; dkim=pass header.b=ab= header.d=a.example; dmarc=fail",
       "mx.example | dkim=pass header.b=ab header.d=a.example | dmarc=fail"},
      {"no result", " mx.example; none", "mx.example"},
      {"an unclosed comment ends the field", " mx.example; dmarc=fail (p=reject header.from=a",
       "mx.example | dmarc=fail"},
      {"no server, the first result opens the field, as one large provider writes it",
       " spf=fail (sender IP is 192.0.2.1) smtp.mailfrom=evil.example; dkim=none (message not\r\n"
       " signed) header.d=none;dmarc=fail action=none header.from=bank.example;compauth=fail\r\n"
       " reason=000",
       " | spf=fail smtp.mailfrom=evil.example | dkim=none header.d=none | dmarc=fail action=none "
       "header.from=bank.example | compauth=fail reason=000"},
      {"no server, nothing first", " ; dmarc=fail header.from=a.example", "<none>"},
      {"empty", "", "<none>"},
      {"folded lines only", "\r\n \r\n\t", "<none>"},
  };
  // The label goes with any failure, because many cases share one loop and one expectation.
  for (const Case& c : cases) EXPECT_EQ(summary(c.value), c.read) << c.label;
}

// The head gives the reader every field above the From field, topmost first, whatever its lines
// end with, up to kLongestAuthenticationResults bytes in all.
TEST(AuthenticationResultsTest, TheHeadGivesTheFieldsAboveTheFromField) {
  // The scratch folder holds one mail file, which each case below writes over.
  TempDir dir;
  struct Case {
    const char* label;
    std::string mail;
    std::optional<AuthenticationFields> fields;
  };
  const std::string from = "From: a@a.example\r\n";
  // big is exactly the limit long, so any field carrying it, with its name and server, is past the
  // limit.
  const std::string big(kLongestAuthenticationResults, 'x');
  // In the last case the first field's value is 6 bytes of " top; " plus big less 30, so the limit
  // less 24. Adding the second field passes the limit, so only the first is kept and cut is true.
  const std::vector<Case> cases = {
      {"two, in their order",
       "Authentication-Results: top; dkim=pass\r\nReceived: x\r\n"
       "Authentication-Results: lower; dmarc=fail\r\n" +
           from,
       AuthenticationFields{{" top; dkim=pass", " lower; dmarc=fail"}}},
      {"folded, name in other letter case, blank before the colon",
       "Received: x\r\nauthentication-RESULTS : top;\r\n dmarc=fail\r\n\theader.from=a\r\n" + from,
       AuthenticationFields{{" top; dmarc=fail\theader.from=a"}}},
      {"bare line feeds", "Received: x\nAuthentication-Results: top;\n dmarc=fail\nX: y\n" + from,
       AuthenticationFields{{" top; dmarc=fail"}}},
      {"below the From field only", from + "Authentication-Results: sender; dmarc=pass\r\n",
       std::nullopt},
      {"below a From field of another spelling",
       "FROM : a@a.example\r\nAuthentication-Results: sender; dmarc=pass\r\n\r\nFrom: b\r\n",
       std::nullopt},
      {"in the body", "Subject: s\r\n\r\nAuthentication-Results: body; dmarc=fail\r\n" + from,
       std::nullopt},
      {"in the body after a bare empty line",
       "Subject: s\n\nAuthentication-Results: body; dmarc=fail\n" + from, std::nullopt},
      {"a name that only begins alike", "Authentication-Results-X: no\r\n" + from, std::nullopt},
      {"one field longer than the limit: read as far as it goes",
       "Authentication-Results: top;\r\n " + big + "\r\n" + from,
       AuthenticationFields{{" top; " + big.substr(0, kLongestAuthenticationResults - 29)}, true}},
      {"fields longer than the limit together",
       "Authentication-Results: top; " + big.substr(30) + "\r\n" +
           "Authentication-Results: second; dmarc=pass\r\n" + from,
       AuthenticationFields{{" top; " + big.substr(30)}, true}},
  };
  for (const Case& c : cases) {
    writeBytes(dir / "mail.ALM", c.mail);
    // fromLinesOf is given the path and reads the head itself; only its authenticationResults part
    // is checked here.
    EXPECT_EQ(fromLinesOf(dir / "mail.ALM").authenticationResults, c.fields) << c.label;
  }
  // Many empty fields count by their names: they are cut too, and take no more memory.
  std::string many;
  // One empty field per 20 bytes of the limit. Each is 25 bytes with its name and CRLF, so
  // together they pass the limit by a quarter, though every value is empty.
  for (std::size_t i = 0; i < kLongestAuthenticationResults; i += 20) {
    many += "Authentication-Results:\r\n";
  }
  writeBytes(dir / "mail.ALM", many + from);
  const std::optional<AuthenticationFields> read =
      fromLinesOf(dir / "mail.ALM").authenticationResults;
  // The fields sit above From, so something was read even though every value is empty.
  ASSERT_TRUE(read);
  // cut is set although no value has any bytes: the names count toward the limit.
  EXPECT_TRUE(read->cut);
  // Fewer values than fields written shows that reading stopped at the limit instead of keeping an
  // empty value for every field.
  EXPECT_LT(read->values.size(), kLongestAuthenticationResults / 20);
}

}  // namespace
}  // namespace noctaris
