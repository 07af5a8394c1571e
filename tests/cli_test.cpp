#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "cli/cli.h"
#include "common/messages.h"
#include "store/store.h"
#include "support/mailbox_folder.h"
#include "support/processes.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

using test::crlf;
using test::linesOf;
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
      {{"add", "*@*"}, 1, std::string(msg::kEverySenderRefused)},
      {{"search", ""}, 1, std::string(msg::kSearchKeyMissing)},
      {{"delete", "nobody@example.jp"}, 1, "nobody@example.jp が登録されていません。"},
      {{"restore", "--mailbox", mailbox(), "0000000X"}, 1, "0000000X"},
      {{"trash"}, 1, std::string(msg::kMailboxNotSet)},
      {{"check", "--dry-run"}, 1, std::string(msg::kMailboxNotSet)},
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
  EXPECT_EQ(run({"add", "*@example.co.jp", "Example Co."}).status, 0);
  EXPECT_EQ(run({"add", "taro@example.jp"}).status, 0);
  EXPECT_EQ(run({"list"}).out,
            " \tfriend@example.jp\nO'Neil, \"Jr\"\to'neil@example.jp\n \ttaro@example.jp\n"
            "Example Co.\t*@example.co.jp\tパターン\n");
  EXPECT_EQ(run({"search", "O'N"}).out, "o'neil@example.jp\n");
  EXPECT_EQ(run({"search", "*.jp"}).out,
            "friend@example.jp\no'neil@example.jp\ntaro@example.jp\n*@example.co.jp\n");
  EXPECT_EQ(run({"search", "%"}).out, "");

  Outcome deleted = run({"delete", "TARO@example.jp"});
  EXPECT_EQ(deleted.status, 0);
  EXPECT_EQ(deleted.out, "TARO@example.jp を削除しました。\n");
  Outcome missing = run({"delete", "taro@example.jp"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "taro@example.jp が登録されていません。\n");
}

TEST_F(CliTest, ImportBringsInAListAndNamesWhatItSkipped) {
  writeBytes(dir / "list.csv",
             "\x8e\x52\x93\x63,yamada@example.jp\r\nExample Co.,*@example.co.jp\r\nnone\r\n");
  Outcome r = run({"import", (dir / "list.csv").string()});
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
  Outcome utf8 = run({"import", "--encoding", "utf-8", (dir / "accent.csv").string()});
  EXPECT_EQ(utf8.status, 0);
  EXPECT_TRUE(utf8.out.starts_with("アドレスをインポートしました (UTF-8 として読みました)"));
  EXPECT_NE(run({"list"}).out.find("José\tjose@example.jp"), std::string::npos);
  EXPECT_EQ(run({"import", "--encoding", "sjis", (dir / "accent.csv").string()}).err,
            "--encoding: " + std::string(msg::kEncodingChoice) + "\n" +
                std::string(msg::kUsageHint) + "\n");

  const std::string missing = (dir / "missing.csv").string();
  Outcome unread = run({"import", missing});
  EXPECT_EQ(unread.status, 1);
  EXPECT_NE(unread.err.find(missing), std::string::npos) << unread.err;
  EXPECT_EQ(run({"import"}).err,
            "FILE を指定してください。\n" + std::string(msg::kUsageHint) + "\n");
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

// The trash listing reads only: name, title and From text of each mail that the check moved
// and that is still in Trash.box, in file order; the mail client's lines are left out. --decode
// shows senders readably wherever From texts are printed.
TEST_F(CliTest, TrashListsMovedMailsAndDecodeShowsSendersReadably) {
  writeBytes(inbox() / "ENTRY.LST", "00000001:Hello\r\n00000002:Buy now\r\n00000003:\tNews\r\n");
  writeBytes(inbox() / "00000003.ALM", "From: =?UTF-8?B?44OG44K544OI?= <t@junk.example>\r\n");
  writeBytes(dir / "Mail" / "Trash.box", "Account2\\Inbox.box\\00000009:other\r\nclient\r\n");
  run({"settings", "--folder", mailbox()});
  const std::string shop = "Buy now\t \"Shop\" <shop@junk.example>\t00000002:Buy now\n";
  Outcome checked = run({"check", "--decode"});
  EXPECT_EQ(checked.out, shop + "\\tNews\t テスト <t@junk.example>\t00000003:\\tNews\n2件\n");
  std::filesystem::remove(inbox() / "00000002.ALM");
  const auto before = test::treeBytes(dir / "Mail");

  Outcome listed = run({"trash"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out,
            "00000002\tBuy now\t\n00000003\t\\tNews\t =?UTF-8?B?44OG44K544OI?= <t@junk.example>\n");
  EXPECT_EQ(run({"trash", "--decode"}).out,
            "00000002\tBuy now\t\n00000003\t\\tNews\t テスト <t@junk.example>\n");
  EXPECT_EQ(test::treeBytes(dir / "Mail"), before);

  EXPECT_EQ(run({"restore", "--decode", "00000003"}).out,
            "\\tNews\t テスト <t@junk.example>\t00000003:\\tNews\n");
  EXPECT_EQ(run({"trash"}).out, "00000002\tBuy now\t\n");
  std::filesystem::remove(dir / "Mail" / "Trash.box");
  Outcome missing = run({"trash"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Trash.box"), std::string::npos);
}

TEST_F(CliTest, CheckOfAMissingMailFileFails) {
  std::filesystem::remove(inbox() / "00000002.ALM");
  Outcome r = run({"check", "--mailbox", mailbox()});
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

    Outcome r = run({"check", "--mailbox", mailbox()});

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
  Outcome r = run({"harvest", "--mailbox", mailbox()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "メールファイル 2 件を読み込みました（読み取れずに飛ばしたもの 0 件）。\n");
  EXPECT_EQ(run({"search", "@"}).out, "friend@example.jp\nshop@junk.example\n");
  // The blank name of the address added by hand takes the name the mail carries.
  EXPECT_EQ(run({"list"}).out, "Friend\tfriend@example.jp\nShop\tshop@junk.example\n");
}

// Runs noctaris-cli where it may write nothing below folder: the write permissions are taken
// away there, and a test run by root, whom they do not stop, runs it as the user nobody (the
// program opened before, so that nobody need not reach the build folder). The permissions are
// given back afterwards.
Outcome runWithoutWriting(const std::filesystem::path& folder, std::vector<std::string> args) {
  namespace fs = std::filesystem;
  auto setWritable = [&](bool writable) {
    const auto options = writable ? fs::perm_options::add : fs::perm_options::remove;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      fs::permissions(entry.path(), fs::perms::owner_write, options);
    }
    fs::permissions(folder, fs::perms(writable ? 0700 : 0555));
  };
  const TempDir outputs;
  const fs::path out = outputs / "out";
  const fs::path err = outputs / "err";
  std::vector<char*> argv = {const_cast<char*>("noctaris-cli")};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  setWritable(false);
  const int status = test::waitChild(test::forkChild([&] {
    if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) {
      return 99;
    }
    const int program = ::open(NOCTARIS_CLI_PATH, O_RDONLY | O_CLOEXEC);
    const unsigned nobody = 65534;
    if (program < 0 || ::chdir("/") != 0 ||
        (::geteuid() == 0 &&
         (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))) {
      return 97;
    }
    ::fexecve(program, argv.data(), environ);
    return 98;
  }));
  setWritable(true);
  return {status, readBytes(out), readBytes(err)};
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
    EXPECT_EQ(run({"check", "--dry-run", "--mailbox", mailbox()}).status, 0);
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

// A store of the version before patterns is read as it is, with no pattern, where it cannot be
// upgraded; a store of a newer version is refused by every command.
TEST_F(CliTest, StoresOfOtherVersions) {
  const std::string store = (dir / "data.mdb").string();
  test::makeVersion1Store(store);
  {
    UnwritableStoreFiles unwritable;
    EXPECT_EQ(run({"list"}).out, " \tfriend@example.jp\n");
    EXPECT_EQ(run({"search", "@"}).out, "friend@example.jp\n");
  }
  EXPECT_EQ(run({"list"}).out, " \tfriend@example.jp\n");  // upgraded on this opening

  test::runOnStoreFile(store, "PRAGMA user_version=3;");
  for (bool protectedFile : {false, true}) {
    std::optional<UnwritableStoreFiles> unwritable;
    if (protectedFile) unwritable.emplace();
    for (std::vector<std::string> args :
         std::vector<std::vector<std::string>>{{"list"}, {"add", "taro@example.jp"}}) {
      Outcome r = run(args);
      EXPECT_EQ(r.status, 2) << args[0];
      EXPECT_EQ(r.err, msg::storeTooNew(store) + "\n") << args[0];
    }
  }
}

// A store in a folder that this user may not write is read as on a read-only file system.
TEST_F(CliTest, AStoreInAFolderThatCannotBeWrittenIsRead) {
  const Outcome listed =
      runWithoutWriting(dir.path(), {"--store", (dir / "data.mdb").string(), "list"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, " \tfriend@example.jp\n");
}

// A trial check prints what the check prints, the same rows and count, and then that nothing
// moved. The mailbox folder and the store stay as they were, byte for byte, also where the
// program may write neither.
TEST_F(CliTest, DryRunPrintsWhatTheCheckWouldAndChangesNothing) {
  const std::string store = (dir / "data.mdb").string();
  run({"settings", "--folder", mailbox()});
  const auto before = test::treeBytes(dir.path());

  const Outcome tried = run({"check", "--dry-run"});
  EXPECT_EQ(test::treeBytes(dir.path()), before);
  const Outcome unwritable =
      runWithoutWriting(dir.path(), {"--store", store, "check", "--dry-run"});
  EXPECT_EQ(test::treeBytes(dir.path()), before);
  const Outcome checked = run({"check"});

  EXPECT_EQ(checked.out, "Buy now\t \"Shop\" <shop@junk.example>\t00000002:Buy now\n1件\n");
  EXPECT_EQ(tried.status, checked.status);
  EXPECT_EQ(tried.out, checked.out + std::string(msg::kDryRunNote) + "\n");
  EXPECT_EQ(tried.err, checked.err);
  EXPECT_EQ(unwritable.status, tried.status) << unwritable.err;
  EXPECT_EQ(unwritable.out, tried.out);
}

// A trial check only reads the store: whatever state it is in, the store file and its folder stay
// exactly as they were (the folder's time included), an older store is read as it is and a
// missing one as a store without addresses, which the output says.
TEST_F(CliTest, DryRunLeavesTheStoreAndItsFolderAsTheyWere) {
  const std::filesystem::path store = dir / "data.mdb";
  const std::string moved = "Buy now\t \"Shop\" <shop@junk.example>\t00000002:Buy now\n";
  const std::string note = std::string(msg::kDryRunNote) + "\n";
  struct Case {
    const char* state;
    std::function<void()> prepare;
    std::string out;
  } cases[] = {
      {"up to date", [] {}, moved + "1件\n" + note},
      {"version 1", [&] { test::makeVersion1Store(store); }, moved + "1件\n" + note},
      {"rollback journal", [&] { test::runOnStoreFile(store, "PRAGMA journal_mode=DELETE;"); },
       moved + "1件\n" + note},
      {"missing", [&] { std::filesystem::remove(store); },
       "Hello\t Friend <friend@example.jp>\t00000001:Hello\n" + moved + "2件\n" +
           msg::dryRunWithoutStore(store.string()) + "\n" + note},
  };
  auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  for (const Case& c : cases) {
    c.prepare();
    const bool exists = std::filesystem::exists(store);
    const std::string bytes = exists ? readBytes(store) : "";
    const std::vector<std::string> before = names();
    const auto folderTime = std::filesystem::last_write_time(dir.path());

    const Outcome tried = run({"check", "--dry-run", "--mailbox", mailbox()});
    EXPECT_EQ(tried.status, 0) << c.state << ": " << tried.err;
    EXPECT_EQ(tried.out, c.out) << c.state;
    EXPECT_EQ(std::filesystem::exists(store), exists) << c.state;
    if (exists) {
      EXPECT_TRUE(readBytes(store) == bytes) << c.state << ": the store file changed";
    }
    EXPECT_EQ(names(), before) << c.state;
    EXPECT_EQ(std::filesystem::last_write_time(dir.path()), folderTime) << c.state;
  }
}

// While another program holds the store's write lock (a long import or harvest), the commands
// that only read still work, and see the store as it was before that program's changes.
TEST_F(CliTest, CommandsThatReadDoNotWaitForAProgramThatWrites) {
  run({"settings", "--folder", mailbox()});
  const std::string store = (dir / "data.mdb").string();
  TempDir outputs;
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(store.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer,
                         "BEGIN IMMEDIATE; INSERT INTO メール (メール,予備１) VALUES "
                         "('shop@junk.example',' ');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  const std::vector<std::vector<std::string>> commands = {
      {"list"},
      {"search", "example"},
      {"export", (outputs / "addresses").string()},
      {"check", "--dry-run"},
      {"trash"},
      {"settings"}};
  for (std::vector<std::string> args : commands) {
    args.insert(args.begin(), {"--store", store});
    const test::CliOutcome r = test::runCli(args, outputs.path());
    EXPECT_EQ(r.status, 0) << args[2] << ": " << r.err;
    EXPECT_EQ(r.out.find("shop@junk.example\n"), std::string::npos) << args[2];
  }
  sqlite3_exec(writer, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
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

  // Registration takes the whole field as the address, escapes and all (the check's address
  // too), and the ESC before the unclosed "[" segment as the name.
  const std::string registered = "\\x1b[2J\\x1b[31mspam@evil.com\\x1b[0m\\nx";
  EXPECT_EQ(run({"search", "evil"}).out, registered + "\n");
  run({"add", "c1\u009b@example.jp", "back\\slash"});
  EXPECT_EQ(run({"list"}).out, " \tfriend@example.jp\n\\x1b\t" + registered +
                                   "\nback\\\\slash\tc1\\xc2\\x9b@example.jp\n");
  EXPECT_EQ(run({"delete", "\x1b[2J\xff"}).err, "\\x1b[2J\\xff が登録されていません。\n");
}

// A line feed in a title or an argument never starts a line of its own inside a message.
TEST_F(CliTest, LineFeedsOfOutsideTextsStayInsideTheirMessage) {
  writeBytes(inbox() / "ENTRY.LST", "00000009|1|2026121310000|00000009.ALM:title\nrm -rf ~\r\n");
  run({"settings", "--folder", mailbox()});
  const Outcome check = run({"check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.err.find("title\u240Arm -rf ~"), std::string::npos) << check.err;
  EXPECT_EQ(run({"restore", "0000\n009"}).err, "「0000\u240A009」のメールはごみ箱にありません。\n");
  EXPECT_EQ(run({"delete", "a@b\r\nx"}).err, "a@b\u240D\u240Ax が登録されていません。\n");
}

// Runs noctaris-cli processes that start together: each waits for the others to be forked.
std::vector<Outcome> runTogether(const std::vector<std::vector<std::string>>& commands,
                                 const std::filesystem::path& folder) {
  int gate[2];
  if (::pipe(gate) != 0) throw std::runtime_error("pipe");
  std::vector<pid_t> children;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const std::string out = (folder / ("out" + std::to_string(i))).string();
    const std::string err = (folder / ("err" + std::to_string(i))).string();
    std::vector<char*> argv = {const_cast<char*>("noctaris-cli")};
    for (const std::string& arg : commands[i]) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
      ::close(gate[1]);
      char byte;
      if (::read(gate[0], &byte, 1) < 0) _exit(97);  // the end of the gate: all are forked
      if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(99);
      execv(NOCTARIS_CLI_PATH, argv.data());
      _exit(98);
    }
    children.push_back(child);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  std::vector<Outcome> outcomes;
  for (std::size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    waitpid(children[i], &status, 0);
    outcomes.push_back({WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                        readBytes(folder / ("out" + std::to_string(i))),
                        readBytes(folder / ("err" + std::to_string(i)))});
  }
  return outcomes;
}

// Checks and restores run by separate processes on one mailbox at the same moment, many times
// over: each process either does its work or says that the mailbox is busy, every entry stands
// in exactly one of ENTRY.LST and Trash.box, and every line of the mail client's survives.
TEST_F(CliTest, ConcurrentRunsLoseNoMail) {
  const std::string prefix = "Account1\\Inbox.box\\";
  std::vector<std::string> junk;
  for (int i = 0; i < 100; ++i) {
    const std::string name = "J" + std::to_string(1000000 + i);
    junk.push_back(name + ":offer " + std::to_string(i));
    writeBytes(inbox() / (name + ".ALM"), "From: s" + std::to_string(i) + "@junk.example\r\n");
  }
  const std::vector<std::string> moved = {"R0000001:back 1", "R0000002:back 2"};
  for (const std::string& entry : moved) {
    writeBytes(inbox() / (entry.substr(0, 8) + ".ALM"), "From: back@return.example\r\n");
  }
  std::vector<std::string> client;
  for (int i = 0; i < 1000; ++i) {
    client.push_back("Account2\\Other.box\\C" + std::to_string(i) + ":client line");
  }
  std::vector<std::string> everyEntry = junk;
  everyEntry.insert(everyEntry.end(), moved.begin(), moved.end());
  std::sort(everyEntry.begin(), everyEntry.end());

  const std::vector<std::string> check = {"check", "--mailbox", mailbox()};
  auto restore = [&](const std::string& name) {
    return std::vector<std::string>{"restore", "--mailbox", mailbox(), name};
  };
  const std::vector<std::vector<std::vector<std::string>>> pairs = {
      {check, restore("R0000001")}, {restore("R0000001"), restore("R0000002")}, {check, check}};
  for (const auto& pair : pairs) {
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(pair[0][0] + " + " + pair[1][0] + ", round " + std::to_string(round));
      std::vector<std::string> trash = client;
      trash.insert(trash.begin() + 500, prefix + moved[0]);
      trash.push_back(prefix + moved[1]);
      writeBytes(inbox() / "ENTRY.LST", crlf(junk));
      writeBytes(dir / "Mail" / "Trash.box", crlf(trash));
      writeBytes(inbox() / "ENTRY.INI", "[Inbox]\r\nTotal=100\r\n");
      std::vector<std::vector<std::string>> commands;
      for (const auto& command : pair) {
        commands.push_back({"--store", (dir / "data.mdb").string()});
        commands.back().insert(commands.back().end(), command.begin(), command.end());
      }

      const std::vector<Outcome> outcomes = runTogether(commands, dir.path());

      const std::vector<std::string> inboxLines = linesOf(readBytes(inbox() / "ENTRY.LST"));
      std::vector<std::string> clientLines;
      std::vector<std::string> entries = inboxLines;
      for (const std::string& line : linesOf(readBytes(dir / "Mail" / "Trash.box"))) {
        if (line.starts_with(prefix)) {
          entries.push_back(line.substr(prefix.size()));
        } else {
          clientLines.push_back(line);
        }
      }
      std::sort(entries.begin(), entries.end());
      ASSERT_EQ(entries, everyEntry);
      ASSERT_EQ(clientLines, client);
      for (std::size_t i = 0; i < pair.size(); ++i) {
        const bool isCheck = pair[i][0] == "check";
        const Outcome& r = outcomes[i];
        if (r.status == 1) {
          EXPECT_EQ(r.err, std::string(isCheck ? msg::kMailboxBusy : msg::kRestoreBusy) + "\n");
          continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        if (isCheck) {
          EXPECT_TRUE(r.out.ends_with("件\n")) << r.out;
          for (const std::string& entry : junk) {
            EXPECT_EQ(std::count(inboxLines.begin(), inboxLines.end(), entry), 0) << entry;
          }
        } else {
          const std::string& entry = pair[i][3] == "R0000001" ? moved[0] : moved[1];
          EXPECT_TRUE(r.out.ends_with(entry + "\n")) << r.out;
          EXPECT_EQ(std::count(inboxLines.begin(), inboxLines.end(), entry), 1) << entry;
        }
      }
    }
  }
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
