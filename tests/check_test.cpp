/*
 * Tests the junk check, which moves each entry line of a mail from an unregistered sender from
 * ENTRY.LST to the end of the trash index, prefixed with kMovedPrefix, rewrites the counter file's
 * Total lines to the count of mails kept, and adds a row per moved mail to the session's junk
 * list. Each test builds the inbox with the fixture's mailbox(), whose arguments are the entry
 * lines, the trash index, the counter file and the mail files, then runs runJunkCheck or
 * previewJunkCheck. It compares files(), the three index files in that order, and the session's
 * counts. The session's beforeReplace hook stands in for a mail client writing the index files
 * between the check's read and its replace. restoreListedMail and restoreByName return moved
 * mails.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "check/check.h"
#include "common/messages.h"
#include "support/check_fixture.h"
#include "support/sender_forms.h"

namespace noctaris {
namespace {

// The junk check: what it moves and keeps, in what order, its trial run, and a mail client
// that writes the index files meanwhile.

namespace fs = std::filesystem;
using namespace test;

// A mailbox of a table of sender forms: each form's stranger and its friend's twin, one mail each
// (the head, then end), titled "<i> stranger" and "<i> twin", in the table's order.
struct FormsMailbox {
  // Entry lines, one per mail, strangers and twins interleaved, ready for crlf() and mailbox().
  std::vector<std::string> entries;
  // Pairs of mail name and full mail bytes, in the same order as entries.
  std::vector<std::pair<std::string, std::string>> mails;
  std::vector<std::string> strangers;  // the strangers' titles
};
template <typename Forms>
FormsMailbox formsMailbox(const Forms& forms, const std::string& end) {
  FormsMailbox box;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    for (const bool stranger : {true, false}) {
      // Names start at M1000000 so they always have seven digits; form i gets 2*i for its stranger
      // and 2*i+1 for its twin, e.g. i=3 gives M1000006 and M1000007.
      const std::string name = "M" + std::to_string(1000000 + 2 * i + (stranger ? 0 : 1));
      const std::string title = std::to_string(i) + (stranger ? " stranger" : " twin");
      box.entries.push_back(entryLine(name, title));
      // Each form's text is only the head's first lines; end is appended to finish the head and
      // give the mail a body.
      box.mails.emplace_back(name, (stranger ? forms[i].stranger : forms[i].twin) + end);
      if (stranger) box.strangers.push_back(title);
    }
  }
  return box;
}

// A mixed inbox checked twice: the first run moves three mails and rewrites the counter, the
// second finds nothing to move.
TEST_F(CheckTest, MovesMailsOfUnknownSendersAndRecounts) {
  registerAddress("taro@example.jp");
  // Titles are only entry text here; the mails' senders come from the file contents passed to
  // mailbox() below.
  const std::string kept1 = entryLine("M0000001", kKenmei + kIbmRoman1);
  const std::string spam = entryLine("M0000002", kOshirase + kUndecodable);
  // An empty title; its mail has no From field at all.
  const std::string noFrom = entryLine("M0000003", "");
  // Its mail has a From field naming no address, so it is moved too.
  const std::string noAddress = entryLine("M0000004", "a:b");
  const std::string kept2 = entryLine("M0000005", kNecRoman1);
  // A lone CR or LF ends a line too; each line keeps its own terminator.
  mailbox(kept1 + "\r\n" + spam + "\r" + noFrom + "\n" + kept2 + "\n" + noAddress + "\r\n",
          kMovedPrefix + "OLD00001 old\r\nclient line\nwith a line feed\r\n",
          "[Inbox]\r\nTotal=5\r\nName=" + kJuyo + "\r\nx Total=9 y\r\n",
          {{"M0000001", kTaro},
           {"M0000002", kSpam},
           {"M0000003", "Subject: no sender\r\n\r\nbody\r\n"},
           {"M0000004", "From: " + kTanaka + "\r\n"},
           {"M0000005", kTaro}});

  CheckResult result = runJunkCheck(appState, session, prompter);

  EXPECT_TRUE(result.completed);
  EXPECT_EQ(result.moved, 3u);
  EXPECT_TRUE(prompter.messages.empty());
  // Existing trash bytes stay as written, mixed terminators included; each moved entry is appended
  // with the prefix and a CRLF.
  const std::string newTrash = kMovedPrefix + "OLD00001 old\r\nclient line\n" +
                               crlf({"with a line feed", kMovedPrefix + spam, kMovedPrefix + noFrom,
                                     kMovedPrefix + noAddress});
  // Every line holding "Total=", even inside other text, is replaced whole by "Total=2", the two
  // mails kept; other lines are left as they were.
  const std::string newIni = crlf({"[Inbox]", "Total=2", "Name=" + kJuyo, "Total=2"});
  // A removed entry takes its own terminator with it, so kept2 still ends with its bare LF.
  EXPECT_EQ(files(), (std::vector<std::string>{kept1 + "\r\n" + kept2 + "\n", newTrash, newIni}));
  // The check also leaves dum.tmp and dum.dat holding the same bytes as the new counter file and
  // trash index.
  EXPECT_EQ(readBytes(inbox("dum.tmp")), newIni);
  EXPECT_EQ(readBytes(inbox("dum.dat")), newTrash);
  ASSERT_EQ(session.junkList.count(), 3u);
  // A junk row holds the title, the From field's value as read (with its leading space) and the
  // entry line without the prefix.
  EXPECT_EQ(rowBytes(0),
            (std::vector<std::string>{kOshirase + kUndecodable, " spam@junk.example", spam}));
  // The mail without a From field lists an empty From text.
  EXPECT_EQ(rowBytes(1), (std::vector<std::string>{"", "", noFrom}));
  EXPECT_EQ(rowBytes(2), (std::vector<std::string>{"a:b", " " + kTanaka, noAddress}));
  // countWritten is the number put in the counter file; listedCount follows the junk list's rows.
  EXPECT_EQ(session.countWritten, 2u);
  EXPECT_EQ(session.listedCount, 3u);

  // A second run finds only kept mails: nothing moves, no row is added.
  const std::vector<std::string> before = files();
  // Rows are not cleared between runs, so the list still holds the three from the first run
  // afterwards.
  result = runJunkCheck(appState, session, prompter);
  EXPECT_TRUE(result.completed);
  EXPECT_EQ(result.moved, 0u);
  // The counter already reads Total=2, so no file changes.
  EXPECT_EQ(files(), before);
  EXPECT_EQ(session.junkList.count(), 3u);
  EXPECT_EQ(session.listedCount, 3u);
}

// A pattern registers the addresses it matches, with the store's matching; only a user makes
// one: a mail whose From field holds "*@*", no domain of mail, names no sender, and its restore
// registers nothing.
TEST_F(CheckTest, PatternsKeepTheMailsOfTheAddressesTheyMatch) {
  // Patterns are stored as rows of the パターン table with a filler value in 予備１.
  appState.db->execute("INSERT INTO パターン (パターン,予備１) VALUES ('*@example.co.jp',' ') ;");
  appState.db->execute(
      "INSERT INTO パターン (パターン,予備１) VALUES ('news-*@shop.example',' ') ;");
  // Each sender is paired with whether its mail is expected to move; the mail's title is the
  // sender itself, so the junk list's titles can be compared with the moved ones.
  const std::vector<std::pair<std::string, bool>> senders = {
      {"a@example.co.jp", false},
      {"B@EXAMPLE.CO.JP", false},
      {"b@sub.example.co.jp", true},
      {"a@example.co.jp.evil", true},
      {"news-1@shop.example", false},
      {"news@shop.example", true},
      {"*@*", true},
      {"other@junk.example", true},
  };
  std::string entries;
  std::vector<std::pair<std::string, std::string>> mails;
  std::vector<std::string> moved;
  for (std::size_t i = 0; i < senders.size(); ++i) {
    // One digit suffices for the eight senders, keeping names at seven digits.
    const std::string name = "M000000" + std::to_string(i + 1);
    entries += crlf({entryLine(name, senders[i].first)});
    mails.emplace_back(name, "From: <" + senders[i].first + ">\r\n\r\nbody\r\n");
    if (senders[i].second) moved.push_back(senders[i].first);
  }
  mailbox(entries, "", "[Inbox]\r\nTotal=8\r\n", mails);

  ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);
  std::vector<std::string> titles;
  for (std::size_t i = 0; i < session.junkList.count(); ++i) {
    titles.push_back(session.junkList.row(i).title.utf8());
  }
  EXPECT_EQ(titles, moved);

  prompter.answers = {true};
  // Junk row 3 is the fourth moved sender, "*@*"; the one scripted answer confirms the restore.
  ASSERT_TRUE(restoreListedMail(appState, session, 3, prompter));  // the mail from "*@*"
  EXPECT_FALSE(nameOf("*@*").has_value());
  // Neither a name nor a pattern row is made for "*@*", which would otherwise match every address.
  EXPECT_TRUE(appState.db->query("SELECT パターン FROM パターン WHERE パターン = '*@*' ;").eof());
  // A fresh mail from a new sender is added to the current inbox; if the restore had registered a
  // wildcard, it would stay.
  mailbox(readBytes(inbox("ENTRY.LST")) + crlf({entryLine("M0000009", "late")}),
          readBytes(trashIndex()), "[Inbox]\r\nTotal=4\r\n",
          {{"M0000009", "From: <late@junk.example>\r\n"}});
  ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);
  EXPECT_EQ(session.junkList.row(session.junkList.count() - 1).title.utf8(), "late");
  // The late mail's entry has left the inbox, so nothing keeps every sender.
  EXPECT_EQ(readBytes(inbox("ENTRY.LST")).find("M0000009"), std::string::npos);
}

// An empty counter file gives no line to rewrite, and a counter line without its terminator is
// left until the next run.
TEST_F(CheckTest, CounterFileWithoutLinesLeavesTheLastCountAndEmptyInboxCountsZero) {
  mailbox("", "", "", {});
  // A value left from a previous run, which an empty counter file must not overwrite.
  session.countWritten = 7;
  EXPECT_TRUE(runJunkCheck(appState, session, prompter).completed);
  EXPECT_EQ(session.countWritten, 7u);

  // A counter line without a terminator may be unfinished: it waits for a second run.
  writeBytes(inbox("ENTRY.INI"), "Total=7");
  EXPECT_TRUE(runJunkCheck(appState, session, prompter).completed);
  // The first run that sees the unterminated line leaves every file as it was.
  EXPECT_EQ(files(), (std::vector<std::string>{"", "", "Total=7"}));
  EXPECT_EQ(session.countWritten, 7u);
  EXPECT_TRUE(runJunkCheck(appState, session, prompter).completed);
  // The run after rewrites the same line to the empty inbox's count, adding no terminator.
  EXPECT_EQ(files(), (std::vector<std::string>{"", "", "Total=0"}));
  EXPECT_EQ(session.countWritten, 0u);
  EXPECT_EQ(session.listedCount, 0u);
}

// Every entry line ends up in exactly one of the two files, decided once on the header's From
// field, whatever else of the mail holds "From:"; the listed From text is that field's value.
TEST_F(CheckTest, EachMailIsDecidedOnceOnItsDecidingFromLine) {
  // Each case gives a whole mail, whether its entry moves, and the From text its junk row must
  // show.
  struct Case {
    const char* what;
    std::string mail;
    bool moved;
    std::string fromText;
  };
  const std::vector<Case> cases = {
      {"no From line", "Subject: hi\r\n\r\nbody\r\n", true, ""},
      {"quoted junk after a registered sender",
       "From: taro@example.jp\r\n\r\n> From: spam@junk.example\r\nFrom: spam@junk.example\r\n",
       false, ""},
      {"quoted registered sender after junk",
       "From: spam@junk.example\r\n\r\nFrom: taro@example.jp\r\n", true, " spam@junk.example"},
      {"registered sender after another header holding From:",
       "X-Original-From: spam@junk.example\r\nFrom: taro@example.jp\r\n", false, ""},
      {"a registered sender only in the body", "Subject: hi\r\n\r\nFrom: taro@example.jp\r\n", true,
       ""},
  };
  registerAddress("taro@example.jp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string line = entryLine("M0000001", "t");
    // The mailbox is rebuilt for each case, so every case starts from one entry line and an empty
    // trash.
    mailbox(line + "\r\n", "", "Total=1\r\n", {{"M0000001", c.mail}});
    // Rows would otherwise pile up across cases, since the check appends to the list.
    session.junkList.clear();

    ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);

    // The entry line is in exactly one of the two files, never both or neither.
    EXPECT_EQ(readBytes(inbox("ENTRY.LST")), c.moved ? "" : line + "\r\n");
    EXPECT_EQ(readBytes(trashIndex()), c.moved ? kMovedPrefix + line + "\r\n" : "");
    ASSERT_EQ(session.junkList.count(), c.moved ? 1u : 0u);
    if (c.moved) {
      EXPECT_EQ(session.junkList.row(0).fromText.bytes(), c.fromText);
    }
  }
}

// The From field is read as a header field and its addresses as mail writes them. Every mail
// here comes from registered senders.
TEST_F(CheckTest, KeepsARegisteredSendersMailHoweverItsFromFieldIsWritten) {
  // Raw escape bytes inside a quoted name: the quoted string must be read past them to reach the
  // angle address.
  const std::string jis = "\x1b$B;3ED\x40(B\x1b(B";  // raw ISO-2022-JP bytes: "@" and "("
  // The From fields below end at this CRLF; a Subject field and a body follow.
  const std::string end = "\r\nSubject: s\r\n\r\nbody\r\n";
  const std::vector<std::string> mails = {
      "from: Taro <taro@example.jp>" + end,
      "From : Taro <taro@example.jp>" + end,
      "FROM: Taro <taro@example.jp>\r\n\r\nFrom: Jiro <jiro@example.com>\r\n",
      "From: taro@example.jp\r\n\t(Taro Yamada)" + end,
      "From: taro@example.jp\t(Taro Yamada)" + end,
      "From: taro@example.jp\t" + end,
      "From: \"Taro Yamada\"\r\n\t<taro@example.jp>" + end,
      "From: Taro <mailto:taro@example.jp>" + end,
      "From: Team: taro@example.jp;" + end,
      "From: taro@example.jp," + end,
      "From: Taro <taro@example.jp> (via list@lists.example.org)" + end,
      "From: taro@example.jp (Taro)" + end,
      "From: Pete(A wonderful \\) chap) <pete(his account)@silly.test(his host)>" + end,
      "From: Taro <@relay.example.net:taro@example.jp>" + end,
      "From: \"taro yamada\"@example.jp" + end,
      "From: taro@example.jp, other@example.net" + end,
      // Forms that were kept before and still are.
      "From: \"purchasing@a.example\" <do-not-reply@b.example>" + end,
      "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?=<taro@example.jp>" + end,
      "From: \"=?ISO-2022-JP?B?GyRCOzNFRBsoQg==?=\" <taro@example.jp>" + end,
      "From: \"" + jis + "\" <taro@example.jp>" + end,
      "From: " + kTanaka + " <taro@example.jp>" + end,
      "From: \"\xc3\xa4\" <taro@example.jp>" + end,
      "From: jd\xc3\xb6"
      "e@m\xc3\xa4"
      "chine.example" +
          end,
      "From: taro..yamada@docomo.ne.jp" + end,
      "From: Taro <taro.@example.jp>" + end,
      "From: Taro <taro@example.jp.>" + end,
      "From: taro@EXAMPLE.JP" + end,
  };
  // The registered list holds addresses in their plain, quoted and non-ASCII forms, matching the
  // mails above.
  for (const char* address : {"taro@example.jp", "pete@silly.test", "\"taro yamada\"@example.jp",
                              "other@example.net", "do-not-reply@b.example", "jdöe@mächine.example",
                              "taro..yamada@docomo.ne.jp", "taro.@example.jp"}) {
    registerAddress(address);
  }
  std::vector<std::string> entries;
  std::vector<std::pair<std::string, std::string>> files;
  for (std::size_t i = 0; i < mails.size(); ++i) {
    // Names are padded to seven digits, e.g. i=12 gives "M0000012".
    const std::string name =
        "M" + std::string(7 - std::to_string(i).size(), '0') + std::to_string(i);
    entries.push_back(entryLine(name, std::to_string(i)));
    files.emplace_back(name, mails[i]);
  }
  mailbox(crlf(entries), "", "Total=0\r\n", files);

  ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);

  std::vector<std::string> moved;
  for (const JunkMail& row : session.junkList.rows()) moved.push_back(row.title.utf8());
  // No mail above is moved: each From field is read to a registered mailbox.
  EXPECT_EQ(moved, std::vector<std::string>{});
  // The inbox is left byte for byte as written.
  EXPECT_EQ(readBytes(inbox("ENTRY.LST")), crlf(entries));
}

// A stranger's mail never stays because a registered address or a pattern's domain stands
// somewhere else in it: in a comment, a quoted string, a name, another field or the body. Each
// form has its twin from the registered sender, which stays. The check and its trial decide
// alike, and say why.
TEST_F(CheckTest, AStrangersMailIsMovedWhereverAFriendsAddressStands) {
  registerAddress("friend@ok.example");
  // The pattern matches only the exact domain pattern.example, whichever case it is written in.
  appState.db->execute("INSERT INTO パターン (パターン,予備１) VALUES ('*@pattern.example',' ') ;");
  const std::string end = "\r\nSubject: s\r\n\r\nbody\r\n";
  using Outcome = SenderDecision::Outcome;
  struct Case {
    const char* what;
    std::string stranger;
    Outcome why;
    std::string twin;
  };
  // Each case gives the stranger's head, the outcome the trial reports for it, and its twin's
  // head, which is kept.
  const std::vector<Case> cases = {
      {"an address in a comment", "From: spam@evil.example (friend@ok.example)",
       Outcome::kUnregistered, "From: friend@ok.example (spam@evil.example)"},
      {"a comment after the angle address",
       "From: Spam <spam@evil.example> (via friend@ok.example)", Outcome::kUnregistered,
       "From: Friend <friend@ok.example> (via spam@evil.example)"},
      {"a folded comment", "From: Spam <spam@evil.example>\r\n (via\r\n\tfriend@ok.example)",
       Outcome::kUnregistered, "From: Friend <friend@ok.example>\r\n (via\r\n\tspam@evil.example)"},
      {"a nested comment", "From: spam@evil.example (a (friend@ok.example) b)",
       Outcome::kUnregistered, "From: friend@ok.example (a (spam@evil.example) b)"},
      {"a quoted string after the address", "From: spam@evil.example \"friend@ok.example\"",
       Outcome::kNoMailbox, "From: \"spam@evil.example\" <friend@ok.example>"},
      {"a quoted name and an empty angle address", "From: \"friend@ok.example\" <>",
       Outcome::kNoMailbox, "From: \"spam@evil.example\" <friend@ok.example>"},
      {"an address after the angle brackets", "From: <spam@evil.example> friend@ok.example",
       Outcome::kNoMailbox, "From: <friend@ok.example> (Friend)"},
      {"X-Original-From and no From field", "X-Original-From: friend@ok.example", Outcome::kNoField,
       "X-Original-From: spam@evil.example\r\nFrom: friend@ok.example"},
      {"X-From and no From field", "X-From: friend@ok.example", Outcome::kNoField,
       "X-From: spam@evil.example\r\nfrom: friend@ok.example"},
      {"Resent-From and no From field", "Resent-From: friend@ok.example", Outcome::kNoField,
       "Resent-From: spam@evil.example\r\nFROM: friend@ok.example"},
      {"Sender and Reply-To",
       "From: spam@evil.example\r\nSender: friend@ok.example\r\nReply-To: friend@ok.example",
       Outcome::kUnregistered,
       "From: friend@ok.example\r\nSender: spam@evil.example\r\nReply-To: spam@evil.example"},
      {"an mbox From line", "From friend@ok.example Mon Jan  1 00:00:00 2024\r\nSubject: s",
       Outcome::kNoField,
       "From spam@evil.example Mon Jan  1 00:00:00 2024\r\nFrom: friend@ok.example"},
      {"a From line of the body", "from: spam@evil.example\r\n\r\nFrom: friend@ok.example",
       Outcome::kUnregistered, "from: friend@ok.example\r\n\r\nFrom: spam@evil.example"},
      {"a bare line feed before another line", "From: spam@evil.example\nX-Note: friend@ok.example",
       Outcome::kUnregistered, "From: friend@ok.example\nX-Note: spam@evil.example"},
      {"two angle addresses", "From: <spam@evil.example> <friend@ok.example>", Outcome::kNoMailbox,
       "From: Spam <friend@ok.example>"},
      {"two bare addresses", "From: spam@evil.example friend@ok.example", Outcome::kNoMailbox,
       "From: \"spam@evil.example\" <friend@ok.example>"},
      {"an angle address without an at sign", "From: friend@ok.example <spam>", Outcome::kNoMailbox,
       "From: spam <friend@ok.example>"},
      {"a stranger as a co-author", "From: spam@evil.example, friend@ok.example",
       Outcome::kUnregistered, "From: friend@ok.example, Friend <FRIEND@ok.example>"},
      {"a stranger in a group", "From: Team: friend@ok.example, spam@evil.example;",
       Outcome::kUnregistered, "From: Team: friend@ok.example, x@pattern.example;"},
      {"two at signs before a pattern's domain", "From: spam@evil.example@pattern.example",
       Outcome::kNoMailbox, "From: spam@pattern.example"},
      {"a pattern's address in a comment", "From: spam@evil.example (x@pattern.example)",
       Outcome::kUnregistered, "From: x@pattern.example (spam@evil.example)"},
      {"a pattern's domain inside another", "From: x@pattern.example.evil.com",
       Outcome::kUnregistered, "From: x@PATTERN.example."},
      {"a pattern's domain at the end of another", "From: x@notpattern.example",
       Outcome::kUnregistered, "From: \"x@notpattern.example\" <x@pattern.example>"},
  };
  // Strangers take even names and twins odd ones, so the check meets them in pairs.
  const FormsMailbox forms = formsMailbox(cases, end);
  const std::vector<std::string>& strangers = forms.strangers;
  mailbox(crlf(forms.entries), "", "Total=0\r\n", forms.mails);
  // The titles of a session's junk rows in list order, for comparing runs.
  auto titles = [](const CheckSession& run) {
    std::vector<std::string> moved;
    for (const JunkMail& row : run.junkList.rows()) moved.push_back(row.title.utf8());
    return moved;
  };
  std::vector<SenderDecision> decisions;
  CheckSession trial;
  // Only the trial gets an explain callback, so decisions holds one entry per mail of the trial,
  // in entry order.
  trial.explain = [&](const Cp932Text&, const SenderDecision& decision) {
    decisions.push_back(decision);
  };

  // The trial goes first; it changes no file, so the real check then sees the same mailbox.
  ASSERT_TRUE(previewJunkCheck(appState, trial, prompter).completed);
  ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);

  EXPECT_EQ(titles(trial), strangers);
  EXPECT_EQ(titles(session), strangers);
  // Two decisions per case: the stranger's at 2*i, the twin's at 2*i+1.
  ASSERT_EQ(decisions.size(), 2 * cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(decisions[2 * i].outcome, cases[i].why);
    EXPECT_TRUE(decisions[2 * i + 1].kept());
  }
  // What the trial says of a few: the mailboxes read, and the entry that keeps each one.
  const SenderDecision& coAuthor = decisions[2 * 17];
  EXPECT_EQ(coAuthor.addresses,
            (std::vector<std::string>{"spam@evil.example", "friend@ok.example"}));
  EXPECT_EQ(coAuthor.unregistered, "spam@evil.example");
  // The twin of case 18 is kept by two entries: the registered address and the pattern, marked as
  // a pattern.
  const SenderDecision& group = decisions[2 * 18 + 1];
  ASSERT_EQ(group.entries.size(), 2u);
  EXPECT_EQ(group.entries[0].text, "friend@ok.example");
  EXPECT_FALSE(group.entries[0].pattern);
  EXPECT_EQ(group.entries[1].text, "*@pattern.example");
  EXPECT_TRUE(group.entries[1].pattern);
}

// A head that a stranger writes so that a reader of names and a mail server read other senders
// names no sender: the check and its trial move it and keep its twin from the friend. The junk
// list shows the head's From field as the check read it, and a restore registers what is shown:
// nothing for a mail without a valid sender, as its question and the restore by name say.
TEST_F(CheckTest, AHeadThatReadsTwoWaysNamesNoSenderInTheCheckAndTheRestore) {
  registerAddress("friend@ok.example");
  const std::string end = "\r\nSubject: s\r\n\r\nbody\r\n";
  // Forms come from the shared support table; a form whose strangerSender is empty names no sender
  // at all.
  const std::vector<SenderForm>& forms = twoReadingForms();
  const FormsMailbox mailboxOfForms = formsMailbox(forms, end);
  const std::vector<std::string>& strangers = mailboxOfForms.strangers;
  mailbox(crlf(mailboxOfForms.entries), "", "Total=0\r\n", mailboxOfForms.mails);
  std::vector<SenderDecision> decisions;
  CheckSession trial;
  trial.explain = [&](const Cp932Text&, const SenderDecision& decision) {
    decisions.push_back(decision);
  };

  ASSERT_TRUE(previewJunkCheck(appState, trial, prompter).completed);
  ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);

  ASSERT_EQ(decisions.size(), 2 * forms.size());
  ASSERT_EQ(session.junkList.count(), forms.size());
  ASSERT_EQ(trial.junkList.count(), forms.size());
  for (std::size_t i = 0; i < forms.size(); ++i) {
    SCOPED_TRACE(forms[i].what);
    // A named stranger is unregistered; a nameless one reads as no mailbox and its row is marked
    // withoutSender.
    const bool named = !forms[i].strangerSender.empty();
    EXPECT_EQ(decisions[2 * i].outcome,
              named ? SenderDecision::Outcome::kUnregistered : SenderDecision::Outcome::kNoMailbox);
    EXPECT_TRUE(decisions[2 * i + 1].kept());
    EXPECT_EQ(session.junkList.row(i).title.utf8(), strangers[i]);
    EXPECT_EQ(trial.junkList.row(i).title.utf8(), strangers[i]);
    EXPECT_EQ(session.junkList.row(i).withoutSender, !named);
  }
  // What is shown is the header's first From field, not a line of the body.
  EXPECT_EQ(session.junkList.row(0).fromText.bytes(), " spam@evil.example");
  // Row 2 shows the friend's address: a head can hold it in its From field and still be moved, the
  // reading naming no sender.
  EXPECT_EQ(session.junkList.row(2).fromText.bytes(), " friend@ok.example");
  // With false, shownFromText puts msg::kWithoutSender before the From text for a row without a
  // sender.
  EXPECT_EQ(shownFromText(session.junkList.row(2), false),
            std::string(msg::kWithoutSender) + " friend@ok.example");

  // Every stranger's mail is returned: from the list, and the last one by name.
  const std::vector<JunkMail> rows = session.junkList.rows();
  // One yes for each restore from the list; the last mail is restored by name, which asks nothing
  // here.
  prompter.answers.assign(rows.size() - 1, true);
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    SCOPED_TRACE(forms[i].what);
    ASSERT_TRUE(restoreListedMail(appState, session, i, prompter));
    const std::string title = rows[i].title.utf8();
    const std::string shown = rows[i].fromText.utf8();
    // The question asked depends on withoutSender: a row without a sender gets the form that says
    // no address will be registered.
    EXPECT_EQ(prompter.questions.back(), rows[i].withoutSender
                                             ? msg::restoreQuestionWithoutSender(title, shown)
                                             : msg::restoreQuestion(title, shown));
  }
  // The mail's name is read from the stored entry line of the last row.
  const std::string last = mailNameOf(rows.back().entryLine).utf8();
  ASSERT_TRUE(restoreByName(appState, {last}, prompter).complete);
  // Restoring the last mail by name only reports that it came back without a sender.
  EXPECT_EQ(prompter.messages, std::vector<std::string>{msg::restoredWithoutSender(last)});
  EXPECT_EQ(appState.db->query("SELECT COUNT(*) FROM メール ;").text(0), "2");
  EXPECT_TRUE(nameOf("spam@evil.example").has_value());
}

// Entries that older versions stored in the older rule's form keep the mails they came from, and
// those alone: the older text must stand around the at sign of the field's own mailbox.
TEST_F(CheckTest, OlderRuleEntriesKeepOnlyTheMailsTheyCameFrom) {
  // Entries as older rules stored them, with the punctuation or route of the field kept around the
  // address.
  for (const char* entry :
       {"taro@example.jp;", "\ttaro@example.jp", "mailto:jiro@example.jp",
        "@relay.example:saburo@example.jp", "hanako@example.jp,", "@example.jp", "jdoe@test"}) {
    registerAddress(entry);
  }
  const std::string end = "\r\nSubject: s\r\n\r\nbody\r\n";
  // Each head is paired with whether an entry above keeps it; the others must move.
  const std::vector<std::pair<std::string, bool>> mails = {
      {"From: taro@example.jp;", true},
      {"From:\ttaro@example.jp", true},
      {"From: mailto:jiro@example.jp", true},
      {"From: <@relay.example:saburo@example.jp>", true},
      {"From: hanako@example.jp,", true},
      {"From: jdoe@test . example", true},
      {"From: taro@example.jp", false},
      {"From: spam@evil.example (taro@example.jp;)", false},
      {"From: \"\ttaro@example.jp\" <spam@evil.example>", false},
      {"From: spam@evil.example (mailto:jiro@example.jp)", false},
      {"From: spam@evil.example (@example.jp)", false},
      {"From: \"spam\"@example.jp", false},
      {"From: <jiro@example.jp>", false},
  };
  std::vector<std::string> entries;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> moved;
  for (std::size_t i = 0; i < mails.size(); ++i) {
    const std::string name = "M" + std::to_string(1000000 + i);
    entries.push_back(entryLine(name, std::to_string(i)));
    files.emplace_back(name, mails[i].first + end);
    // Titles are the case indexes, so the expected list of moved titles is built from them.
    if (!mails[i].second) moved.push_back(std::to_string(i));
  }
  mailbox(crlf(entries), "", "Total=0\r\n", files);

  ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);

  std::vector<std::string> titles;
  for (const JunkMail& row : session.junkList.rows()) titles.push_back(row.title.utf8());
  EXPECT_EQ(titles, moved);
}

// Mail files are read ahead of the decisions; an inbox of many mails still moves them in entry
// order, and a missing one far down is named and changes nothing.
TEST_F(CheckTest, ManyMailsKeepTheirOrderAndAMissingOneIsNamed) {
  registerAddress("taro@example.jp");
  std::vector<std::string> entries;
  std::vector<std::pair<std::string, std::string>> mails;
  std::vector<std::string> kept;
  std::vector<std::string> moved;
  // A thousand mails, every third (i % 3 == 0) from the stranger: 334 moved and 666 kept.
  for (int i = 0; i < 1000; ++i) {
    // Sixteen bytes hold "M", any int's digits and its sign, and the null.
    char name[16];  // room for any int
    std::snprintf(name, sizeof name, "M%07d", i);
    entries.push_back(entryLine(name, "t"));
    const bool junk = i % 3 == 0;
    mails.emplace_back(name, junk ? kSpam : kTaro);
    (junk ? moved : kept).push_back(junk ? kMovedPrefix + entries.back() : entries.back());
  }
  mailbox(crlf(entries), "", "Total=1000\r\n", mails);
  // Mail files are named after the entry with ".ALM"; 700 % 3 is 1, so this one belongs to a mail
  // that stays.
  fs::remove(inbox("M0000700.ALM"));
  const std::vector<std::string> before = files();

  // The check fails on the missing file even though the mails before it have been decided.
  EXPECT_FALSE(runJunkCheck(appState, session, prompter).completed);
  EXPECT_EQ(prompter.messages, std::vector<std::string>{msg::checkFailed(entries[700].substr(25))});
  // No file is written when any mail can't be read.
  EXPECT_EQ(files(), before);

  // With the file back, the same inbox checks through to the end.
  writeBytes(inbox("M0000700.ALM"), kTaro);
  ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);
  // Kept and moved entries keep their entry order, and the counter holds the 666 kept.
  EXPECT_EQ(files(), (std::vector<std::string>{crlf(kept), crlf(moved),
                                               "Total=" + std::to_string(kept.size()) + "\r\n"}));
  ASSERT_EQ(session.junkList.count(), moved.size());
  for (std::size_t k = 0; k < moved.size(); ++k) {
    // Junk rows store the entry line without the prefix the trash index gives it.
    EXPECT_EQ(kMovedPrefix + session.junkList.row(k).entryLine.bytes(), moved[k]);
  }
}

// A trial run lists the mails that the check moves and meets the failures that it meets, on
// the same mailbox, and leaves every file of the mailbox folder as it was: no index, scratch or
// lock file written, and a temporary copy that a stopped run left is not removed.
TEST_F(CheckTest, DryRunListsWhatTheCheckMovesAndChangesNothing) {
  registerAddress("taro@example.jp");
  const std::string kept = entryLine("M0000001", "kept");
  const std::string spam = entryLine("M0000002", "spam");
  const std::string noFrom = entryLine("M0000003", "no sender");
  const std::string again = entryLine("M0000004", "spam again");
  // Returns a function that deletes the named file of the inbox when a case calls it.
  auto remove = [this](const char* name) { return [this, name] { fs::remove(inbox(name)); }; };
  struct Case {
    const char* what;
    std::string entries;
    std::string trash;
    // Applied after the mailbox is written, to set up the failure the case is about.
    std::function<void()> change;  // of the mailbox as written
    bool completes;
  };
  const std::vector<Case> cases = {
      {"kept and moved mails, one trash line there already",
       crlf({kept, spam, noFrom, again}),
       crlf({"client line", kMovedPrefix + again}),
       {},
       true},
      {"an empty inbox", "", "", {}, true},
      {"a missing mail file", crlf({kept, spam, noFrom}), "", remove("M0000002.ALM"), false},
      {"a missing Trash.box", crlf({spam}), "", [this] { fs::remove(trashIndex()); }, false},
      {"a missing counter file", crlf({kept, spam}), "", remove("ENTRY.INI"), false},
      {"a missing counter file, every mail moved", crlf({spam, noFrom}), "", remove("ENTRY.INI"),
       false},
      {"a missing counter file, an empty inbox", "", crlf({kMovedPrefix + kept}),
       remove("ENTRY.INI"), false},
      {"a folder in place of the counter file", crlf({spam}), "",
       [this] {
         fs::remove(inbox("ENTRY.INI"));
         fs::create_directory(inbox("ENTRY.INI"));
       },
       false},
  };
  auto rowsOf = [](const CheckSession& run) {
    std::vector<std::vector<std::string>> rows;
    for (const JunkMail& row : run.junkList.rows()) rows.push_back(rowBytesOf(row));
    return rows;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is rebuilt for each case, since the real run below changes it.
    fs::remove_all(dir / "Mail");
    mailbox(c.entries, c.trash, "[Inbox]\r\nTotal=4\r\n",
            {{"M0000001", kTaro},
             {"M0000002", kSpam},
             {"M0000003", "Subject: none\r\n"},
             {"M0000004", kSpam}});
    // A leftover temporary copy that the trial must leave in place.
    writeBytes(inbox(".ENTRY.LST.a1B2c3"), "a copy that a stopped run left");
    if (c.change) c.change();
    // Every file's bytes under the folder, taken after the case's change so the trial is compared
    // with what it started from.
    const auto before = test::treeBytes(dir / "Mail");

    CheckSession trial;
    test::ScriptedPrompter trialPrompter;
    // The trial has its own session and prompter, so its rows and messages can be compared with
    // the real run's.
    const CheckResult tried = previewJunkCheck(appState, trial, trialPrompter);

    EXPECT_EQ(test::treeBytes(dir / "Mail"), before);
    // The real run sees the same mailbox the trial saw, since the trial changed nothing.
    const CheckResult checked = runJunkCheck(appState, session, prompter);
    EXPECT_EQ(checked.completed, c.completes);
    EXPECT_EQ(tried.completed, checked.completed);
    EXPECT_EQ(tried.moved, checked.moved);
    EXPECT_EQ(rowsOf(trial), rowsOf(session));
    EXPECT_EQ(trialPrompter.messages, prompter.messages);
    // The session and messages are reset, as rows and messages would otherwise build up across
    // cases.
    session = CheckSession();
    prompter.messages.clear();
  }
}

// The mail client may append to ENTRY.LST (or Trash.box) while the check runs.
TEST_F(CheckTest, ChangeDuringTheRunStartsOverAndLosesNoEntry) {
  const std::string first = entryLine("M0000001", "first");
  const std::string late = entryLine("M0000002", "late");
  mailbox(crlf({first}), crlf({"CLIENT1"}), "Total=1\r\n",
          {{"M0000001", kSpam}, {"M0000002", kSpam}});
  int calls = 0;
  // beforeReplace runs just before the files are replaced; only its first call writes as a client
  // would.
  session.beforeReplace = [&] {
    if (calls++ == 0) {
      writeBytes(inbox("ENTRY.LST"), crlf({first, late}));
      writeBytes(trashIndex(), crlf({"CLIENT1", "CLIENT2"}));
    }
  };

  CheckResult result = runJunkCheck(appState, session, prompter);

  EXPECT_TRUE(result.completed);
  // Two calls: the first attempt saw the change and started over, the second found the files as
  // read.
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(prompter.messages.empty());
  EXPECT_EQ(files(),
            (std::vector<std::string>{
                "", crlf({"CLIENT1", "CLIENT2", kMovedPrefix + first, kMovedPrefix + late}),
                "Total=0\r\n"}));
  EXPECT_EQ(session.junkList.count(), 2u);
}

// A mailbox that changes on every attempt is given up as busy, with no file written by the check.
TEST_F(CheckTest, MailboxThatKeepsChangingIsBusyAndUntouched) {
  const std::string first = entryLine("M0000001", "first");
  mailbox(crlf({first}), "", "Total=1\r\n", {{"M0000001", kSpam}, {"M0000002", kTaro}});
  std::string entries = crlf({first});
  int calls = 0;
  // Each call appends another entry, so every attempt finds the inbox changed since it was read.
  session.beforeReplace = [&] {
    entries += entryLine("M0000002", std::to_string(++calls)) + "\r\n";
    writeBytes(inbox("ENTRY.LST"), entries);
  };

  CheckResult result = runJunkCheck(appState, session, prompter);

  EXPECT_FALSE(result.completed);
  // Three attempts are made before the check stops.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string(msg::kMailboxBusy)});
  // The inbox holds what the client wrote, and the trash and counter are as they started.
  EXPECT_EQ(files(), (std::vector<std::string>{entries, "", "Total=1\r\n"}));
  EXPECT_EQ(session.junkList.count(), 0u);
  // No count was written, so countWritten stays empty and no row is listed.
  EXPECT_EQ(session.countWritten, std::nullopt);
  EXPECT_EQ(session.listedCount, 0u);
}

}  // namespace
}  // namespace noctaris
