#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "cli/cli.h"
#include "store/store.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

using test::readBytes;
using test::TempDir;
using test::writeBytes;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// A store and a small mailbox: one mail of a registered sender, one of a stranger.
class CliTest : public ::testing::Test {
 protected:
  CliTest() {
    std::filesystem::create_directories(inbox());
    writeBytes(inbox() / "ENTRY.LST", "00000001:Hello\r\n00000002:Buy now\r\n");
    writeBytes(inbox() / "ENTRY.INI", "[Inbox]\r\nTotal=2\r\n");
    writeBytes(inbox() / "00000001.ALM", "From: Friend <friend@example.jp>\r\n\r\nhi\r\n");
    writeBytes(inbox() / "00000002.ALM", "From: \"Shop\" <shop@junk.example>\r\n\r\nbuy\r\n");
    writeBytes(dir / "Mail" / "Trash.box", "");
    run({"add", "friend@example.jp"});
  }
  std::filesystem::path inbox() const { return dir / "Mail" / "Inbox.box"; }
  std::string mailbox() const { return (dir / "Mail").string(); }

  Outcome run(std::vector<std::string> args, std::string input = "", bool terminal = false) {
    args.insert(args.begin(), {"--store", (dir / "data.mdb").string()});
    std::istringstream in(input);
    std::ostringstream out, err;
    CliIo io{in, out, err, terminal, false};
    int status = runCli(args, io);
    return {status, out.str(), err.str()};
  }

  TempDir dir;
};

TEST_F(CliTest, BadInputGetsAMessageAndAStatus) {
  writeBytes(dir / "other.mdb", "not a database at all");
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{}, 2},
      {{"frobnicate"}, 2},
      {{"check", "--mailbox"}, 2},
      {{"check", "--mailbox", (dir / "missing").string()}, 2},
      {{"settings", "--timer", "31"}, 2},
      {{"settings", "--timer", "0"}, 2},
      {{"settings", "--folder", (dir / "missing").string()}, 2},
      {{"export", ""}, 2},
      {{"watch"}, 1},  // the interval is なし
      {{"add", ""}, 1},
      {{"search", ""}, 1},
      {{"delete", "nobody@example.jp"}, 1},
      {{"restore", "--mailbox", mailbox(), "0000000X"}, 1},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.args);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(r.status, c.status) << shown;
    EXPECT_FALSE(r.err.empty()) << shown;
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
  EXPECT_EQ(run({"add", "taro@example.jp"}).status, 0);
  EXPECT_EQ(run({"list"}).out,
            " \tfriend@example.jp\nO'Neil, \"Jr\"\to'neil@example.jp\n \ttaro@example.jp\n");
  EXPECT_EQ(run({"search", "O'N"}).out, "o'neil@example.jp\n");
  EXPECT_EQ(run({"search", "*.jp"}).out, "friend@example.jp\no'neil@example.jp\ntaro@example.jp\n");
  EXPECT_EQ(run({"search", "%"}).out, "");

  Outcome deleted = run({"delete", "TARO@example.jp"});
  EXPECT_EQ(deleted.status, 0);
  EXPECT_EQ(deleted.out, "TARO@example.jp を削除しました。\n");
  Outcome missing = run({"delete", "taro@example.jp"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "taro@example.jp が登録されていません。\n");
}

TEST_F(CliTest, DeleteAllAsksOnlyOnATerminal) {
  Outcome unasked = run({"delete-all"}, "y\n");  // not a terminal: no question, no delete
  EXPECT_EQ(unasked.status, 1);
  EXPECT_NE(unasked.err.find("--yes"), std::string::npos);
  EXPECT_EQ(run({"delete-all"}, "n\n", true).status, 1);
  EXPECT_NE(run({"list"}).out, "");
  Outcome asked = run({"delete-all"}, "y\n", true);
  EXPECT_EQ(asked.status, 0);
  EXPECT_NE(asked.err.find("全データを削除しますか。"), std::string::npos);
  EXPECT_EQ(run({"list"}).out, "");
  run({"add", "a@x.jp"});
  EXPECT_EQ(run({"delete-all", "--yes"}).status, 0);
  EXPECT_EQ(run({"list"}).out, "");
}

TEST_F(CliTest, ExportWritesTheCsvFile) {
  Outcome r = run({"export", (dir / "list").string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "アドレスを全てファイルにエクスポートしました。\n");
  EXPECT_EQ(readBytes(dir / "list.csv"), " ,friend@example.jp\r\n");
  Outcome failed = run({"export", (dir / "missing" / "list.csv").string()});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("list.csv"), std::string::npos);
}

TEST_F(CliTest, SettingsAreShownAndStored) {
  EXPECT_EQ(run({"settings"}).out, "フォルダ: \ntimer: なし\n");
  Outcome r = run({"settings", "--folder", mailbox(), "--timer", "5"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "フォルダ: " + mailbox() + "/\ntimer: 5\n");
  EXPECT_EQ(run({"settings", "--timer", "なし"}).out,
            "フォルダ: " + mailbox() + "/\ntimer: なし\n");
}

TEST_F(CliTest, CheckMovesStrangersAndRestoreBringsThemBack) {
  EXPECT_EQ(run({"check"}).status, 1);  // no mailbox folder set
  run({"settings", "--folder", mailbox()});
  Outcome checked = run({"check"});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.out, "Buy now\t \"Shop\" <shop@junk.example>\t00000002:Buy now\n1件\n");
  EXPECT_EQ(readBytes(inbox() / "ENTRY.LST"), "00000001:Hello\r\n");
  EXPECT_EQ(readBytes(dir / "Mail" / "Trash.box"), "Account1\\Inbox.box\\00000002:Buy now\r\n");
  EXPECT_EQ(readBytes(inbox() / "ENTRY.INI"), "[Inbox]\r\nTotal=1\r\n");
  EXPECT_EQ(run({"check"}).out, "0件\n");

  // Each name that is in the trash is restored once; every other one is named.
  Outcome restored = run({"restore", "00000002", "0000000X", "00000002", "0000000"});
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

TEST_F(CliTest, CheckOfAMissingMailFileFails) {
  std::filesystem::remove(inbox() / "00000002.ALM");
  Outcome r = run({"check", "--mailbox", mailbox()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("メールチェック処理に失敗しました。"), std::string::npos);
  EXPECT_EQ(readBytes(inbox() / "ENTRY.LST"), "00000001:Hello\r\n00000002:Buy now\r\n");
}

TEST_F(CliTest, HarvestRegistersEverySender) {
  EXPECT_EQ(run({"harvest"}).status, 1);  // no mailbox folder set
  Outcome r = run({"harvest", "--mailbox", mailbox()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "メールファイル 2 件を読み込みました（読み取れずに飛ばしたもの 0 件）。\n");
  EXPECT_EQ(run({"search", "@"}).out, "friend@example.jp\nshop@junk.example\n");
  // The blank name of the address added by hand takes the name the mail carries.
  EXPECT_EQ(run({"list"}).out, "Friend\tfriend@example.jp\nShop\tshop@junk.example\n");
}

// The real program: watch runs the automatic check until it is told to stop.
TEST_F(CliTest, WatchChecksUntilTerminated) {
  run({"settings", "--folder", mailbox(), "--timer", "1"});
  std::string store = (dir / "data.mdb").string();
  std::string outFile = (dir / "watch.out").string();
  std::fflush(stdout);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!freopen(outFile.c_str(), "w", stdout)) _exit(99);
    execl(NOCTARIS_CLI_PATH, "noctaris-cli", "--store", store.c_str(), "watch",
          static_cast<char*>(nullptr));
    _exit(98);
  }
  // The first due tick comes about a second after the start.
  auto printed = [&] {
    return std::filesystem::exists(outFile) && readBytes(outFile).find("件") != std::string::npos;
  };
  for (int i = 0; i < 100 && !printed(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readBytes(outFile), "Buy now\t \"Shop\" <shop@junk.example>\t00000002:Buy now\n1件\n");
}

}  // namespace
}  // namespace noctaris
