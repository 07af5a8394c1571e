#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "common/messages.h"
#include "support/cli_fixture.h"
#include "support/processes.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

using test::CliOutcome;
using test::CliTest;
using test::readBytes;
using test::writeBytes;

TEST_F(CliTest, BadInputGetsAMessageAndAStatus) {
  writeBytes(dir / "other.mdb", "not a database at all");
  const std::string missing = (dir / "missing").string();
  const std::string file = (dir / "other.mdb").string();
  const std::string hint = "\n" + std::string(msg::kUsageHint) + "\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole of stderr, or for a refusal (status 1) a part of it
  } cases[] = {
      {{}, 2, "コマンドを指定してください。" + hint},
      {{"frobnicate"}, 2, msg::unknownCommand("frobnicate") + "\n"},
      {{"-v"}, 2, msg::unknownOption("-v") + "\n"},
      {{"--verbose", "check"}, 2, msg::unknownOption("--verbose") + "\n"},
      {{"check", "--mailbox"}, 2, "--mailbox の値を指定してください。" + hint},
      {{"check", "--mailbox", missing}, 2, "--mailbox: フォルダがありません: " + missing + hint},
      {{"check", "--mailbox", file}, 2, "--mailbox: フォルダではありません: " + file + hint},
      {{"check", "--foo", "bar"}, 2, "余分な引数があります: --foo bar" + hint},
      {{"add"}, 2, "ADDRESS を指定してください。" + hint},
      {{"delete-all", "--yes=abc"}, 2, "--yes の値「abc」を解釈できません。" + hint},
      {{"settings", "--timer", "31"},
       2,
       "--timer: なし (none, 0) または 1 から 30 の数を指定してください: 31" + hint},
      {{"settings", "--timer", "never"},
       2,
       "--timer: なし (none, 0) または 1 から 30 の数を指定してください: never" + hint},
      {{"settings", "--folder", missing}, 2, "--folder: フォルダがありません: " + missing + hint},
      {{"export", ""}, 2, "FILE: ファイル名が空です" + hint},
      {{"watch"}, kExitSetting, std::string(msg::kTimerOff)},
      {{"add", ""}, 1, std::string(msg::kAddressMissing)},
      {{"add", "*@*"}, 1, std::string(msg::kEverySenderRefused)},
      {{"add", "*@*.co.jp"}, 1, msg::publicSuffixRefused("*@*.co.jp", "co.jp")},
      {{"search", ""}, 1, std::string(msg::kSearchKeyMissing)},
      {{"delete", "nobody@example.jp"}, 1, "nobody@example.jp が登録されていません。"},
      {{"restore", "--mailbox", mailbox(), "0000000X"}, 1, "0000000X"},
      {{"trash"}, 1, std::string(msg::kMailboxNotSet)},
      {{"check", "--dry-run"}, 1, std::string(msg::kMailboxNotSet)},
  };
  for (const Case& c : cases) {
    CliOutcome r = run(c.args);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(r.status, c.status) << shown;
    if (c.status == 2) {
      EXPECT_EQ(r.err, c.err) << shown;
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << shown << r.err;
    }
  }
  std::istringstream in;
  std::ostringstream out, err;
  CliIo io{in, out, err};
  EXPECT_EQ(runCli({"--store", (dir / "other.mdb").string(), "list"}, io), 2);
  EXPECT_NE(err.str().find("other.mdb"), std::string::npos);
  EXPECT_EQ(readBytes(dir / "other.mdb"), "not a database at all");
}

TEST_F(CliTest, AddressListCommands) {
  EXPECT_EQ(run({"add", "o'neil@example.jp", "O'Neil, \"Jr\""}).status, 0);
  EXPECT_EQ(run({"add", "*@example.co.jp", "Example Co."}).status, 0);
  EXPECT_EQ(run({"add", "taro@example.jp"}).status, 0);
  EXPECT_EQ(run({"list"}).out,
            " \tfriend@example.jp\nO'Neil, \"Jr\"\to'neil@example.jp\n \ttaro@example.jp\n"
            "Example Co.\t*@example.co.jp\tパターン\n");
  EXPECT_EQ(run({"search", "O'N"}).out, "o'neil@example.jp\n");
  EXPECT_EQ(run({"search", "*.jp"}).out,
            "friend@example.jp\no'neil@example.jp\ntaro@example.jp\n*@example.co.jp\n");
  EXPECT_EQ(run({"search", "%"}).out, "");

  CliOutcome deleted = run({"delete", "TARO@example.jp"});
  EXPECT_EQ(deleted.status, 0);
  EXPECT_EQ(deleted.out, "TARO@example.jp を削除しました。\n");
  CliOutcome missing = run({"delete", "taro@example.jp"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "taro@example.jp が登録されていません。\n");
}

TEST_F(CliTest, ImportBringsInAListAndNamesWhatItSkipped) {
  writeBytes(dir / "list.csv",
             "\x8e\x52\x93\x63,yamada@example.jp\r\nExample Co.,*@example.co.jp\r\nnone\r\n");
  CliOutcome r = run({"import", (dir / "list.csv").string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(
      r.out,
      "アドレスをインポートしました (CP932 として読みました): 追加 2 件、更新 0 件、スキップ 1 "
      "件。\n"
      "3 行目: 「@」がありません\n");
  EXPECT_EQ(
      run({"list"}).out,
      " \tfriend@example.jp\n山田\tyamada@example.jp\nExample Co.\t*@example.co.jp\tパターン\n");

  // "é" in UTF-8 is "ﾃｩ" in CP932: the file is taken for the export's CP932 unless told.
  writeBytes(dir / "accent.csv", "Jos\xC3\xA9,jose@example.jp\r\n");
  EXPECT_EQ(run({"import", (dir / "accent.csv").string(), "--encoding", "cp932"}).status, 0);
  EXPECT_NE(run({"list"}).out.find("Josﾃｩ\tjose@example.jp"), std::string::npos);
  CliOutcome utf8 = run({"import", "--encoding", "utf-8", (dir / "accent.csv").string()});
  EXPECT_EQ(utf8.status, 0);
  EXPECT_TRUE(utf8.out.starts_with("アドレスをインポートしました (UTF-8 として読みました)"));
  EXPECT_NE(run({"list"}).out.find("José\tjose@example.jp"), std::string::npos);
  EXPECT_EQ(run({"import", "--encoding", "sjis", (dir / "accent.csv").string()}).err,
            "--encoding: " + std::string(msg::kEncodingChoice) + "\n" +
                std::string(msg::kUsageHint) + "\n");

  const std::string missing = (dir / "missing.csv").string();
  CliOutcome unread = run({"import", missing});
  EXPECT_EQ(unread.status, 1);
  EXPECT_NE(unread.err.find(missing), std::string::npos) << unread.err;
  EXPECT_EQ(run({"import"}).err,
            "FILE を指定してください。\n" + std::string(msg::kUsageHint) + "\n");
}

TEST_F(CliTest, DeleteAllAsksOnlyOnATerminal) {
  CliOutcome unasked = run({"delete-all"}, "y\n");  // not a terminal: no question, no delete
  EXPECT_EQ(unasked.status, 1);
  EXPECT_NE(unasked.err.find("--yes"), std::string::npos);
  EXPECT_EQ(run({"delete-all"}, "n\n", true).status, 1);
  EXPECT_NE(run({"list"}).out, "");
  CliOutcome asked = run({"delete-all"}, "y\n", true);
  EXPECT_EQ(asked.status, 0);
  EXPECT_NE(asked.err.find("全データを削除しますか。"), std::string::npos);
  EXPECT_EQ(run({"list"}).out, "");
  run({"add", "a@x.jp"});
  EXPECT_EQ(run({"delete-all", "--yes"}).status, 0);
  EXPECT_EQ(run({"list"}).out, "");
}

// undo returns the last check's mails without registering anybody; without a terminal it asks
// nobody and needs --yes.
TEST_F(CliTest, UndoReturnsTheLastCheck) {
  run({"settings", "--folder", mailbox()});
  EXPECT_EQ(run({"undo", "--yes"}).err, std::string(msg::kNothingToUndo) + "\n");
  const std::string moved = "Buy now\t \"Shop\" <shop@junk.example>\t00000002:Buy now\n1件\n";
  EXPECT_EQ(run({"check"}).out, moved);
  CliOutcome unasked = run({"undo"}, "y\n");
  EXPECT_EQ(unasked.status, 1);
  EXPECT_NE(unasked.err.find("--yes"), std::string::npos) << unasked.err;
  CliOutcome undone = run({"undo"}, "y\n", true);
  EXPECT_EQ(undone.status, 0) << undone.err;
  EXPECT_NE(undone.err.find(msg::undoQuestion(1)), std::string::npos) << undone.err;
  EXPECT_EQ(undone.out, "Buy now\t\t00000002:Buy now\n");
  EXPECT_EQ(readBytes(inbox() / "ENTRY.LST"), "00000001:Hello\r\n00000002:Buy now\r\n");
  EXPECT_EQ(run({"search", "shop@"}).out, "");
  EXPECT_EQ(run({"check"}).out, moved);  // decided again: the sender is still unknown
}

TEST_F(CliTest, ExportWritesTheCsvFile) {
  CliOutcome r = run({"export", (dir / "list").string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "アドレスを全てファイルにエクスポートしました。\n");
  EXPECT_EQ(readBytes(dir / "list.csv"), " ,friend@example.jp\r\n");
  CliOutcome failed = run({"export", (dir / "missing" / "list.csv").string()});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("list.csv"), std::string::npos);
}

// The timer is turned off by なし, or by none or 0 where Japanese cannot be typed; the provider's
// verdict is followed until it is turned off.
TEST_F(CliTest, SettingsAreShownAndStored) {
  const std::string on = "送信ドメイン認証の判定に従う: on\n";
  EXPECT_EQ(run({"settings"}).out, "メールボックス: \nタイマー: なし\n" + on);
  CliOutcome r = run({"settings", "--folder", mailbox(), "--timer", "5"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "メールボックス: " + mailbox() + "/\nタイマー: 5\n" + on);
  for (const char* off : {"なし", "none", "0"}) {
    run({"settings", "--timer", "5"});
    EXPECT_EQ(run({"settings", "--timer", off}).out,
              "メールボックス: " + mailbox() + "/\nタイマー: なし\n" + on)
        << off;
  }
  EXPECT_EQ(
      run({"settings", "--provider-verdict", "off"}).out,
      "メールボックス: " + mailbox() + "/\nタイマー: なし\n送信ドメイン認証の判定に従う: off\n");
  CliOutcome wrong = run({"settings", "--provider-verdict", "yes"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("--provider-verdict"), std::string::npos);
  EXPECT_EQ(run({"settings", "--provider-verdict", "on"}).out,
            "メールボックス: " + mailbox() + "/\nタイマー: なし\n" + on);
}

// A registered sender whose provider judged it forged is moved, with the verdict as the last field
// of its line in every listing and in --explain; once the user returns it, it stays. The setting
// off leaves it to the white list.
TEST_F(CliTest, ForgedSendersAreMovedAndMarkedInEveryListing) {
  writeBytes(inbox() / "00000001.ALM",
             "Authentication-Results: mx.example; dmarc=fail header.from=example.jp\r\n"
             "From: Friend <friend@example.jp>\r\n\r\nbody\r\n");
  run({"settings", "--folder", mailbox(), "--provider-verdict", "off"});
  const std::string shop = "Buy now\t \"Shop\" <shop@junk.example>\t00000002:Buy now\n";
  EXPECT_EQ(run({"check", "--dry-run"}).out.substr(0, shop.size() + 5), shop + "1件\n");
  run({"settings", "--provider-verdict", "on"});
  const std::string verdict =
      "送信ドメイン認証に失敗（mx.example の判定: dmarc=fail header.from=example.jp）";
  const std::string hello = "Hello\t Friend <friend@example.jp>\t00000001:Hello\t" + verdict + "\n";
  const CliOutcome checked = run({"check", "--explain"});
  EXPECT_EQ(checked.out, "00000001\tfriend@example.jp\t" +
                             msg::explainForged("mx.example", "dmarc=fail", "example.jp") + "\n" +
                             "00000002\tshop@junk.example\t移動: 「shop@junk.example」は登録されて"
                             "いません\n" +
                             hello + shop + "2件\n");
  EXPECT_EQ(run({"trash"}).out, "00000001\tHello\t Friend <friend@example.jp>\t" + verdict +
                                    "\n00000002\tBuy now\t \"Shop\" <shop@junk.example>\n");
  EXPECT_EQ(run({"restore", "00000001"}).out, hello);
  EXPECT_EQ(run({"check"}).out, "0件\n");  // returned by the user: kept from now on
}

// A mailbox folder of another mail program is named as such, where it is given and where the
// stored one is checked; a trial check that fails does not say the mailbox was left unchanged.
TEST_F(CliTest, AnotherProgramsMailboxIsNamed) {
  const std::filesystem::path maildir = dir / "Maildir";
  std::filesystem::create_directories(maildir);
  EXPECT_EQ(run({"settings", "--folder", maildir.string()}).status, 0);
  for (const char* sub : {"cur", "new", "tmp"}) std::filesystem::create_directory(maildir / sub);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check"}, {"check", "--dry-run"}, {"trash"}}) {
    const CliOutcome r = run(args);
    EXPECT_EQ(r.status, 1) << args.back();
    EXPECT_EQ(r.err, msg::maildirFolder(maildir.string()) + "\n") << args.back();
    EXPECT_EQ(r.out, "") << args.back();
  }
  writeBytes(dir / "mbox", "From a@example.jp Sat Dec 12 10:00:00 2026\n\nhi\n");
  const CliOutcome given = run({"check", "--mailbox", (dir / "mbox").string()});
  EXPECT_EQ(given.status, 2);
  EXPECT_NE(given.err.find(msg::mboxFile((dir / "mbox").string())), std::string::npos) << given.err;
}

// The demo is written beside the store by default (or where it is told), set as the mailbox, and
// the output says what to run next; the check there lists the demo's unknown senders.
TEST_F(CliTest, DemoIsReadyToTry) {
  const CliOutcome demo = run({"demo"});
  EXPECT_EQ(demo.status, 0) << demo.err;
  EXPECT_NE(demo.out.find("noctaris-cli check --dry-run"), std::string::npos) << demo.out;
  EXPECT_NE(demo.out.find((dir / "demo-mailbox").string()), std::string::npos) << demo.out;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "demo-mailbox" / "Inbox.box" / "ENTRY.LST"));
  const CliOutcome checked = run({"check"});
  EXPECT_TRUE(checked.out.ends_with("\n7件\n")) << checked.out;
  EXPECT_EQ(run({"demo", (dir / "elsewhere").string()}).status, 0);
  EXPECT_EQ(run({"settings"}).out.find("メールボックス: " + (dir / "elsewhere").string() + "/\n"),
            0u);
}

TEST_F(CliTest, CheckMovesStrangersAndRestoreBringsThemBack) {
  EXPECT_EQ(run({"check"}).status, 1);  // no mailbox folder set
  run({"settings", "--folder", mailbox()});
  CliOutcome checked = run({"check"});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.out, "Buy now\t \"Shop\" <shop@junk.example>\t00000002:Buy now\n1件\n");
  EXPECT_EQ(readBytes(inbox() / "ENTRY.LST"), "00000001:Hello\r\n");
  EXPECT_EQ(readBytes(dir / "Mail" / "Trash.box"), "Account1\\Inbox.box\\00000002:Buy now\r\n");
  EXPECT_EQ(readBytes(inbox() / "ENTRY.INI"), "[Inbox]\r\nTotal=1\r\n");
  EXPECT_EQ(run({"check"}).out, "0件\n");

  // Each name that is in the trash is restored once; every other one is named.
  CliOutcome restored = run({"restore", "00000002", "0000000X", "00000002", "0000000"});
  EXPECT_EQ(restored.status, 1);
  EXPECT_EQ(restored.out, "Buy now\t \"Shop\" <shop@junk.example>\t00000002:Buy now\n");
  EXPECT_EQ(
      restored.err,
      "「0000000X」のメールはごみ箱にありません。\n「0000000」のメールはごみ箱にありません。\n");
  EXPECT_EQ(readBytes(inbox() / "ENTRY.LST"), "00000001:Hello\r\n00000002:Buy now\r\n");
  EXPECT_EQ(readBytes(dir / "Mail" / "Trash.box"), "");
  EXPECT_EQ(run({"search", "shop@"}).out, "shop@junk.example\n");
  EXPECT_EQ(run({"check"}).out, "0件\n");
}

// --explain says for each mail which addresses its From field names and why it stays or moves;
// the dry run says so too, and changes nothing.
TEST_F(CliTest, ExplainSaysWhyEachMailStaysOrMoves) {
  writeBytes(inbox() / "ENTRY.LST",
             "00000001:Hello\r\n00000002:Buy now\r\n00000003:None\r\n00000004:Two\r\n"
             "00000005:Co\r\n");
  writeBytes(inbox() / "00000003.ALM", "X-Original-From: friend@example.jp\r\n\r\nhi\r\n");
  writeBytes(inbox() / "00000004.ALM", "From: <a@junk.example> <friend@example.jp>\r\n");
  writeBytes(inbox() / "00000005.ALM", "From: x@team.example, friend@example.jp\r\n");
  run({"add", "*@team.example"});
  run({"settings", "--folder", mailbox()});
  const std::string reasons =
      "00000001\tfriend@example.jp\t残す: "
      "「friend@example.jp」は登録アドレス「friend@example.jp」\n"
      "00000002\tshop@junk.example\t移動: 「shop@junk.example」は登録されていません\n"
      "00000003\t\t" +
      std::string(msg::kExplainNoField) +
      "\n"
      "00000004\t\t" +
      std::string(msg::kExplainNoMailbox) +
      "\n"
      "00000005\tx@team.example, friend@example.jp\t残す: "
      "「x@team.example」はパターン「*@team.example」, "
      "「friend@example.jp」は登録アドレス「friend@example.jp」\n";
  const auto before = test::treeBytes(dir / "Mail");
  CliOutcome tried = run({"check", "--dry-run", "--explain"});
  EXPECT_EQ(tried.status, 0) << tried.err;
  EXPECT_EQ(tried.out.substr(0, reasons.size()), reasons);
  EXPECT_EQ(test::treeBytes(dir / "Mail"), before);
  CliOutcome checked = run({"check", "--explain"});
  EXPECT_EQ(checked.out.substr(0, reasons.size()), reasons);
  EXPECT_NE(checked.out.find("3件"), std::string::npos);
}

// The trash listing reads only: name, title and From text of each mail that the check moved
// and that is still in Trash.box, in file order; the mail client's lines are left out. --decode
// shows senders readably wherever From texts are printed, and a mail without a valid sender is
// marked so.
TEST_F(CliTest, TrashListsMovedMailsAndDecodeShowsSendersReadably) {
  writeBytes(inbox() / "ENTRY.LST",
             "00000001:Hello\r\n00000002:Buy now\r\n00000003:\tNews\r\n00000004:Phrase\r\n");
  writeBytes(inbox() / "00000003.ALM", "From: =?UTF-8?B?44OG44K544OI?= <t@junk.example>\r\n");
  writeBytes(inbox() / "00000004.ALM", "From: =?UTF-8?B?44OG44K544OI?= t@junk.example\r\n");
  writeBytes(dir / "Mail" / "Trash.box", "Account2\\Inbox.box\\00000009:other\r\nclient\r\n");
  run({"settings", "--folder", mailbox()});
  const std::string shop = "Buy now\t \"Shop\" <shop@junk.example>\t00000002:Buy now\n";
  const std::string none(msg::kWithoutSender);
  CliOutcome checked = run({"check", "--decode"});
  EXPECT_EQ(checked.out, shop + "\\tNews\t テスト <t@junk.example>\t00000003:\\tNews\n" +
                             "Phrase\t" + none + " テスト t@junk.example\t00000004:Phrase\n3件\n");
  std::filesystem::remove(inbox() / "00000002.ALM");
  const auto before = test::treeBytes(dir / "Mail");

  CliOutcome listed = run({"trash"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  const std::string phrase =
      "00000004\tPhrase\t" + none + " =?UTF-8?B?44OG44K544OI?= t@junk.example\n";
  EXPECT_EQ(listed.out,
            "00000002\tBuy now\t\n00000003\t\\tNews\t =?UTF-8?B?44OG44K544OI?= <t@junk.example>\n" +
                phrase);
  EXPECT_EQ(run({"trash", "--decode"}).out,
            "00000002\tBuy now\t\n00000003\t\\tNews\t テスト <t@junk.example>\n00000004\tPhrase\t" +
                none + " テスト t@junk.example\n");
  EXPECT_EQ(test::treeBytes(dir / "Mail"), before);

  EXPECT_EQ(run({"restore", "--decode", "00000003"}).out,
            "\\tNews\t テスト <t@junk.example>\t00000003:\\tNews\n");
  EXPECT_EQ(run({"trash"}).out, "00000002\tBuy now\t\n" + phrase);
  std::filesystem::remove(dir / "Mail" / "Trash.box");
  CliOutcome missing = run({"trash"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Trash.box"), std::string::npos);
}

TEST_F(CliTest, CheckOfAMissingMailFileFails) {
  std::filesystem::remove(inbox() / "00000002.ALM");
  CliOutcome r = run({"check", "--mailbox", mailbox()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("メールチェック処理に失敗しました。"), std::string::npos);
  EXPECT_EQ(readBytes(inbox() / "ENTRY.LST"), "00000001:Hello\r\n00000002:Buy now\r\n");
}

// Once both index files are replaced, the moved mails are listed whatever happens to the
// counter file afterwards; then the failure.
TEST_F(CliTest, CheckListsMovedMailsWhenTheCounterFileFails) {
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "folder" : "missing");
    writeBytes(inbox() / "ENTRY.LST", "00000001:Hello\r\n00000002:Buy now\r\n");
    writeBytes(dir / "Mail" / "Trash.box", "");
    std::filesystem::remove(inbox() / "ENTRY.INI");
    if (folder) std::filesystem::create_directory(inbox() / "ENTRY.INI");

    CliOutcome r = run({"check", "--mailbox", mailbox()});

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Buy now\t \"Shop\" <shop@junk.example>\t00000002:Buy now\n");
    const std::string missing = msg::checkFileMissing(msg::fileFailure(
        (inbox() / "ENTRY.INI").string(), msg::kCannotOpen, msg::systemReason(ENOENT)));
    // A folder in its place is no missing file: the message of every other failure, and its
    // cause on a line of its own.
    const std::string inFolder = std::string(msg::kMailboxNotSet) + "\n" +
                                 msg::causeLine(msg::fileFailure((inbox() / "ENTRY.INI").string(),
                                                                 msg::kCannotOpen, msg::kIsFolder));
    EXPECT_EQ(r.err, (folder ? inFolder : missing) + "\n");
    EXPECT_EQ(readBytes(dir / "Mail" / "Trash.box"), "Account1\\Inbox.box\\00000002:Buy now\r\n");
    std::filesystem::remove_all(inbox() / "ENTRY.INI");
  }
}

TEST_F(CliTest, HarvestRegistersEverySender) {
  EXPECT_EQ(run({"harvest"}).status, 1);  // no mailbox folder set
  CliOutcome r = run({"harvest", "--mailbox", mailbox()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "メールファイル 2 件を読み込みました（読み取れずに飛ばしたもの 0 件）。\n");
  EXPECT_EQ(run({"search", "@"}).out, "friend@example.jp\nshop@junk.example\n");
  // The blank name of the address added by hand takes the name the mail carries.
  EXPECT_EQ(run({"list"}).out, "Friend\tfriend@example.jp\nShop\tshop@junk.example\n");
}

}  // namespace
}  // namespace noctaris
