#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "check/check.h"
#include "check/last_moves.h"
#include "check/trash_list.h"
#include "common/messages.h"
#include "harvest/own_addresses.h"
#include "support/check_fixture.h"

namespace noctaris {
namespace {

// The restore of a listed mail, the restore by name and the trash listing.

namespace fs = std::filesystem;
using namespace test;

// What the junk list and the restore question show as a mail's sender is its header's From
// field, whatever a line of the body says, and the restore registers that field's sender alone,
// so that the next check keeps the mail.
TEST_F(CheckTest, RestoreRegistersTheSenderOfTheFromField) {
  const std::string jiro = entryLine("M0000001", "jiro");
  const std::string hanako = entryLine("M0000002", "hanako");
  mailbox(crlf({jiro, hanako}), "", "Total=2\r\n",
          {{"M0000001", "from: Jiro <jiro@example.com>\r\n\r\nbody\r\n"},
           {"M0000002", "FROM: Hanako <hanako@example.net>\r\n\r\nFrom: x@junk.example\r\n"}});
  ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);
  ASSERT_EQ(session.junkList.count(), 2u);
  EXPECT_EQ(rowBytes(0), (std::vector<std::string>{"jiro", " Jiro <jiro@example.com>", jiro}));
  EXPECT_EQ(rowBytes(1),
            (std::vector<std::string>{"hanako", " Hanako <hanako@example.net>", hanako}));

  prompter.answers = {true};
  ASSERT_TRUE(restoreListedMail(appState, session, 0, prompter));
  EXPECT_EQ(prompter.questions,
            std::vector<std::string>{msg::restoreQuestion("jiro", " Jiro <jiro@example.com>")});
  EXPECT_EQ(nameOf("jiro@example.com"), "Jiro");
  NamedRestore byName = restoreByName(appState, {"M0000002"}, prompter);
  ASSERT_TRUE(byName.complete);
  EXPECT_EQ(nameOf("hanako@example.net"), "Hanako");
  // The From line of the body names no sender: it is not registered.
  EXPECT_EQ(nameOf("x@junk.example"), std::nullopt);

  session.junkList.clear();
  ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);
  EXPECT_EQ(session.junkList.count(), 0u);
  EXPECT_EQ(readBytes(inbox("ENTRY.LST")), crlf({jiro, hanako}));
}

// A junk mail in the user's own name is returned, but the own address, however spelled, is never
// registered by it: every forged "From: me" would stay in the inbox then. A friend's mail, its
// twin, registers its sender.
TEST_F(CheckTest, RestoreNeverRegistersAnOwnAddress) {
  saveOwnAddresses(*appState.db, {"me@example.jp", "me@xn--wgv71a.jp"});
  const std::vector<std::pair<std::string, std::string>> mails = {
      {"M0000001", "From: me@example.jp\r\n"},
      {"M0000002", "From: Me <ME@EXAMPLE.JP.>\r\n"},
      {"M0000003", "From: me@\xE6\x97\xA5\xE6\x9C\xAC.jp\r\n"},
      {"M0000004", "From: Friend <friend@ok.example>\r\n"}};
  std::vector<std::string> entries;
  for (const auto& [name, header] : mails) entries.push_back(entryLine(name, name));
  mailbox(crlf(entries), "", "Total=4\r\n", mails);
  ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);
  ASSERT_EQ(session.junkList.count(), 4u);

  prompter.answers = {true};
  ASSERT_TRUE(restoreListedMail(appState, session, 1, prompter));
  ASSERT_TRUE(restoreByName(appState, {"M0000001", "M0000003", "M0000004"}, prompter).complete);
  EXPECT_EQ(readBytes(inbox("ENTRY.LST")), crlf({entries[1], entries[0], entries[2], entries[3]}));
  ResultSet rows = appState.db->query("SELECT メール FROM メール ;");
  std::vector<std::string> registered;
  for (; !rows.eof(); rows.next()) registered.push_back(rows.text(0));
  EXPECT_EQ(registered, std::vector<std::string>{"friend@ok.example"});
}

TEST_F(CheckTest, RestoreReturnsTheMailByteForByte) {
  registerAddress("taro@example.jp");
  const std::string kept = entryLine("M0000001", "kept");
  // Wildcard-like characters, a character that has two codes, and a byte that does not decode.
  const std::string spam =
      "M0000002|1|" + kUndecodable + "026121310000|M0000002.ALM:[" + kJuyo + "]*?#" + kIbmRoman1;
  const std::string lookAlike =
      "M0000002|1|" + kUndecodable + "026121310000|M0000002.ALM:[" + kJuyo + "]*?#" + kNecRoman1;
  // 0x8A followed by the entry's first byte "M" is one double-byte character, so this line
  // holds the entry's bytes but not the entry.
  const std::string clientTrash = crlf({kMovedPrefix + lookAlike, kMovedPrefix + "\x8A" + spam});
  mailbox(crlf({kept, spam}), clientTrash, "[Inbox]\r\nTotal=2\r\n",
          {{"M0000001", kTaro}, {"M0000002", "From: \"Spam Co\" <spam@junk.example>\r\n"}});
  ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);
  ASSERT_EQ(session.junkList.count(), 1u);
  const std::string ini = readBytes(inbox("ENTRY.INI"));
  prompter.answers = {true};

  EXPECT_TRUE(restoreListedMail(appState, session, 0, prompter));

  EXPECT_EQ(prompter.questions,
            std::vector<std::string>{"Subject:「[重要]*?#Ⅰ」\nFrom:【 \"Spam Co\" "
                                     "<spam@junk.example>】\nを郵便受けに戻し、アドレス登録します。"
                                     "よろしいですか？"});
  EXPECT_EQ(files(), (std::vector<std::string>{crlf({kept, spam}), clientTrash, ini}));
  EXPECT_EQ(nameOf("spam@junk.example"), "Spam Co");
  EXPECT_TRUE(session.junkList.row(0).restored);
  EXPECT_EQ(session.countWritten, 1u);
  EXPECT_EQ(session.listedCount, 1u);
  EXPECT_TRUE(prompter.messages.empty());

  // A restored row does nothing, and the next check keeps the mail.
  EXPECT_FALSE(restoreListedMail(appState, session, 0, prompter));
  EXPECT_EQ(prompter.questions.size(), 1u);
  EXPECT_TRUE(runJunkCheck(appState, session, prompter).completed);
  EXPECT_EQ(readBytes(inbox("ENTRY.LST")), crlf({kept, spam}));
  EXPECT_EQ(session.junkList.count(), 1u);
}

TEST_F(CheckTest, RestoreAnsweredNoOrOnTheEmptyRowChangesNothing) {
  const std::string spam = entryLine("M0000001", "spam");
  mailbox(crlf({spam}), "", "Total=1\r\n", {{"M0000001", kSpam}});
  ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);
  const std::vector<std::string> before = files();

  EXPECT_FALSE(restoreListedMail(appState, session, 1, prompter));  // the view's empty last row
  EXPECT_TRUE(prompter.questions.empty());
  EXPECT_FALSE(restoreListedMail(appState, session, 0, prompter));  // answered No
  EXPECT_EQ(prompter.questions.size(), 1u);

  EXPECT_EQ(files(), before);
  EXPECT_EQ(nameOf("spam@junk.example"), std::nullopt);
  EXPECT_FALSE(session.junkList.row(0).restored);
}

TEST_F(CheckTest, RestoreAddsTheEntryOnlyWhenTheExactLineIsNotInTheInbox) {
  const std::string spam = entryLine("M0000001", kIbmRoman1);
  const std::string lookAlike = entryLine("M0000001", kNecRoman1);
  const std::string trash = crlf({kMovedPrefix + spam, "other", kMovedPrefix + spam});
  for (const std::string& inboxLine : {spam, lookAlike}) {
    SCOPED_TRACE(inboxLine == spam ? "exact line" : "same characters, other bytes");
    mailbox(inboxLine + "\r", trash, "Total=1\r\n", {});

    EXPECT_TRUE(restoreEntry(appState, Cp932Text::fromBytes(spam),
                             Cp932Text::fromBytes(" a@b.example"), prompter));

    EXPECT_EQ(readBytes(inbox("ENTRY.LST")),
              inboxLine + "\r" + (inboxLine == spam ? "" : crlf({spam})));
    EXPECT_EQ(readBytes(trashIndex()), crlf({"other"}));
    EXPECT_TRUE(nameOf("a@b.example").has_value());
  }
}

// Only the lines that the check writes for the mail leave the trash index: a line of another
// mail that merely contains the entry line, or of another account, is the mail client's.
TEST_F(CheckTest, RestoreDropsOnlyTheTrashLinesTheCheckWrote) {
  const std::vector<std::string> others = {kMovedPrefix + "AB000001,:x", "Account2\\Other.box\\AB",
                                           "AB", kMovedPrefix + "AB ", "x" + kMovedPrefix + "AB"};
  std::vector<std::string> trash = others;
  trash.insert(trash.begin() + 1, kMovedPrefix + "AB");
  trash.push_back(kMovedPrefix + "AB");
  mailbox("", crlf(trash), "Total=0\r\n", {});

  EXPECT_TRUE(restoreEntry(appState, Cp932Text::fromBytes("AB"), Cp932Text(), prompter));

  EXPECT_EQ(readBytes(trashIndex()), crlf(others));
  EXPECT_EQ(readBytes(inbox("ENTRY.LST")), crlf({"AB"}));
}

TEST_F(CheckTest, FailedRestoreLeavesTheRowAndCanBeRepeated) {
  const std::string spam = entryLine("M0000001", "spam");
  mailbox(crlf({spam}), "", "Total=1\r\n", {{"M0000001", kSpam}});
  ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);
  fs::rename(trashIndex(), dir / "away");
  prompter.answers = {true, true};

  EXPECT_FALSE(restoreListedMail(appState, session, 0, prompter));

  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].rfind(std::string(msg::kRestoreFailed) + "\n", 0), 0u);
  EXPECT_NE(prompter.messages[0].find(trashIndex().string()), std::string::npos);
  EXPECT_FALSE(session.junkList.row(0).restored);
  // The sender was registered first and the inbox index replaced before the trash index: the
  // mail is not lost, and the repeat below finishes the restore.
  EXPECT_TRUE(nameOf("spam@junk.example").has_value());
  EXPECT_EQ(readBytes(inbox("ENTRY.LST")), crlf({spam}));

  fs::rename(dir / "away", trashIndex());
  EXPECT_TRUE(restoreListedMail(appState, session, 0, prompter));
  EXPECT_EQ(readBytes(inbox("ENTRY.LST")), crlf({spam}));
  EXPECT_EQ(readBytes(trashIndex()), "");
  EXPECT_TRUE(session.junkList.row(0).restored);
  EXPECT_TRUE(nameOf("spam@junk.example").has_value());
}

TEST_F(CheckTest, RestoreKeepsWhatTheClientAppendsMeanwhile) {
  const std::string spam = entryLine("M0000001", "spam");
  const std::string late = entryLine("M0000002", "late");
  mailbox("", crlf({kMovedPrefix + spam}), "Total=0\r\n", {});
  int calls = 0;
  session.beforeReplace = [&] {
    if (calls++ == 0) writeBytes(inbox("ENTRY.LST"), crlf({late}));
  };
  session.junkList.add(JunkMail{Cp932Text::fromBytes("spam"), Cp932Text::fromBytes(" s@x.example"),
                                Cp932Text::fromBytes(spam)});
  prompter.answers = {true};

  EXPECT_TRUE(restoreListedMail(appState, session, 0, prompter));

  // What the client appended follows the returned entry.
  EXPECT_EQ(readBytes(inbox("ENTRY.LST")), crlf({spam, late}));
  EXPECT_EQ(readBytes(trashIndex()), "");
}

// A name is a mail name exactly (characters 1 to 8 of the entry line), never the start of one.
TEST_F(CheckTest, RestoreByNameTakesTheLastTrashLineOfExactlyThatName) {
  const std::vector<std::string> trash = {
      kMovedPrefix + "AB000001,:old", kMovedPrefix + "AB000001,:a",
      kMovedPrefix + "ABC",           kMovedPrefix + "AB000002,:b",
      "AB000002 without prefix",      "Account2\\Inbox.box\\AB000003,:c"};
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> restored;
    std::vector<std::string> missing;
  };
  const std::vector<Case> cases = {
      {{"AB"}, {}, {"AB"}},
      {{"AB00000"}, {}, {"AB00000"}},
      {{"AB000001"}, {"AB000001,:a"}, {}},
      {{"ABC"}, {"ABC"}, {}},
      {{"AB000003"}, {}, {"AB000003"}},
      {{"ABC", "AB", "AB000002", "X", "ABC"}, {"ABC", "AB000002,:b"}, {"AB", "X"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.front());
    mailbox("", crlf(trash), "Total=0\r\n",
            {{"AB000001", kSpam}, {"ABC", kSpam}, {"AB000002", kTaro}});
    prompter.messages.clear();

    NamedRestore result = restoreByName(appState, c.names, prompter);

    std::vector<std::string> restored;
    for (const JunkMail& row : result.restored) restored.push_back(row.entryLine.bytes());
    EXPECT_EQ(restored, c.restored);
    EXPECT_EQ(readBytes(inbox("ENTRY.LST")), crlf(c.restored));
    std::vector<std::string> messages;
    for (const std::string& name : c.missing) messages.push_back(msg::notInTrash(name));
    EXPECT_EQ(prompter.messages, messages);
    EXPECT_EQ(result.complete, c.missing.empty());
  }
}

// The trash listing: the lines that the check wrote, in file order, a mail listed as often as
// it was moved; the From text comes from the mail file, empty when there is none to read.
TEST_F(CheckTest, TrashListShowsTheMailsTheCheckMovedAndReadsOnly) {
  const std::vector<std::string> trash = {
      kMovedPrefix + "AB000001,:a",       "client",
      kMovedPrefix + "NOFILE01,:gone",    kMovedPrefix,
      "x" + kMovedPrefix + "AB000002,:x", "Account2\\Inbox.box\\AB000002,:y",
      kMovedPrefix + "A/B:slash",         kMovedPrefix + "AB000001,:a"};
  mailbox("", crlf(trash), "Total=0\r\n", {{"AB000001", kSpam}});
  const auto before = test::treeBytes(dir / "Mail");

  std::vector<std::vector<std::string>> listed;
  forEachTrashRow(appState, [&](JunkMail&& row) { listed.push_back(rowBytesOf(row)); });

  const std::vector<std::string> moved = {"a", " spam@junk.example", "AB000001,:a"};
  EXPECT_EQ(listed, (std::vector<std::vector<std::string>>{
                        moved, {"gone", "", "NOFILE01,:gone"}, {"slash", "", "A/B:slash"}, moved}));
  EXPECT_EQ(test::treeBytes(dir / "Mail"), before);
}

// Several mails go back in one step: one replacement of each index file, the senders registered
// or not as asked; a mail whose trash line is gone (returned before) is passed over, and an entry
// that stands in the inbox already is not written twice.
TEST_F(CheckTest, RestoreMailsReturnsSeveralInOneStep) {
  const std::string a = entryLine("M0000001", "a");
  const std::string b = entryLine("M0000002", "b");
  const std::string c = entryLine("M0000003", "c");
  mailbox(crlf({a, b, c}), "client line\r\n", "Total=3\r\n",
          {{"M0000001", "From: A <a@junk.example>\r\n"},
           {"M0000002", "Subject: no sender\r\n"},
           {"M0000003", "From: c@junk.example\r\n"}});
  ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);
  ASSERT_EQ(session.junkList.count(), 3u);
  ASSERT_TRUE(restoreByName(appState, {"M0000003"}, prompter).complete);
  int replacements = 0;
  const std::vector<std::size_t> returned =
      restoreMails(appState, session.junkList.rows(), true, prompter, [&] { ++replacements; });
  EXPECT_EQ(returned, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(replacements, 2);
  EXPECT_EQ(readBytes(inbox("ENTRY.LST")), crlf({c, a, b}));
  EXPECT_EQ(readBytes(trashIndex()), "client line\r\n");
  EXPECT_EQ(nameOf("a@junk.example"), "A");
  // Nothing left to return: no file is rewritten.
  EXPECT_TRUE(restoreMails(appState, session.junkList.rows(), true, prompter, [&] {
                ++replacements;
              }).empty());
  EXPECT_EQ(replacements, 2);
  // The next check keeps them all, the one without a sender too, as the user returned it.
  ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);
  EXPECT_EQ(readBytes(inbox("ENTRY.LST")), crlf({c, a, b}));
  EXPECT_TRUE(prompter.messages.empty());
}

// The undo returns what the last check moved and still stands in the trash, registering nobody:
// the next check decides those mails again. Once done it has nothing left to do; a check that
// moves nothing leaves the record of the one before.
TEST_F(CheckTest, UndoReturnsTheLastCheckRegisteringNobody) {
  const std::string a = entryLine("M0000001", "a");
  const std::string b = entryLine("M0000002", "b");
  mailbox(crlf({a, b}), "", "Total=2\r\n",
          {{"M0000001", "From: a@junk.example\r\n"}, {"M0000002", "From: b@junk.example\r\n"}});
  EXPECT_FALSE(undoRequest(appState, prompter));
  EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string(msg::kNothingToUndo)});
  prompter.messages.clear();
  ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);
  ASSERT_TRUE(restoreByName(appState, {"M0000001"}, prompter).complete);  // registers a
  ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);       // moves nothing

  std::optional<UndoRequest> request = undoRequest(appState, prompter);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->question, msg::undoQuestion(1));
  EXPECT_EQ(undoAnswered(appState, *request, prompter),
            std::vector<Cp932Text>{Cp932Text::fromBytes(b)});
  EXPECT_EQ(readBytes(inbox("ENTRY.LST")), crlf({a, b}));
  EXPECT_EQ(readBytes(trashIndex()), "");
  EXPECT_EQ(nameOf("b@junk.example"), std::nullopt);
  EXPECT_FALSE(fs::exists(inbox(kLastMovesFileName)));
  EXPECT_FALSE(undoRequest(appState, prompter));

  ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);
  EXPECT_EQ(readBytes(inbox("ENTRY.LST")), crlf({a}));
  EXPECT_EQ(lastMoves(appState.inboxFolder), std::vector<Cp932Text>{Cp932Text::fromBytes(b)});
}

// A mail without a sender that the user returned is remembered and stays in the inbox, and its
// question says that nothing is registered.
TEST_F(CheckTest, AReturnedMailWithoutASenderStays) {
  const std::string none = entryLine("M0000001", "none");
  mailbox(crlf({none}), "", "Total=1\r\n", {{"M0000001", "Subject: x\r\n\r\nbody\r\n"}});
  ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);
  ASSERT_EQ(session.junkList.count(), 1u);
  prompter.answers = {true};
  ASSERT_TRUE(restoreListedMail(appState, session, 0, prompter));
  EXPECT_EQ(prompter.questions,
            std::vector<std::string>{msg::restoreQuestionWithoutSender("none", "")});
  EXPECT_NE(prompter.questions[0].find("アドレスは登録しません"), std::string::npos);
  ASSERT_TRUE(runJunkCheck(appState, session, prompter).completed);
  EXPECT_EQ(session.junkList.count(), 1u);
  EXPECT_EQ(readBytes(inbox("ENTRY.LST")), crlf({none}));
}

}  // namespace
}  // namespace noctaris
