/*
 * Runs the real program through the fixture's run() and checks its exit status, standard output
 * and standard error for show, harvest --recipients, the --own list, the stored
 * --harvest-recipients setting and --own-proposed. Each test first stores the mailbox folder with
 * settings --folder, because later commands read that stored setting rather than a flag. Mail
 * files are written straight into the inbox or into a Sent.box folder beside it before the command
 * that reads them runs.
 */
#include <cerrno>
#include <filesystem>
#include <string>

#include "common/messages.h"
#include "support/cli_fixture.h"

namespace noctaris {
namespace {

using test::CliOutcome;
using test::CliTest;
using test::writeBytes;

TEST_F(CliTest, ShowPrintsTheHeaderAndFirstLinesOfAMailOfTheInboxOrTheTrash) {
  run({"settings", "--folder", mailbox()});
  // Both header words are MIME-encoded, the body is Shift_JIS, and the body ends in an ESC byte,
  // which must come out as the literal text \x1B rather than as a raw control byte.
  writeBytes(inbox() / "00000003.ALM",
             "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <yamada@example.jp>\r\nTo: me@example.jp\r\n"
             "Subject: =?UTF-8?B?5Lu25ZCN?=\r\nDate: Mon, 14 Dec 2026 09:00:00 +0900\r\n"
             "Content-Type: text/plain; charset=Shift_JIS\r\n\r\n\x96\x7B\x95\xB6\x1b[31m\r\n");
  writeBytes(inbox() / "ENTRY.LST", "00000001:Hello\r\n00000002:Buy now\r\n00000003:Hi\r\n");
  // show takes the eight-character name without the .ALM suffix.
  CliOutcome r = run({"show", "00000003"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "日付: Mon, 14 Dec 2026 09:00:00 +0900\n差出人: 山田 <yamada@example.jp>\n"
            "宛先: me@example.jp\n件名: 件名\n\n本文\\x1B[31m\n");
  // A mail that the check moved stays in the inbox folder: its name finds it all the same.
  EXPECT_EQ(run({"check"}).status, 0);
  // The name with its .ALM suffix is accepted too; this mail has no Date, To or Subject, so those
  // labels print with nothing after them.
  EXPECT_EQ(run({"show", "00000002.ALM"}).out,
            "日付: \n差出人: \"Shop\" <shop@junk.example>\n宛先: \n件名: \n\nbuy\n");
}

// Only a mail file that an index names is read, and never through a link: a file in the inbox
// folder that no index names (00000005), and one that is a link to a file elsewhere (00000004,
// named by ENTRY.LST), are refused without a byte of them shown.
TEST_F(CliTest, ShowRefusesANameThatIsNoMailOfTheInbox) {
  run({"settings", "--folder", mailbox()});
  writeBytes(dir / "secret", "From: root@example.jp\r\n\r\nsecret\r\n");
  std::filesystem::create_symlink(dir / "secret", inbox() / "00000004.ALM");
  writeBytes(inbox() / "00000005.ALM", "From: root@example.jp\r\n\r\nsecret\r\n");
  writeBytes(inbox() / "ENTRY.LST", "00000001:Hello\r\n00000004:Link\r\n");
  const std::string missing = "メールファイルがありません";
  // A refused link reports the system text for ELOOP, the error number that an open refusing to
  // follow a symbolic link returns.
  const std::string link = std::string(msg::systemReason(ELOOP));
  // The cases cover a name with no file, a path that climbs out of the folder, nine digits, an
  // empty name, an existing file that no index names, and the link.
  struct Case {
    const char* name;
    std::string err;
  } cases[] = {
      {"00000009", missing}, {"../../data", missing}, {"000000011", missing},
      {"", missing},         {"00000005", missing},   {"00000004", link},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliOutcome r = run({"show", c.name});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // Whatever the error, no byte of the secret file may reach standard output.
    EXPECT_EQ(r.out.find("secret"), std::string::npos) << r.out;
  }
  // A named, real mail still shows, so the refusals above are not a blanket failure of show.
  EXPECT_EQ(run({"show", "00000001"}).status, 0);
}

TEST_F(CliTest, HarvestRecipientsRegistersThePeopleWrittenTo) {
  std::filesystem::create_directories(dir / "Mail" / "Sent.box");
  writeBytes(dir / "Mail" / "Sent.box" / "00000001.ALM",
             "From: Me <me@example.jp>\r\nTo: new@example.jp, friend@example.jp\r\n\r\nhi\r\n");
  run({"settings", "--folder", mailbox()});

  // Without any own address the harvest still exits 0 and only explains why no recipient was
  // taken.
  CliOutcome none = run({"harvest", "--recipients"});
  EXPECT_EQ(none.status, 0);
  EXPECT_NE(none.out.find("自分のアドレスが設定されていない"), std::string::npos) << none.out;

  // --own may be repeated; settings prints the whole stored block after every change.
  EXPECT_EQ(
      run({"settings", "--own", "ME@example.jp", "--own", "alt@example.jp"}).out,
      "メールボックス: " + mailbox() +
          "/\nタイマー: なし\n送信ドメイン認証の判定に従う: on\n自分のアドレス: ME@example.jp, "
          "alt@example.jp\n");
  CliOutcome r = run({"harvest", "--recipients"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The two recipients of the sent mail yield only one new address.
  EXPECT_EQ(r.out,
            "メールファイル 3 件を読み込みました（読み取れずに飛ばしたもの 0 件）。\n"
            "送信したメール 1 件の宛先から、新しいアドレス 1 件を登録しました。\n");
  EXPECT_NE(run({"search", "new@"}).out.find("new@example.jp"), std::string::npos);
}

TEST_F(CliTest, OwnTakesOnlyRealAddressesAndNamesEveryOtherValue) {
  run({"settings", "--folder", mailbox(), "--own", "me@example.jp"});
  // One bad value refuses the whole command: each bad value is quoted in the error, the good one
  // is not named, and the stored list stays unchanged.
  CliOutcome refused =
      run({"settings", "--own", "Taro <me@example.jp>", "--own", "me2@example.jp,", "--own",
           "*@example.jp", "--own", "nonsense", "--own", "ok@example.jp"});
  EXPECT_EQ(refused.status, 1);
  for (const char* value :
       {"「Taro <me@example.jp>」", "「me2@example.jp,」", "「*@example.jp」", "「nonsense」"}) {
    EXPECT_NE(refused.err.find(value), std::string::npos) << value << refused.err;
  }
  EXPECT_EQ(refused.err.find("ok@example.jp"), std::string::npos) << refused.err;
  // Nothing of --own was stored: the list stands as it was.
  EXPECT_NE(run({"settings"}).out.find("自分のアドレス: me@example.jp\n"), std::string::npos);

  CliOutcome stored = run(
      {"settings", "--own", "ME@EXAMPLE.JP.", "--own", "me@example.jp", "--own", "two@example.jp"});
  EXPECT_EQ(stored.status, 0) << stored.err;
  EXPECT_NE(stored.out.find("自分のアドレス: ME@EXAMPLE.JP., two@example.jp\n"), std::string::npos)
      << stored.out;
}

// The stored setting has every harvest register the recipients, as the flag does for one.
TEST_F(CliTest, HarvestRecipientsSettingIsKept) {
  std::filesystem::create_directories(dir / "Mail" / "Sent.box");
  writeBytes(dir / "Mail" / "Sent.box" / "00000001.ALM",
             "From: me@example.jp\r\nTo: new@example.jp\r\n\r\nhi\r\n");
  run({"settings", "--folder", mailbox(), "--own", "me@example.jp"});
  EXPECT_EQ(run({"settings", "--harvest-recipients", "on"}).out,
            "メールボックス: " + mailbox() +
                "/\nタイマー: なし\n送信ドメイン認証の判定に従う: on\n自分のアドレス: "
                "me@example.jp\n宛先抽出: on\n");
  CliOutcome r = run({"harvest"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("新しいアドレス 1 件を登録しました"), std::string::npos) << r.out;
  EXPECT_NE(run({"search", "new@"}).out.find("new@example.jp"), std::string::npos);
  // A value other than on or off is a usage error, exit status 2, not the 1 of a failed run.
  EXPECT_EQ(run({"settings", "--harvest-recipients", "maybe"}).status, 2);
  // Turning the setting off removes its line from the settings output.
  EXPECT_EQ(run({"settings", "--harvest-recipients", "off"}).out.find("宛先抽出"),
            std::string::npos);
}

TEST_F(CliTest, OwnProposedPrintsTheProposalAndStoresNothing) {
  run({"settings", "--folder", mailbox()});
  // With no sent mail there is nothing to propose.
  CliOutcome nothing = run({"settings", "--own-proposed"});
  EXPECT_NE(nothing.out.find("推定できませんでした"), std::string::npos) << nothing.out;

  std::filesystem::create_directories(dir / "Mail" / "Sent.box");
  for (const char* name : {"1", "2", "3"}) {
    writeBytes(dir / "Mail" / "Sent.box" / (std::string(name) + ".ALM"),
               "From: me@example.jp\r\n\r\nx\r\n");
  }
  CliOutcome r = run({"settings", "--own-proposed"});
  // Three sent mails from one sender give that address with 3 of 3, tab-separated, and the
  // proposal stores nothing, so no own-address line appears.
  EXPECT_NE(r.out.find("me@example.jp\t(Sent.box: 3/3 件)\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("自分のアドレス:"), std::string::npos);
  // --sent-recipients on adds its own line after the own addresses.
  EXPECT_EQ(
      run({"settings", "--sent-recipients", "on", "--own", "me@example.jp"}).out,
      "メールボックス: " + mailbox() +
          "/\nタイマー: なし\n送信ドメイン認証の判定に従う: on\n自分のアドレス: me@example.jp\n"
          "送信後宛先登録: on\n");
}

}  // namespace
}  // namespace noctaris
