/*
 * Tests how recipient addresses are read from mail headers and how they, the user's own addresses
 * and senders end up registered in the store's メール table. recipientsOf works on the
 * recipientFields that mailHeaderOf collects, and its results feed Harvest (with alsoRecipients)
 * and SentMailWatch, which register recipients only of mail the user sent. Own addresses are
 * parsed, checked, saved in a setting and compared in every spelling, and that comparison decides
 * both whose mail counts as sent and which addresses are never registered. The fixtures write mail
 * files below one mailbox folder and read the table back sorted by address. SentMailWatch needs a
 * first look to learn the existing files before later looks register anything.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

#include "app/app_state.h"
#include "harvest/harvest.h"
#include "harvest/own_addresses.h"
#include "harvest/recipients.h"
#include "harvest/sent_mail_watch.h"
#include "mailbox/trashed_mails.h"
#include "store/schema.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

namespace fs = std::filesystem;
using test::ScriptedPrompter;
using test::StoreTest;
using test::TempDir;
using test::writeBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Addresses = std::vector<std::string>;

// One header case: name becomes the test's name through the lambda given at instantiation, and
// recipients lists the expected addresses in the order expected.
struct RecipientCase {
  const char* name;
  std::string header;
  Addresses recipients;
};

class RecipientsOfTable : public ::testing::TestWithParam<RecipientCase> {};

TEST_P(RecipientsOfTable, ReadsEveryMailboxOfToCcAndBcc) {
  TempDir dir;
  writeBytes(dir / "m.ALM", GetParam().header + "\r\nTo: body@example.jp\r\n");
  // Duplicates that differ only in letter case count once, as the EachAddressOnce case requires.
  EXPECT_EQ(recipientsOf(mailHeaderOf(dir / "m.ALM").recipientFields), GetParam().recipients);
}

// The cases cover a quoted comma inside a display name, folded lines, header names in any case
// with a space before the colon, group names and empty groups that yield no address, encoded and
// raw display names that are skipped, and Reply-To, which is no recipient field.
INSTANTIATE_TEST_SUITE_P(
    Headers, RecipientsOfTable,
    ::testing::Values(
        RecipientCase{"SeveralMailboxesInEachField",
                      "From: me@example.jp\r\nTo: a@example.jp, \"B, Jr.\" <b@example.jp>\r\n"
                      "Subject: x\r\nCc: c@example.jp\r\nBcc: d@example.jp\r\n",
                      {"a@example.jp", "b@example.jp", "c@example.jp", "d@example.jp"}},
        RecipientCase{"FoldedFieldsAndNamesInAnyCase",
                      "TO: a@example.jp,\r\n\tb@example.jp\r\ncc : c@example.jp\r\n",
                      {"a@example.jp", "b@example.jp", "c@example.jp"}},
        RecipientCase{"Groups",
                      "To: Team: x@example.jp, Y <y@example.jp>;, z@example.jp\r\n"
                      "Cc: undisclosed-recipients:;\r\n",
                      {"x@example.jp", "y@example.jp", "z@example.jp"}},
        RecipientCase{"EncodedAndRawJapaneseNames",
                      "To: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <yamada@example.jp>,\r\n"
                      " \x8E\x52\x93\x63 <sjis@example.jp>, =?UTF-8?Q?a=2C_b?= <q@example.jp>\r\n",
                      {"yamada@example.jp", "sjis@example.jp", "q@example.jp"}},
        RecipientCase{"EachAddressOnce",
                      "To: a@example.jp\r\nCc: A@Example.JP, a@example.jp\r\n",
                      {"a@example.jp"}},
        RecipientCase{"NoRecipientField", "From: me@example.jp\r\nReply-To: r@example.jp\r\n", {}}),
    [](const ::testing::TestParamInfo<RecipientCase>& info) { return info.param.name; });

// Spaces, commas, semicolons and newlines all separate, a second spelling differing only in case
// is dropped, and input made only of separators gives nothing.
TEST(OwnAddresses, AreReadOnceEachFromAnySeparator) {
  EXPECT_THAT(ownAddressesOf(" me@example.jp, you@example.jp\nME@EXAMPLE.JP;other@example.jp\n"),
              ElementsAre("me@example.jp", "you@example.jp", "other@example.jp"));
  EXPECT_THAT(ownAddressesOf(" \n,"), IsEmpty());
  EXPECT_TRUE(OwnAddresses({"me@example.jp"}).contains("Me@Example.JP"));
  // contains compares whole addresses, so a longer address that starts with an own one does not
  // match.
  EXPECT_FALSE(OwnAddresses({"me@example.jp"}).contains("me@example.jpx"));
}

// Mail goes below root, a folder inside the StoreTest directory, so the store's own files stay
// outside the scanned tree.
class RecipientHarvestTest : public StoreTest {
 protected:
  RecipientHarvestTest() : root(dir / "mailbox") { fs::create_directory(root); }

  void writeMail(const fs::path& relative, const std::string& header) {
    const fs::path file = root / relative;
    fs::create_directories(file.parent_path());
    writeBytes(file, header + "Subject: s\r\n\r\nbody\r\nTo: inbody@example.jp\r\n");
  }

  // Own addresses are saved before the harvest, which reads them from the store; with an empty
  // list alsoRecipients is not called, so only senders are registered.
  HarvestResult run(const Addresses& own) {
    saveOwnAddresses(*store, own);
    Harvest harvest;
    if (!own.empty()) harvest.alsoRecipients();
    return harvest.run(*store, root.string() + "/", prompter);
  }

  // Rows come back ordered by the address column, so every expectation lists addresses in that
  // order.
  Addresses registered() {
    Addresses rows;
    ResultSet r = store->query("SELECT メール FROM メール ORDER BY メール ;");
    for (; !r.eof(); r.next()) rows.push_back(r.text(0));
    return rows;
  }

  fs::path root;
  ScriptedPrompter prompter;
};

// Only the mails from own addresses give recipients: Sent/1 (ME@ in another case) adds new1 and
// skips alt and me as own, and Sent/2 (from alt) adds new2 and new1 again; the inbox mail's
// recipients stay out because friend is no own address.
TEST_F(RecipientHarvestTest, RegistersTheRecipientsOfOwnMailButNeverAnOwnAddress) {
  writeMail("Inbox.box/1.ALM",
            "From: Friend <friend@example.jp>\r\nTo: me@example.jp, "
            "cc-of-others@example.jp\r\n");
  writeMail("Sent/1.ALM",
            "From: Me <ME@example.jp>\r\nTo: friend@example.jp, Team: "
            "new1@example.jp, alt@example.jp;\r\nCc: me@example.jp\r\n");
  writeMail("Sent/2.ALM",
            "From: alt@example.jp\r\nTo: =?UTF-8?B?5bGx55Sw?= <new2@example.jp>\r\n"
            "Bcc: new1@example.jp\r\n");
  // friend is registered beforehand, so newFromSentMail does not count it when Sent/1 lists it.
  store->execute("INSERT INTO メール (メール,予備１) VALUES ('friend@example.jp',' ') ;");

  // Both own addresses are senders here, so neither is registered as a sender either.
  const HarvestResult result = run({"me@example.jp", "alt@example.jp"});
  EXPECT_EQ(result.filesRead, 3);
  EXPECT_EQ(result.sentMails, 2);
  EXPECT_EQ(result.newFromSentMail, 2);  // friend was registered before, new1 counts once
  // The senders but the own addresses, and the new recipients.
  EXPECT_THAT(registered(), ElementsAre("friend@example.jp", "new1@example.jp", "new2@example.jp"));
  EXPECT_THAT(prompter.messages, IsEmpty());
}

TEST_F(RecipientHarvestTest, WithoutOwnAddressesRegistersSendersAlone) {
  writeMail("Sent/1.ALM", "From: me@example.jp\r\nTo: new@example.jp\r\n");
  const HarvestResult result = run({});
  EXPECT_EQ(result.sentMails, 0);
  EXPECT_THAT(registered(), ElementsAre("me@example.jp"));
}

TEST_F(RecipientHarvestTest, OwnAddressesAreStoredOneALine) {
  saveOwnAddresses(*store, {"me@example.jp", " ", "Me@Example.jp", "alt@example.jp"});
  EXPECT_THAT(readOwnAddresses(*store), ElementsAre("me@example.jp", "alt@example.jp"));
  // Saving an empty list clears what was stored before.
  saveOwnAddresses(*store, {});
  EXPECT_THAT(readOwnAddresses(*store), IsEmpty());
}

// The watch registers only files that appeared since its previous look and only mails whose sender
// is an own address, so old.ALM, the inbox mail from other and the own address among the
// recipients add nothing.
TEST_F(RecipientHarvestTest, AfterASendTheWatchRegistersTheRecipientsOfNewOwnMailOnly) {
  const OwnAddresses own({"me@example.jp"});
  writeMail("Sent/old.ALM", "From: me@example.jp\r\nTo: old@example.jp\r\n");
  SentMailWatch watch;
  EXPECT_EQ(watch.look(*store, root.string(), own).sentMails, 0);  // learns what is there

  writeMail("Sent/new.ALM", "From: me@example.jp\r\nTo: new@example.jp, me@example.jp\r\n");
  writeMail("Inbox.box/in.ALM", "From: other@example.jp\r\nTo: me@example.jp, x@example.jp\r\n");
  // A deeper subfolder and an own address with a display name and another case still count as sent
  // mail.
  writeMail("Sent/2026/deep.ALM", "From: Me <ME@example.jp>\r\nCc: deep@example.jp\r\n");
  const SentMailResult sent = watch.look(*store, root.string(), own);
  EXPECT_EQ(sent.sentMails, 2);
  EXPECT_EQ(sent.newAddresses, 2);
  EXPECT_THAT(registered(), ElementsAre("deep@example.jp", "new@example.jp"));

  EXPECT_EQ(watch.look(*store, root.string(), own).sentMails, 0);  // nothing new since
}

// A store that another program holds busy over the look that first sees a sent mail: the look
// fails, and the next one registers its recipients all the same.
TEST_F(RecipientHarvestTest, TheWatchRegistersAfterALookThatFoundTheStoreBusy) {
  const OwnAddresses own({"me@example.jp"});
  SentMailWatch watch;
  // The first look only learns the files that exist, and its result does not matter here.
  watch.look(*store, root.string(), own);
  writeMail("Sent/new.ALM", "From: me@example.jp\r\nTo: new@example.jp\r\n");
  {
    // While another writer holds an uncommitted write, the look that first sees new.ALM fails with
    // "Error".
    const test::UncommittedWrite writer(dir / "data.mdb", "other@example.jp");
    ASSERT_TRUE(writer.holding());
    EXPECT_EQ(test::failureOf([&] { watch.look(*store, root.string(), own); }), "Error");
  }
  // The failed look must not have marked new.ALM as seen, or this look would register nothing.
  const SentMailResult sent = watch.look(*store, root.string(), own);
  EXPECT_EQ(sent.sentMails, 1);
  EXPECT_EQ(sent.newAddresses, 1);
  EXPECT_THAT(registered(), ElementsAre("new@example.jp"));
  // After the successful look the file counts as seen and is not registered again.
  EXPECT_EQ(watch.look(*store, root.string(), own).sentMails, 0);
}

// afterCheck reads both the own addresses and the kRecipientsAfterSendKey setting from the store,
// so only the store decides whether it acts.
TEST_F(RecipientHarvestTest, TheWatchAfterACheckFollowsItsSetting) {
  saveOwnAddresses(*store, {"me@example.jp"});
  SentMailWatch watch;
  writeMail("Sent/1.ALM", "From: me@example.jp\r\nTo: one@example.jp\r\n");
  EXPECT_EQ(watch.afterCheck(*store, root.string()).sentMails, 0);  // off by default
  writeMail("Sent/2.ALM", "From: me@example.jp\r\nTo: two@example.jp\r\n");
  saveSetting(*store, schema::kRecipientsAfterSendKey, "1");
  // The call while the setting was off recorded nothing, so this first call with it on learns
  // Sent/1 and Sent/2 without registering them.
  EXPECT_EQ(watch.afterCheck(*store, root.string()).sentMails, 0);  // learns first
  writeMail("Sent/3.ALM", "From: me@example.jp\r\nTo: three@example.jp\r\n");
  EXPECT_EQ(watch.afterCheck(*store, root.string()).newAddresses, 1);
  EXPECT_THAT(registered(), ElementsAre("three@example.jp"));
}

// Where registration comes from: each form a stranger may give a mail, beside its twin, the
// user's real mail or a registered sender's, run through the harvest, the harvest of recipients
// and the look after an automatic check.
struct OriginCase {
  const char* name;
  std::string path;  // the mail file, below the mailbox folder
  std::string header;
  std::string trashLine;  // a line of Trash.box, when there is one
  Addresses senders;      // what the harvest registers
  Addresses recipients;   // what the recipients of the user's mail add
};

// Runs each OriginCase through the RecipientHarvestTest fixture.
class RegistrationOrigin : public RecipientHarvestTest,
                           public ::testing::WithParamInterface<OriginCase> {
 protected:
  // Trash.box is written in every case, left empty when the case has no trash line.
  void writeCase() {
    writeMail(GetParam().path, GetParam().header);
    writeBytes(root / "Trash.box",
               GetParam().trashLine.empty() ? "" : GetParam().trashLine + "\r\n");
  }
  // Sorts an expectation so it compares with registered(), which returns rows in address order.
  static Addresses sorted(Addresses addresses) {
    std::sort(addresses.begin(), addresses.end());
    return addresses;
  }
};

// The three paths read the same files in order: the watch first, since it must learn the empty
// tree before writeCase, then the table is emptied before each harvest so that each compares only
// its own rows.
TEST_P(RegistrationOrigin, OnlyWhatTheUserDidOrSentRegisters) {
  // Holds both an xn-- domain and, through saving, the form compared with raw UTF-8 domains, as
  // the later own-address test shows them equal.
  const Addresses own{"me@example.jp", "me@xn--wgv71a.jp"};
  saveOwnAddresses(*store, own);
  {
    SCOPED_TRACE("the watch after a check");
    SentMailWatch watch;
    // The empty tree gives nothing, so this look only learns before the case's file exists.
    ASSERT_EQ(watch.look(*store, root.string(), OwnAddresses(own)).sentMails, 0);
    writeCase();
    const SentMailResult sent = watch.look(*store, root.string(), OwnAddresses(own));
    // A mail counts as sent only in the cases that expect recipients; forged, trashed and
    // mixed-sender mails give zero.
    EXPECT_EQ(sent.sentMails, GetParam().recipients.empty() ? 0 : 1);
    EXPECT_EQ(registered(), sorted(GetParam().recipients));
  }
  {
    SCOPED_TRACE("harvest");
    store->execute("DELETE FROM メール ;");
    EXPECT_EQ(Harvest().run(*store, root.string(), prompter).outcome, HarvestOutcome::kDone);
    EXPECT_EQ(registered(), sorted(GetParam().senders));
  }
  {
    SCOPED_TRACE("harvest --recipients");
    store->execute("DELETE FROM メール ;");
    Harvest harvest;
    harvest.alsoRecipients();
    EXPECT_EQ(harvest.run(*store, root.string(), prompter).outcome, HarvestOutcome::kDone);
    // With recipients on, the harvest registers the case's senders and its recipients together.
    Addresses both = GetParam().senders;
    both.insert(both.end(), GetParam().recipients.begin(), GetParam().recipients.end());
    EXPECT_EQ(registered(), sorted(both));
  }
  EXPECT_THAT(prompter.messages, IsEmpty());
}

// Cases pair each form of stranger's mail with a twin that does register: a Received, Return-Path
// or Authentication-Results field (any case, even below the recipients) or the Inbox.box folder
// marks mail as received, X-Received does not, a From with another mailbox beside the own one is
// no own mail, and a trash line removes a mail only when its folder and file name both match.
INSTANTIATE_TEST_SUITE_P(
    Forms, RegistrationOrigin,
    ::testing::Values(
        // The own address forged on junk, which servers passed on.
        OriginCase{"OwnAddressForgedInTheInbox",
                   "Inbox.box/00000001.ALM",
                   "Received: from mx.evil.example\r\nFrom: me@example.jp\r\n"
                   "Cc: spam2@evil.example\r\n",
                   "",
                   {},
                   {}},
        OriginCase{"OwnAddressInTheInboxWithoutServerFields",
                   "Inbox.box/00000001.ALM",
                   "From: me@example.jp\r\nTo: spam2@evil.example\r\n",
                   "",
                   {},
                   {}},
        OriginCase{"OwnAddressForgedAndFiledByTheClient",
                   "Lists.box/00000001.ALM",
                   "Return-Path: <bounce@evil.example>\r\nFrom: me@example.jp\r\n"
                   "To: spam2@evil.example\r\n",
                   "",
                   {},
                   {}},
        OriginCase{"OwnAddressWithTheProvidersVerdict",
                   "Lists.box/00000001.ALM",
                   "authentication-results : mx.example.jp; dmarc=fail\r\nFrom: ME@EXAMPLE.JP\r\n"
                   "To: spam2@evil.example\r\n",
                   "",
                   {},
                   {}},
        OriginCase{"ServerFieldBelowTheRecipients",
                   "Sent.box/00000001.ALM",
                   "From: me@example.jp\r\nTo: spam2@evil.example\r\n"
                   "RECEIVED: from mx.evil.example\r\n",
                   "",
                   {},
                   {}},
        // The twin: what the user sent, in any spelling of an own address.
        OriginCase{"TheUsersSentMail",
                   "Sent.box/00000001.ALM",
                   "From: Me <me@example.jp>\r\nCc: friend@ok.example\r\n"
                   "X-Received: by the client\r\n",
                   "",
                   {},
                   {"friend@ok.example"}},
        OriginCase{"TheUsersSentMailInAnotherSpelling",
                   "Sent.box/00000001.ALM",
                   "From: ME@Example.JP.\r\nTo: friend@ok.example\r\n",
                   "",
                   {},
                   {"friend@ok.example"}},
        OriginCase{"TheUsersSentMailFromAUnicodeDomain",
                   "Sent.box/Work/00000001.ALM",
                   "From: me@\xE6\x97\xA5\xE6\x9C\xAC.jp\r\nTo: friend@ok.example\r\n",
                   "",
                   {},
                   {"friend@ok.example"}},
        // Own addresses among the recipients, however spelled, stay out.
        OriginCase{"OwnAddressesAmongTheRecipients",
                   "Sent.box/00000001.ALM",
                   "From: me@example.jp\r\nTo: ME@EXAMPLE.JP., me@XN--WGV71A.jp,\r\n"
                   " me@\xE6\x97\xA5\xE6\x9C\xAC.jp, friend@ok.example\r\n",
                   "",
                   {},
                   {"friend@ok.example"}},
        OriginCase{"AnotherMailboxBesideTheOwnAddress",
                   "Sent.box/00000001.ALM",
                   "From: me@example.jp, colleague@ok.example\r\nTo: spam2@evil.example\r\n",
                   "",
                   {"colleague@ok.example"},
                   {}},
        // Junk that a check moved (its file stays in the inbox) and mail thrown away.
        OriginCase{"JunkTheCheckMoved",
                   "Inbox.box/00000005.ALM",
                   "From: Spam <spam@evil.example>\r\n",
                   "Account1\\Inbox.box\\00000005|1|0|202612131000|00000005.ALM:buy",
                   {},
                   {}},
        OriginCase{"MailThrownAwayInTheClient",
                   "Other.box/T0000001.ALM",
                   "From: old@evil.example\r\n",
                   "Account2\\Other.box\\T0000001:old",
                   {},
                   {}},
        OriginCase{"OwnMailThrownAway",
                   "Sent.box/00000003.ALM",
                   "From: me@example.jp\r\nTo: gone@evil.example\r\n",
                   "Account1\\Sent.box\\00000003:x",
                   {},
                   {}},
        // The twins: a trash line of another mail, or of a mail of that name in another folder.
        OriginCase{"AFriendInTheInbox",
                   "Inbox.box/00000006.ALM",
                   "From: Friend <friend@ok.example>\r\n",
                   "Account1\\Inbox.box\\00000007|1|0|202612131000|00000007.ALM:buy",
                   {"friend@ok.example"},
                   {}},
        OriginCase{"AFriendOfTheNameOfAMailThrownAwayElsewhere",
                   "Inbox.box/T0000001.ALM",
                   "From: Friend <friend@ok.example>\r\n",
                   "Account2\\Other.box\\T0000001:old",
                   {"friend@ok.example"},
                   {}}),
    [](const ::testing::TestParamInfo<OriginCase>& info) { return info.param.name; });

// A To field longer than kRecipientHeaderLimit is cut, and only the addresses that end before the
// limit are read.
TEST_F(RecipientHarvestTest, ARecipientFieldOverTheLimitIsReadUpToItsLastWholeMailbox) {
  const std::string head = "From: me@example.jp\r\nTo: ";
  Addresses all;
  std::string to;
  // Addresses are added until the header runs 100 bytes past the limit, so the limit always falls
  // inside the list.
  for (int i = 0; head.size() + to.size() < kRecipientHeaderLimit + 100; ++i) {
    all.push_back("recipient" + std::to_string(i) + "@example.com");
    to += all.back() + ", ";
  }
  // The limit falls inside an address: those whose comma lies before it are whole.
  Addresses whole;
  std::size_t end = head.size();
  for (const std::string& address : all) {
    end += address.size();
    // An address that ends at or past the limit is no longer whole, and neither is any address
    // after it.
    if (end >= kRecipientHeaderLimit) break;
    whole.push_back(address);
    end += 2;
  }
  ASSERT_LT(whole.size(), all.size());
  writeMail("Sent.box/00000001.ALM", head + to + "\r\n");
  const MailHeader header = mailHeaderOf(root / "Sent.box/00000001.ALM");
  // cutFields counts the fields that were cut, once for this single To field.
  EXPECT_EQ(header.cutFields, 1);
  EXPECT_EQ(recipientsOf(header.recipientFields), whole);

  const HarvestResult result = run({"me@example.jp"});
  EXPECT_EQ(result.cutFields, 1);
  EXPECT_EQ(result.newFromSentMail, static_cast<std::int32_t>(whole.size()));
  // The twin: the same field within the limit is read whole.
  writeMail("Sent.box/00000001.ALM", head + to.substr(0, to.rfind(", ", 200 * 1024)) + "\r\n");
  EXPECT_EQ(mailHeaderOf(root / "Sent.box/00000001.ALM").cutFields, 0);
}

// isOwnAddressText refuses display names, trailing separators, wildcards, missing or doubled
// parts, spaces, quoted local parts, empty or hyphen-led labels, control bytes and empty text, and
// takes a trailing dot, mixed case, a plus tag, an apostrophe and both forms of a Unicode domain.
TEST(OwnAddresses, AreRealAddressesComparedInEverySpelling) {
  for (const char* refused :
       {"Taro <me@example.jp>", "me2@example.jp,", "*@example.jp", "nonsense", "me@", "@example.jp",
        "me@example", "me@@example.jp", "me@exa mple.jp", "\"me\"@example.jp", "me..2@example.jp",
        "me@-example.jp", "me@example..jp", "me@*.example.jp", "me@example.jp\x1b[31m", ""}) {
    EXPECT_FALSE(isOwnAddressText(refused)) << refused;
  }
  for (const char* taken : {"me@example.jp", "Me.Two+tag@Example.JP.", "me@xn--wgv71a.jp",
                            "me@\xE6\x97\xA5\xE6\x9C\xAC.jp", "o'neil@mail.example.co.jp"}) {
    EXPECT_TRUE(isOwnAddressText(taken)) << taken;
  }
  // contains ignores letter case and a trailing dot, and treats the xn-- form and the raw UTF-8
  // form of a domain as the same address.
  const OwnAddresses own({"Me@Example.JP.", "me@\xE6\x97\xA5\xE6\x9C\xAC.jp"});
  for (const char* same :
       {"me@example.jp", "ME@EXAMPLE.JP.", "me@XN--WGV71A.JP", "me@xn--wgv71a.jp."}) {
    EXPECT_TRUE(own.contains(same)) << same;
  }
  for (const char* other : {"me@example.jp.x", "me2@example.jp", "me@example.co.jp"}) {
    EXPECT_FALSE(own.contains(other)) << other;
  }
  // containsAll is false for an empty list and false when any address in it is not own.
  EXPECT_FALSE(own.containsAll({}));
  EXPECT_FALSE(own.containsAll({"me@example.jp", "friend@ok.example"}));
}

TEST_F(RecipientHarvestTest, OwnAddressesAreStoredOnceEachAndOnlyRealOnes) {
  // Only refused entries that are not blank are returned, in their input order.
  EXPECT_THAT(refusedOwnAddresses({"me@example.jp", " ", "Taro <me@example.jp>", "*@example.jp"}),
              ElementsAre("Taro <me@example.jp>", "*@example.jp"));
  saveOwnAddresses(*store, {"me@example.jp", "ME@EXAMPLE.JP.", "nonsense", " alt@example.jp "});
  EXPECT_THAT(readOwnAddresses(*store), ElementsAre("me@example.jp", "alt@example.jp"));
  // What an older version stored, words that are no address among them, reads as its addresses.
  saveSetting(*store, schema::kOwnAddressesKey, "Taro\n<me@example.jp>\nme2@example.jp,\n*@x.jp");
  EXPECT_THAT(readOwnAddresses(*store), ElementsAre("me@example.jp", "me2@example.jp"));
}

class OwnProposalTest : public RecipientHarvestTest {
 protected:
  // File names are built from the From text and an index, so each call writes separate files that
  // hold only a From field.
  void writeFrom(const std::string& folder, int count, const std::string& from) {
    for (int i = 0; i < count; ++i) {
      writeMail(fs::path(folder) / (from + std::to_string(i) + ".ALM"), "From: " + from + "\r\n");
    }
  }
};

// The two proposals are Sent, where 4 of the 5 mails come from one address, and Work/Out;
// Inbox.box is passed over however alike its mail, Work/Sent repeats an address already proposed,
// Mixed is evenly split and Small holds only two mails.
TEST_F(OwnProposalTest, ProposesTheSenderOfFoldersMostlyFromOneAddress) {
  writeFrom("Inbox.box", 5, "list@example.jp");  // mail others sent, however alike
  writeFrom("Sent", 4, "me@example.jp");
  writeFrom("Sent", 1, "Other <other@example.jp>");
  writeFrom("Work/Sent", 3, "ME@example.jp");  // the same address again
  writeFrom("Work/Out", 3, "work@example.jp");
  writeFrom("Mixed", 2, "a@example.jp");
  writeFrom("Mixed", 2, "b@example.jp");
  writeFrom("Small", 2, "small@example.jp");  // too few to tell

  const std::vector<OwnAddressProposal> proposals = proposeOwnAddresses(root.string() + "/");
  ASSERT_EQ(proposals.size(), 2u);
  EXPECT_EQ(proposals[0].address, "me@example.jp");
  EXPECT_EQ(proposals[0].folder, "Sent");
  EXPECT_EQ(proposals[0].mails, 4);
  EXPECT_EQ(proposals[0].looked, 5);
  EXPECT_EQ(proposals[1].address, "work@example.jp");
  EXPECT_EQ(proposals[1].folder, "Work/Out");
  // Nothing is stored: the user confirms first.
  EXPECT_THAT(readOwnAddresses(*store), IsEmpty());
}

TEST_F(OwnProposalTest, AMailboxFolderNotSetProposesNothing) {
  // Neither an empty folder setting nor a missing folder raises an error; both give no proposal.
  EXPECT_THAT(proposeOwnAddresses(""), IsEmpty());
  EXPECT_THAT(proposeOwnAddresses((root / "missing").string()), IsEmpty());
}

}  // namespace
}  // namespace noctaris
