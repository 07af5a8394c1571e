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

struct RecipientCase {
  const char* name;
  std::string header;
  Addresses recipients;
};

class RecipientsOfTable : public ::testing::TestWithParam<RecipientCase> {};

TEST_P(RecipientsOfTable, ReadsEveryMailboxOfToCcAndBcc) {
  TempDir dir;
  writeBytes(dir / "m.ALM", GetParam().header + "\r\nTo: body@example.jp\r\n");
  EXPECT_EQ(recipientsOf(recipientFieldsOf(dir / "m.ALM")), GetParam().recipients);
}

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

TEST(OwnAddresses, AreReadOnceEachFromAnySeparator) {
  EXPECT_THAT(ownAddressesOf(" me@example.jp, you@example.jp\nME@EXAMPLE.JP;other@example.jp\n"),
              ElementsAre("me@example.jp", "you@example.jp", "other@example.jp"));
  EXPECT_THAT(ownAddressesOf(" \n,"), IsEmpty());
  EXPECT_TRUE(isOwnAddress({"me@example.jp"}, "Me@Example.JP"));
  EXPECT_FALSE(isOwnAddress({"me@example.jp"}, "me@example.jpx"));
}

class RecipientHarvestTest : public StoreTest {
 protected:
  RecipientHarvestTest() : root(dir / "mailbox") { fs::create_directory(root); }

  void writeMail(const fs::path& relative, const std::string& header) {
    const fs::path file = root / relative;
    fs::create_directories(file.parent_path());
    writeBytes(file, header + "Subject: s\r\n\r\nbody\r\nTo: inbody@example.jp\r\n");
  }

  HarvestResult run(const Addresses& own) {
    Harvest harvest;
    if (!own.empty()) harvest.alsoRecipientsOf(own);
    return harvest.run(*store, root.string() + "/", prompter);
  }

  Addresses registered() {
    Addresses rows;
    ResultSet r = store->query("SELECT メール FROM メール ORDER BY メール ;");
    for (; !r.eof(); r.next()) rows.push_back(r.text(0));
    return rows;
  }

  fs::path root;
  ScriptedPrompter prompter;
};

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
  store->execute("INSERT INTO メール (メール,予備１) VALUES ('friend@example.jp',' ') ;");

  const HarvestResult result = run({"me@example.jp", "alt@example.jp"});
  EXPECT_EQ(result.filesRead, 3);
  EXPECT_EQ(result.sentMails, 2);
  EXPECT_EQ(result.newFromSentMail, 2);  // friend was registered before, new1 counts once
  // The senders as ever (the own addresses among them, as senders), and the new recipients.
  EXPECT_THAT(registered(), ElementsAre("alt@example.jp", "friend@example.jp", "ME@example.jp",
                                        "new1@example.jp", "new2@example.jp"));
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
  saveOwnAddresses(*store, {});
  EXPECT_THAT(readOwnAddresses(*store), IsEmpty());
}

TEST_F(RecipientHarvestTest, AfterASendTheWatchRegistersTheRecipientsOfNewOwnMailOnly) {
  const Addresses own{"me@example.jp"};
  writeMail("Sent/old.ALM", "From: me@example.jp\r\nTo: old@example.jp\r\n");
  SentMailWatch watch;
  EXPECT_EQ(watch.look(*store, root.string(), own).sentMails, 0);  // learns what is there

  writeMail("Sent/new.ALM", "From: me@example.jp\r\nTo: new@example.jp, me@example.jp\r\n");
  writeMail("Inbox.box/in.ALM", "From: other@example.jp\r\nTo: me@example.jp, x@example.jp\r\n");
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
  const Addresses own{"me@example.jp"};
  SentMailWatch watch;
  watch.look(*store, root.string(), own);
  writeMail("Sent/new.ALM", "From: me@example.jp\r\nTo: new@example.jp\r\n");
  {
    const test::UncommittedWrite writer(dir / "data.mdb", "other@example.jp");
    ASSERT_TRUE(writer.holding());
    EXPECT_EQ(test::failureOf([&] { watch.look(*store, root.string(), own); }), "Error");
  }
  const SentMailResult sent = watch.look(*store, root.string(), own);
  EXPECT_EQ(sent.sentMails, 1);
  EXPECT_EQ(sent.newAddresses, 1);
  EXPECT_THAT(registered(), ElementsAre("new@example.jp"));
  EXPECT_EQ(watch.look(*store, root.string(), own).sentMails, 0);
}

TEST_F(RecipientHarvestTest, TheWatchAfterACheckFollowsItsSetting) {
  saveOwnAddresses(*store, {"me@example.jp"});
  SentMailWatch watch;
  writeMail("Sent/1.ALM", "From: me@example.jp\r\nTo: one@example.jp\r\n");
  EXPECT_EQ(watch.afterCheck(*store, root.string()).sentMails, 0);  // off by default
  writeMail("Sent/2.ALM", "From: me@example.jp\r\nTo: two@example.jp\r\n");
  saveSetting(*store, schema::kRecipientsAfterSendKey, "1");
  EXPECT_EQ(watch.afterCheck(*store, root.string()).sentMails, 0);  // learns first
  writeMail("Sent/3.ALM", "From: me@example.jp\r\nTo: three@example.jp\r\n");
  EXPECT_EQ(watch.afterCheck(*store, root.string()).newAddresses, 1);
  EXPECT_THAT(registered(), ElementsAre("three@example.jp"));
}

class OwnProposalTest : public RecipientHarvestTest {
 protected:
  void writeFrom(const std::string& folder, int count, const std::string& from) {
    for (int i = 0; i < count; ++i) {
      writeMail(fs::path(folder) / (from + std::to_string(i) + ".ALM"), "From: " + from + "\r\n");
    }
  }
};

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
  EXPECT_THAT(proposeOwnAddresses(""), IsEmpty());
  EXPECT_THAT(proposeOwnAddresses((root / "missing").string()), IsEmpty());
}

}  // namespace
}  // namespace noctaris
