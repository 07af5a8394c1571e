#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "check/check.h"
#include "check/returned_mails.h"
#include "check/trash_list.h"
#include "store/schema.h"
#include "support/check_fixture.h"

namespace noctaris {
namespace {

// The mail provider's verdict on forged senders: which Authentication-Results field counts, what
// it must say to move a mail of a registered sender, the mails that the user returned, and the
// setting that turns it off.

namespace fs = std::filesystem;
using namespace test;

const std::string kProviderField =
    "Authentication-Results: mx.provider.example; spf=fail smtp.mailfrom=evil.example;\r\n"
    "    dkim=none; dmarc=fail (p=REJECT) header.from=bank.example\r\n";
const ForgedSender kForgedBank{"mx.provider.example", "dmarc=fail", "bank.example"};

std::string mailFrom(const std::string& head, const std::string& from = "info@bank.example") {
  return head + "From: Bank <" + from + ">\r\nSubject: s\r\n\r\nbody\r\n";
}

std::string fieldSaying(const std::string& results) {
  return "Authentication-Results: mx.example; " + results + "\r\n";
}

class ProviderVerdictTest : public CheckTest {
 protected:
  ProviderVerdictTest() {
    registerAddress("info@bank.example");
    registerAddress("info@銀行.example");
    appState.db->execute("INSERT INTO パターン (パターン,予備１) VALUES ('*@shop.example',' ') ;");
  }

  // One mail per content, named M0000001 on; the check's rows (or the dry run's).
  std::vector<JunkMail> check(const std::vector<std::string>& mails, bool dryRun = false) {
    std::string entries;
    std::vector<std::pair<std::string, std::string>> files;
    for (std::size_t i = 0; i < mails.size(); ++i) {
      const std::string name = "M000000" + std::to_string(i + 1);
      entries += crlf({entryLine(name, name)});
      files.emplace_back(name, mails[i]);
    }
    mailbox(entries, "", "Total=0\r\n", files);
    session = CheckSession();
    EXPECT_TRUE((dryRun ? previewJunkCheck(appState, session, prompter)
                        : runJunkCheck(appState, session, prompter))
                    .completed);
    return session.junkList.rows();
  }
};

// The table of header cases, each run by the check and the dry run. The fields that count are the
// topmost one above the From field and those of its server below it: dmarc=fail there for the
// domain of a mailbox of the From field, a dmarc result about another domain than the one read
// (the provider read another sender), or fields too long to read whole move a mail that the
// white list keeps. Each form has its twin that keeps a registered sender's mail.
TEST_F(ProviderVerdictTest, MovesAKeptSenderOnTheVerdictOfTheTopmostServer) {
  struct Case {
    const char* label;
    std::string mail;
    std::optional<ForgedSender> forged = std::nullopt;  // moved as forged; kept otherwise
  };
  using Kind = ForgedSender::Kind;
  const std::string received = "Received: from mx by mx.provider.example\r\n";
  const ForgedSender forgedBank{"mx.example", "dmarc=fail", "bank.example"};
  // A provider that writes no authserv-id, its fields as it writes them.
  auto unnamedField = [](const std::string& verdict, const std::string& domain) {
    return "Authentication-Results: spf=" + verdict +
           " (sender IP is 192.0.2.1)\r\n smtp.mailfrom=" + domain +
           "; dkim=none (message not signed)\r\n header.d=none;dmarc=" + verdict +
           " action=none header.from=" + domain + ";compauth=" + verdict + "\r\n reason=000\r\n";
  };
  const std::string longComment = "(" + std::string(kLongestAuthenticationResults, 'c') + ")";
  const std::vector<Case> cases = {
      {"the provider's folded and commented field", mailFrom(kProviderField), kForgedBank},
      {"at the top above other trace fields", mailFrom(kProviderField + received), kForgedBank},
      {"several results, dmarc=fail among them",
       mailFrom(fieldSaying("dkim=pass header.d=bank.example; dmarc=fail "
                            "header.from=bank.example; arc=none")),
       forgedBank},
      {"domain in other letter case, with the root's dot",
       mailFrom(fieldSaying("DMARC=FAIL header.from=Bank.EXAMPLE.")),
       ForgedSender{"mx.example", "dmarc=fail", "Bank.EXAMPLE."}},
      {"an internationalised domain in its ASCII form",
       mailFrom(fieldSaying("dmarc=fail header.from=xn--jn2ax2s.example"), "info@銀行.example"),
       ForgedSender{"mx.example", "dmarc=fail", "xn--jn2ax2s.example"}},
      {"lines ended by bare line feeds",
       "Authentication-Results: mx.example;\n dmarc=fail header.from=bank.example\nFrom: "
       "<info@bank.example>\n\nbody",
       forgedBank},
      {"a registered mailbox beside the forged one",
       fieldSaying("dmarc=fail header.from=bank.example") +
           "From: info@銀行.example, info@bank.example\r\n\r\n",
       forgedBank},
      {"an address that a pattern matches",
       mailFrom(fieldSaying("dmarc=fail header.from=shop.example"), "sale@shop.example"),
       ForgedSender{"mx.example", "dmarc=fail", "shop.example"}},
      {"dkim and dmarc in two fields of the server, dmarc=fail in the second",
       mailFrom(fieldSaying("dkim=pass header.d=bank.example") + received +
                "Authentication-Results: MX.example; dmarc=fail header.from=bank.example\r\n"),
       ForgedSender{"MX.example", "dmarc=fail", "bank.example"}},
      {"its twin: dmarc=pass in the second field",
       mailFrom(fieldSaying("dkim=pass header.d=bank.example") + received +
                fieldSaying("dmarc=pass header.from=bank.example"))},
      {"a field without an authserv-id, as one large provider writes it",
       mailFrom(unnamedField("fail", "bank.example")),
       ForgedSender{"", "dmarc=fail", "bank.example"}},
      {"its twin: the same provider's pass", mailFrom(unnamedField("pass", "bank.example"))},
      {"the real forms of providers that pass the sender",
       mailFrom("Authentication-Results: mx.google.com;\r\n       dkim=pass "
                "header.i=@bank.example header.s=s1 header.b=AbC+1;\r\n       spf=pass "
                "(google.com: domain of info@bank.example designates 192.0.2.1 as permitted "
                "sender) smtp.mailfrom=info@bank.example;\r\n       dmarc=pass (p=REJECT "
                "sp=REJECT dis=NONE) header.from=bank.example\r\n" +
                received +
                "Authentication-Results: atlas.mail.example;\r\n dkim=pass "
                "header.i=@bank.example;\r\n spf=pass smtp.mailfrom=bank.example;\r\n "
                "dmarc=pass(p=REJECT) header.from=bank.example;\r\n")},
      {"dmarc about another domain than the one read: two readings",
       mailFrom(fieldSaying("dmarc=pass header.from=evil.example")),
       ForgedSender{"mx.example", "dmarc=pass", "evil.example", Kind::kOtherDomain}},
      {"fail for another domain", mailFrom(fieldSaying("dmarc=fail header.from=bank.example.evil")),
       ForgedSender{"mx.example", "dmarc=fail", "bank.example.evil", Kind::kOtherDomain}},
      {"another domain in the second field of the server",
       mailFrom(fieldSaying("dmarc=pass header.from=bank.example") +
                fieldSaying("dmarc=none header.from=evil.example")),
       ForgedSender{"mx.example", "dmarc=none", "evil.example", Kind::kOtherDomain}},
      {"fields over 64 KiB: cut, and not proven",
       mailFrom(fieldSaying("dkim=pass " + longComment +
                            " header.d=bank.example; dmarc=pass header.from=bank.example")),
       ForgedSender{"mx.example", "dmarc=fail", "", Kind::kCut}},
      {"its twin: the field without the long comment",
       mailFrom(
           fieldSaying("dkim=pass header.d=bank.example; dmarc=pass header.from=bank.example"))},
      {"fail lower down, pass at the top",
       mailFrom(fieldSaying("dmarc=pass header.from=bank.example") + received + kProviderField)},
      {"fail lower down, no dmarc at the top", mailFrom(fieldSaying("spf=pass") + kProviderField)},
      {"fail below the From field only",
       "From: <info@bank.example>\r\n" + kProviderField + "\r\nbody\r\n"},
      {"fail in a comment only",
       mailFrom(fieldSaying("dmarc=pass (was: dmarc=fail header.from=bank.example) "
                            "header.from=bank.example"))},
      {"pass", mailFrom(fieldSaying("dmarc=pass header.from=bank.example"))},
      {"none", mailFrom(fieldSaying("dmarc=none header.from=bank.example"))},
      {"temperror", mailFrom(fieldSaying("dmarc=temperror header.from=bank.example"))},
      {"fail without header.from", mailFrom(fieldSaying("dmarc=fail"))},
      {"no field", mailFrom("")},
  };
  for (const Case& c : cases) {
    for (const bool dryRun : {false, true}) {
      SCOPED_TRACE(dryRun ? "dry run" : "check");
      const std::vector<JunkMail> rows = check({c.mail}, dryRun);
      ASSERT_EQ(rows.size(), c.forged ? 1u : 0u) << c.label;
      if (c.forged) {
        EXPECT_EQ(rows[0].forged, c.forged) << c.label;
      }
    }
  }
  // An unregistered sender without a verdict is moved as before, not as forged.
  const std::vector<JunkMail> rows = check({mailFrom("", "stranger@junk.example")});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].forged);
}

// --explain hears why: the server that judged, the domain and the result.
TEST_F(ProviderVerdictTest, TheExplanationNamesTheVerdict) {
  std::vector<SenderDecision> decisions;
  session.explain = [&](const Cp932Text&, const SenderDecision& decision) {
    decisions.push_back(decision);
  };
  mailbox(crlf({entryLine("M0000001", "t")}), "", "Total=1\r\n",
          {{"M0000001", mailFrom(kProviderField)}});
  EXPECT_EQ(previewJunkCheck(appState, session, prompter).moved, 1u);
  ASSERT_EQ(decisions.size(), 1u);
  EXPECT_EQ(decisions[0].outcome, SenderDecision::Outcome::kForged);
  EXPECT_EQ(decisions[0].forged, kForgedBank);
  EXPECT_EQ(decisions[0].addresses, std::vector<std::string>{"info@bank.example"});
}

// A returned mail is held by its name and its content: a new forged mail that the mail client
// writes under the returned one's name, or a mail remembered by its name alone, is judged anew.
TEST_F(ProviderVerdictTest, ANewMailUnderAReturnedNameIsJudgedAnew) {
  const std::string forged = "Message-ID: <1@bank.example>\r\n" + mailFrom(kProviderField);
  ASSERT_EQ(check({forged, forged}).size(), 2u);
  ASSERT_TRUE(restoreByName(appState, {"M0000001", "M0000002"}, prompter).complete);
  const std::optional<MailContent> content = mailContentOf(inbox("M0000001.ALM"));
  ASSERT_TRUE(content);
  EXPECT_EQ(content->messageId, "<1@bank.example>");
  EXPECT_EQ(content->headHash.size(), 64u);
  auto movedByDryRun = [&] {
    session = CheckSession();
    return previewJunkCheck(appState, session, prompter).moved;
  };
  EXPECT_EQ(movedByDryRun(), 0u);  // the returned mails themselves stay kept

  // The second is remembered by its name alone, as an older version remembered it.
  appState.db->execute(
      "UPDATE 戻したメール SET メッセージID = NULL, ヘッダーハッシュ = NULL WHERE ファイル = ? ;",
      {"M0000002.ALM"});
  EXPECT_EQ(movedByDryRun(), 1u);
  const struct {
    const char* label;
    std::string mail;
  } others[] = {
      {"another Message-ID", "Message-ID: <2@evil.example>\r\n" + mailFrom(kProviderField)},
      {"the same Message-ID, another head", "Received: by relay\r\n" + forged},
      {"no Message-ID", mailFrom(kProviderField)},
  };
  for (const auto& other : others) {
    writeBytes(inbox("M0000001.ALM"), other.mail);
    EXPECT_EQ(movedByDryRun(), 2u) << other.label;
  }
  session = CheckSession();
  ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);
  ASSERT_EQ(session.junkList.count(), 2u);
  EXPECT_EQ(session.junkList.row(0).forged, kForgedBank);
  EXPECT_EQ(session.junkList.row(1).forged, kForgedBank);
}

// A returned forged mail is remembered by its file name, whichever way it was returned, and the
// later checks keep it; the names of mails whose files are gone are forgotten by the next check.
TEST_F(ProviderVerdictTest, AReturnedMailStaysKeptUntilItsFileIsGone) {
  auto remembered = [&] {
    std::unordered_set<std::string> names = returnedMailNames(*appState.db);
    return std::set<std::string>(names.begin(), names.end());
  };
  const std::string forged = mailFrom(kProviderField);
  ASSERT_EQ(check({forged, forged, forged, mailFrom("")}).size(), 3u);

  prompter.answers = {true, true};
  ASSERT_TRUE(restoreListedMail(appState, session, 0, prompter));
  std::optional<JunkMail> inTrash;
  forEachTrashRow(appState, [&](JunkMail&& row) {
    if (row.entryLine.utf8().starts_with("M0000002")) inTrash = std::move(row);
  });
  ASSERT_TRUE(inTrash);
  EXPECT_EQ(inTrash->forged, kForgedBank);
  ASSERT_TRUE(restoreTrashMail(appState, session, *inTrash, prompter));
  ASSERT_TRUE(restoreByName(appState, {"M0000003"}, prompter).complete);
  EXPECT_EQ(remembered(), (std::set<std::string>{"M0000001.ALM", "M0000002.ALM", "M0000003.ALM"}));

  // The next check keeps all three and forgets none: their files are there.
  const std::vector<std::string> before = files();
  ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);
  EXPECT_EQ(session.junkList.count(), 3u);  // the list of the first check, nothing added
  EXPECT_EQ(files()[0], before[0]);
  EXPECT_EQ(remembered().size(), 3u);

  // A mail that the mail client removed is forgotten; a new mail of that name is judged anew.
  const std::string entry = crlf({entryLine("M0000001", "M0000001")});
  std::string entries = readBytes(inbox("ENTRY.LST"));
  ASSERT_NE(entries.find(entry), std::string::npos);
  writeBytes(inbox("ENTRY.LST"), entries.erase(entries.find(entry), entry.size()));
  fs::remove(inbox("M0000001.ALM"));
  ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);
  EXPECT_EQ(remembered(), (std::set<std::string>{"M0000002.ALM", "M0000003.ALM"}));
  writeBytes(inbox("M0000001.ALM"), forged);
  writeBytes(inbox("ENTRY.LST"), readBytes(inbox("ENTRY.LST")) + entry);
  ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);
  ASSERT_EQ(session.junkList.count(), 4u);
  EXPECT_EQ(session.junkList.row(3).forged, kForgedBank);
  EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(ProviderVerdictTest, TheSettingOffLeavesTheDecisionToTheWhiteList) {
  const std::string forged = mailFrom(kProviderField);
  settings::kProviderVerdict.save(*appState.db, false);
  appState.providerVerdict = settings::kProviderVerdict.read(*appState.db);
  EXPECT_FALSE(appState.providerVerdict);
  EXPECT_TRUE(check({forged}).empty());
  mailbox(crlf({entryLine("M0000001", "t")}), "", "Total=1\r\n", {{"M0000001", forged}});
  EXPECT_EQ(previewJunkCheck(appState, session, prompter).moved, 0u);

  // An unregistered sender is moved all the same, and not marked.
  const std::vector<JunkMail> rows = check({mailFrom(kProviderField, "x@bank.example")});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].forged);

  settings::kProviderVerdict.save(*appState.db, true);
  appState.providerVerdict = settings::kProviderVerdict.read(*appState.db);
  EXPECT_EQ(check({forged}).size(), 1u);
}

// A new store and an upgraded one follow the verdict and remember no returned mail; an older
// store opened for reading only is read as remembering none. A mail returned with version 3 was
// remembered by its name alone.
TEST(ProviderVerdictStore, NewAndUpgradedStoresFollowTheVerdict) {
  TempDir dir;
  const std::string version3 =
      "DROP TABLE 戻したメール; CREATE TABLE 戻したメール (ファイル TEXT PRIMARY KEY); "
      "INSERT INTO 戻したメール (ファイル) VALUES ('M0000009.ALM'); PRAGMA user_version=3;";
  for (const bool fromVersion3 : {false, true}) {
    SCOPED_TRACE(fromVersion3 ? "version 3" : "version 2");
    const fs::path file = dir / (fromVersion3 ? "v3.mdb" : "v2.mdb");
    EXPECT_TRUE(settings::kProviderVerdict.read(*Store::open(file)));
    if (fromVersion3) {
      test::runOnStoreFile(file, version3.c_str());
    } else {
      test::makeVersion2Store(file);
    }
    const std::unordered_set<std::string> before =
        fromVersion3 ? std::unordered_set<std::string>{"M0000009.ALM"}
                     : std::unordered_set<std::string>{};
    {
      auto reading = Store::open(file, StoreAccess::ReadOnly);
      EXPECT_TRUE(returnedMailNames(*reading).empty());
      EXPECT_TRUE(settings::kProviderVerdict.read(*reading));
    }
    auto store = Store::open(file);
    EXPECT_TRUE(settings::kProviderVerdict.read(*store));
    EXPECT_EQ(returnedMailNames(*store), before);
    rememberReturnedMail(*store, "M0000001.ALM", std::nullopt);
    rememberReturnedMail(*store, "M0000001.ALM", MailContent{"<1@example>", "00"});
    std::unordered_set<std::string> after = before;
    after.insert("M0000001.ALM");
    EXPECT_EQ(returnedMailNames(*store), after);
  }
}

}  // namespace
}  // namespace noctaris
