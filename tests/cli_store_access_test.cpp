// Commands over stores they may only read: unwritable, of other versions, held by a writer.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "cli/cli.h"
#include "common/messages.h"
#include "store/store.h"
#include "support/cli_fixture.h"
#include "support/processes.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

using test::CliOutcome;
using test::CliTest;
using test::readBytes;
using test::TempDir;

CliOutcome runWithoutWriting(const std::filesystem::path& folder, std::vector<std::string> args) {
  namespace fs = std::filesystem;
  auto setWritable = [&](bool writable) {
    const auto options = writable ? fs::perm_options::add : fs::perm_options::remove;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      fs::permissions(entry.path(), fs::perms::owner_write, options);
      // The store is its user's alone (0600): the user that a run as root switches to may read it.
      if (!writable) fs::permissions(entry.path(), fs::perms::others_read, fs::perm_options::add);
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
    EXPECT_EQ(run({"settings"}).out,
              "メールボックス: \nタイマー: なし\n送信ドメイン認証の判定に従う: on\n");
    EXPECT_EQ(run({"export", (dir / "list").string()}).status, 0);
    EXPECT_EQ(readBytes(dir / "list.csv"), " ,friend@example.jp\r\n");
    EXPECT_EQ(run({"check", "--dry-run", "--mailbox", mailbox()}).status, 0);
    for (std::vector<std::string> args :
         std::vector<std::vector<std::string>>{{"add", "taro@example.jp"},
                                               {"delete-all", "--yes"},
                                               {"settings", "--timer", "5"},
                                               {"check", "--mailbox", mailbox()},
                                               {"harvest", "--mailbox", mailbox()}}) {
      CliOutcome r = run(args);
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

  test::runOnStoreFile(store, "PRAGMA user_version=5;");
  for (bool protectedFile : {false, true}) {
    std::optional<UnwritableStoreFiles> unwritable;
    if (protectedFile) unwritable.emplace();
    for (std::vector<std::string> args :
         std::vector<std::vector<std::string>>{{"list"}, {"add", "taro@example.jp"}}) {
      CliOutcome r = run(args);
      EXPECT_EQ(r.status, 2) << args[0];
      EXPECT_EQ(r.err, msg::storeTooNew(store) + "\n") << args[0];
    }
  }
}

// A store in a folder that this user may not write is read as on a read-only file system.
TEST_F(CliTest, AStoreInAFolderThatCannotBeWrittenIsRead) {
  const CliOutcome listed =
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

  const CliOutcome tried = run({"check", "--dry-run"});
  EXPECT_EQ(test::treeBytes(dir.path()), before);
  const CliOutcome unwritable =
      runWithoutWriting(dir.path(), {"--store", store, "check", "--dry-run"});
  EXPECT_EQ(test::treeBytes(dir.path()), before);
  const CliOutcome checked = run({"check"});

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

    const CliOutcome tried = run({"check", "--dry-run", "--mailbox", mailbox()});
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
  const test::UncommittedWrite writer(store, "shop@junk.example");
  ASSERT_TRUE(writer.holding());
  const std::vector<std::vector<std::string>> commands = {
      {"list"},
      {"search", "example"},
      {"export", (outputs / "addresses").string()},
      {"check", "--dry-run"},
      {"trash"},
      {"settings"}};
  for (std::vector<std::string> args : commands) {
    args.insert(args.begin(), {"--store", store});
    const test::CliOutcome r = test::runCliProgram(args, outputs.path());
    EXPECT_EQ(r.status, 0) << args[2] << ": " << r.err;
    EXPECT_EQ(r.out.find("shop@junk.example\n"), std::string::npos) << args[2];
  }
}

}  // namespace
}  // namespace noctaris
