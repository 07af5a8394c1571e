#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include <sqlite3.h>

#include "cli/cli.h"
#include "common/messages.h"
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
      {{"check", "--mailbox"}, 2, "--mailbox の値を指定してください。" + hint},
      {{"check", "--mailbox", missing}, 2, "--mailbox: フォルダがありません: " + missing + hint},
      {{"check", "--mailbox", file}, 2, "--mailbox: フォルダではありません: " + file + hint},
      {{"check", "--foo", "bar"}, 2, "余分な引数があります: --foo bar" + hint},
      {{"add"}, 2, "ADDRESS を指定してください。" + hint},
      {{"delete-all", "--yes=abc"}, 2, "--yes の値「abc」を解釈できません。" + hint},
      {{"settings", "--timer", "31"},
       2,
       "--timer: なし または 1 から 30 の数を指定してください: 31" + hint},
      {{"settings", "--timer", "0"},
       2,
       "--timer: なし または 1 から 30 の数を指定してください: 0" + hint},
      {{"settings", "--folder", missing}, 2, "--folder: フォルダがありません: " + missing + hint},
      {{"export", ""}, 2, "FILE: ファイル名が空です" + hint},
      {{"watch"}, 1, std::string(msg::kTimerOff)},
      {{"add", ""}, 1, std::string(msg::kAddressMissing)},
      {{"search", ""}, 1, std::string(msg::kSearchKeyMissing)},
      {{"delete", "nobody@example.jp"}, 1, "nobody@example.jp が登録されていません。"},
      {{"restore", "--mailbox", mailbox(), "0000000X"}, 1, "0000000X"},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.args);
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

  EXPECT_EQ(run({"restore", "0000000X"}).status, 1);
  Outcome restored = run({"restore", "00000002"});
  EXPECT_EQ(restored.status, 0) << restored.err;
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

// SQLite opens every store file for reading only while this stands, as it does when the system
// will not let it write the file (a protected file, a read-only file system).
class UnwritableStoreFiles {
 public:
  UnwritableStoreFiles() {
    base_ = sqlite3_vfs_find(nullptr);
    vfs_ = *base_;
    vfs_.zName = "unwritable-store-files";
    vfs_.xOpen = [](sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
      if (flags & SQLITE_OPEN_MAIN_DB) {
        flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
      }
      return base_->xOpen(base_, name, file, flags, outFlags);
    };
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~UnwritableStoreFiles() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(base_, 1);
  }

 private:
  static inline sqlite3_vfs* base_ = nullptr;
  sqlite3_vfs vfs_{};
};

TEST_F(CliTest, AStoreThatCannotBeWrittenIsReadByCommandsThatOnlyRead) {
  const std::string store = (dir / "data.mdb").string();
  const std::string cannotWrite = msg::storeCannotWrite(store) + "\n";
  UnwritableStoreFiles unwritable;
  // First a protected file; then, as on a read-only file system, without the shared-memory file
  // that a reader of the store makes beside it otherwise.
  for (bool readOnlyFileSystem : {false, true}) {
    SCOPED_TRACE(readOnlyFileSystem ? "read-only file system" : "protected file");
    if (readOnlyFileSystem) {
      std::filesystem::remove(store + "-wal");
      std::filesystem::remove(store + "-shm");
      std::filesystem::create_symlink(dir / "none" / "x", store + "-shm");
    }
    EXPECT_EQ(run({"list"}).out, " \tfriend@example.jp\n");
    EXPECT_EQ(run({"search", "friend"}).out, "friend@example.jp\n");
    EXPECT_EQ(run({"settings"}).out, "フォルダ: \ntimer: なし\n");
    EXPECT_EQ(run({"export", (dir / "list").string()}).status, 0);
    EXPECT_EQ(readBytes(dir / "list.csv"), " ,friend@example.jp\r\n");
    for (std::vector<std::string> args :
         std::vector<std::vector<std::string>>{{"add", "taro@example.jp"},
                                               {"delete-all", "--yes"},
                                               {"settings", "--timer", "5"},
                                               {"check", "--mailbox", mailbox()},
                                               {"harvest", "--mailbox", mailbox()}}) {
      Outcome r = run(args);
      EXPECT_EQ(r.status, 2) << args[0];
      EXPECT_EQ(r.err, cannotWrite) << args[0];
      EXPECT_EQ(r.out, "") << args[0];
    }
  }
  EXPECT_EQ(readBytes(inbox() / "ENTRY.LST"), "00000001:Hello\r\n00000002:Buy now\r\n");
}

TEST(CliTerminalText, ControlCharactersBackslashesAndStrayBytesAreEscaped) {
  struct Case {
    std::string text;
    std::string field;    // as a field
    std::string message;  // as a message
  } cases[] = {
      {"taro@example.jp 山田", "taro@example.jp 山田", "taro@example.jp 山田"},
      {"a\\b", "a\\\\b", "a\\\\b"},
      {"\t\r\n", "\\t\\r\\n", "\\t\\r\n"},
      {"\x1b[2J\x07\x7f", "\\x1b[2J\\x07\\x7f", "\\x1b[2J\\x07\\x7f"},
      {std::string("\0x", 2), "\\x00x", "\\x00x"},
      {"\u0085\u009b\u00a0", "\\xc2\\x85\\xc2\\x9b\u00a0", "\\xc2\\x85\\xc2\\x9b\u00a0"},
      {"\xff\x9b\xe3\x81", "\\xff\\x9b\\xe3\\x81", "\\xff\\x9b\\xe3\\x81"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminalText(c.text), c.field) << ::testing::PrintToString(c.text);
    EXPECT_EQ(terminalText(c.text, LineFeeds::Keep), c.message) << ::testing::PrintToString(c.text);
  }
}

// A sender who puts terminal controls into a From line and a title.
TEST_F(CliTest, DataFromMailsReachesTheTerminalEscaped) {
  writeBytes(inbox() / "ENTRY.LST", "00000003:\x1b]0;pwned\x07\tnews\\x\r\n");
  writeBytes(inbox() / "00000003.ALM",
             "From: \x1b[2J\x1b[31mspam@evil.com\x1b[0m\nx\r\n\r\nbody\r\n");
  run({"settings", "--folder", mailbox()});
  const std::string line =
      "\\x1b]0;pwned\\x07\\tnews\\\\x\t \\x1b[2J\\x1b[31mspam@evil.com\\x1b[0m\\nx\t"
      "00000003:\\x1b]0;pwned\\x07\\tnews\\\\x\n";
  EXPECT_EQ(run({"check"}).out, line + "1件\n");
  EXPECT_EQ(run({"restore", "00000003"}).out, line);

  // Registration takes the unclosed "[" segment as the address and the ESC before it as the name;
  // the check's address is registered too.
  const std::string registered = "2J\\x1b[31mspam@evil.com\\x1b[0m\\nx";
  const std::string checked = "\\x1b[" + registered;
  EXPECT_EQ(run({"search", "evil"}).out, registered + "\n" + checked + "\n");
  run({"add", "c1\u009b@example.jp", "back\\slash"});
  EXPECT_EQ(run({"list"}).out, " \tfriend@example.jp\n\\x1b\t" + registered + "\n\\x1b\t" +
                                   checked + "\nback\\\\slash\tc1\\xc2\\x9b@example.jp\n");
  EXPECT_EQ(run({"delete", "\x1b[2J\xff"}).err, "\\x1b[2J\\xff が登録されていません。\n");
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
