#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/startup.h"
#include "app/store_path.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

using test::TempDir;
using test::writeBytes;

// A store prepared with the given settings (a null value stores Null, "<absent>" drops the row)
// and then started up.
class StartupTest : public ::testing::Test {
 protected:
  void set(const std::string& key, std::optional<std::string> value) {
    auto db = Store::open(dir / "data.mdb");
    db->execute("DELETE FROM パラム WHERE 項目 = ? ;", {key});
    if (value != "<absent>") {
      Param v = value ? Param(*value) : std::nullopt;
      db->execute("INSERT INTO パラム (項目,値) VALUES (?,?) ;", {key, v});
    }
  }
  WindowSetup start(double dayClock = 3600) {
    return startup(appState, dir / "data.mdb", dayClock);
  }

  TempDir dir;
  AppState appState;
};

TEST_F(StartupTest, NewStoreStartsWithDefaults) {
  WindowSetup setup = start();
  EXPECT_EQ(setup.top, 0);
  EXPECT_EQ(setup.left, 0);
  EXPECT_EQ(appState.mailboxFolder, "");
  EXPECT_EQ(setup.column0Width, 2370);
  EXPECT_EQ(readSetting(*appState.db, "セル長"), "2370");
  EXPECT_EQ(appState.timer.interval, 0);
  EXPECT_EQ(appState.timer.ticksHandled, 0);
  EXPECT_FALSE(readSetting(*appState.db, "ない").has_value());
}

TEST_F(StartupTest, MailboxFolderGivesInboxPath) {
  set("フォルダ", "/home/u/Mail/");
  start();
  EXPECT_EQ(appState.mailboxFolder, "/home/u/Mail/");
  EXPECT_EQ(appState.inboxFolder, "/home/u/Mail/Inbox.box/");
}

TEST_F(StartupTest, MissingOrNullFolderReadsAsFalse) {
  for (std::optional<std::string> value :
       {std::optional<std::string>("<absent>"), std::optional<std::string>()}) {
    set("フォルダ", value);
    start();
    EXPECT_EQ(appState.mailboxFolder, "False");
    EXPECT_EQ(appState.inboxFolder, "FalseInbox.box/");
  }
}

TEST_F(StartupTest, WindowEdgesFromSettings) {
  struct Case {
    std::optional<std::string> stored;
    std::int32_t edge;
  } cases[] = {{"1440", 1440}, {"0", 0},    {"-300", 0},       {"1440.5", 1440}, {"1441.5", 1442},
               {"abc", 0},     {"1e12", 0}, {std::nullopt, 0}, {"<absent>", 0}};
  for (const Case& c : cases) {
    set("位置x", c.stored);
    set("位置y", c.stored);
    WindowSetup setup = start();
    EXPECT_EQ(setup.left, c.edge) << c.stored.value_or("Null");
    EXPECT_EQ(setup.top, c.edge) << c.stored.value_or("Null");
  }
}

TEST_F(StartupTest, IntervalFromTimerSetting) {
  struct Case {
    std::optional<std::string> stored;
    std::int32_t interval;
  } cases[] = {{"なし", 0},       {"5", 300}, {"30", 1800}, {"1", 60},       {"<absent>", 0},
               {std::nullopt, 0}, {"abc", 0}, {"-3", 0},    {"1000", 60000}, {"1e9", 0}};
  for (const Case& c : cases) {
    set("timer", c.stored);
    start();
    EXPECT_EQ(appState.timer.interval, c.interval) << c.stored.value_or("Null");
  }
}

TEST_F(StartupTest, SettingsWindowChoosesTheStoredInterval) {
  struct Case {
    std::optional<std::string> stored;
    std::optional<int> item;
  } cases[] = {{"15", 15},        {"なし", 0},    {"45", std::nullopt}, {"30", 30},
               {"0", 0},          {"2.5", 2},     {"-1", std::nullopt}, {"abc", 0},
               {std::nullopt, 0}, {"<absent>", 0}};
  for (const Case& c : cases) {
    set("timer", c.stored);
    start();
    EXPECT_EQ(settings::kTimer.choiceOf(*appState.db), c.item) << c.stored.value_or("Null");
  }
}

// A timer that a user gives: off in its three spellings, or 1 to 30 minutes as plain digits;
// what is stored for it is what earlier versions stored, byte for byte.
TEST_F(StartupTest, TimerGivenByAUserIsStoredAsEarlierVersionsStoredIt) {
  struct Case {
    const char* given;
    std::optional<const char*> stored;  // none: refused
  } cases[] = {
      {"なし", "なし"},   {"none", "なし"},      {"0", "なし"},          {"1", "1"},
      {"30", "30"},       {"31", std::nullopt},  {"05", std::nullopt},   {"-1", std::nullopt},
      {"", std::nullopt}, {"1.0", std::nullopt}, {"NONE", std::nullopt}, {"なし ", std::nullopt}};
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const std::optional<std::int32_t> minutes = TimerSetting::choose(c.given);
    ASSERT_EQ(minutes.has_value(), c.stored.has_value());
    if (!minutes) continue;
    settings::kTimer.save(*appState.db, *minutes);
    EXPECT_EQ(readSetting(*appState.db, "timer"), *c.stored);
    EXPECT_EQ(settings::kTimer.choiceOf(*appState.db), *minutes);
  }
}

// Each setting reads back what it stored, in the texts that earlier versions read.
TEST_F(StartupTest, SettingsStoreTheTextsEarlierVersionsRead) {
  start();
  settings::kRecipientsAfterSend.save(*appState.db, true);
  settings::kHarvestRecipients.save(*appState.db, false);
  settings::kLeft.save(*appState.db, 1440);
  settings::kColumnWidth.save(*appState.db, 3000);
  settings::kMailboxFolder.save(*appState.db, "/home/u/Mail/");
  EXPECT_EQ(readSetting(*appState.db, "送信後宛先登録"), "1");
  EXPECT_EQ(readSetting(*appState.db, "宛先抽出"), "0");
  EXPECT_EQ(readSetting(*appState.db, "位置x"), "1440");
  EXPECT_EQ(readSetting(*appState.db, "セル長"), "3000");
  EXPECT_EQ(readSetting(*appState.db, "フォルダ"), "/home/u/Mail/");
  EXPECT_TRUE(settings::kRecipientsAfterSend.read(*appState.db));
  EXPECT_FALSE(settings::kHarvestRecipients.read(*appState.db));
  EXPECT_EQ(settings::kLeft.read(*appState.db), 1440);
  EXPECT_EQ(settings::kColumnWidth.read(*appState.db), 3000);
  EXPECT_EQ(settings::kMailboxFolder.read(*appState.db), "/home/u/Mail/");
}

TEST_F(StartupTest, SettingsWindowSavesFolderWithSeparatorAndInterval) {
  start();
  for (auto [folder, stored] : {std::pair{"/home/u/Mail", "/home/u/Mail/"}, {"/", "//"}}) {
    saveWindowSettings(*appState.db, folder, "");
    EXPECT_EQ(readSetting(*appState.db, "フォルダ"), stored);
    EXPECT_EQ(readSetting(*appState.db, "timer"), "");
  }
  // Rows that are missing are added: an old store still takes the choice.
  appState.db->execute("DELETE FROM パラム ;");
  saveWindowSettings(*appState.db, "/m", "15");
  start();
  EXPECT_EQ(appState.mailboxFolder, "/m/");
  EXPECT_EQ(appState.timer.interval, 900);
}

TEST_F(StartupTest, FirstColumnWidthFromSetting) {
  struct Case {
    std::optional<std::string> stored;
    std::int16_t width;
    std::string afterStart;
  } cases[] = {{"<absent>", 2370, "2370"}, {"3000", 3000, "3000"},   {"abc", 2370, "abc"},
               {"0", 2370, "0"},           {"40000", 2370, "40000"}, {"32767", 32767, "32767"}};
  for (const Case& c : cases) {
    set("セル長", c.stored);
    EXPECT_EQ(start().column0Width, c.width) << c.afterStart;
    EXPECT_EQ(readSetting(*appState.db, "セル長"), c.afterStart);
  }
  set("セル長", std::nullopt);
  EXPECT_EQ(start().column0Width, 2370);
}

TEST_F(StartupTest, StartTimeRoundsHalfToEven) {
  for (auto [clock, expected] : {std::pair{100.5, 100}, {101.5, 102}, {100.49, 100}, {0.2, 0}}) {
    start(clock);
    EXPECT_EQ(appState.timer.startSecond, expected) << clock;
  }
}

TEST_F(StartupTest, EmptiesTheWorkListAndResetsTheCount) {
  start();
  appState.db->execute("INSERT INTO リストアップ (メール,予備１) VALUES (?,?) ;",
                       {"/x/", "Folder"});
  appState.timer.ticksHandled = 7;
  start();
  EXPECT_TRUE(appState.db->query("SELECT メール FROM リストアップ ;").eof());
  EXPECT_EQ(appState.timer.ticksHandled, 0);
}

TEST_F(StartupTest, ShutdownStoresTheEdgesAndTheWidth) {
  start();
  shutdown(*appState.db, 1440, 12.25, 2999.5);
  EXPECT_EQ(readSetting(*appState.db, "位置x"), "1440");
  EXPECT_EQ(readSetting(*appState.db, "位置y"), "12.25");
  EXPECT_EQ(readSetting(*appState.db, "セル長"), "3000");
  // An edge at 0 is stored; one beyond it as 0.
  shutdown(*appState.db, 0, -15, 2500);
  EXPECT_EQ(readSetting(*appState.db, "位置x"), "0");
  EXPECT_EQ(readSetting(*appState.db, "位置y"), "0");
  EXPECT_EQ(readSetting(*appState.db, "セル長"), "2500");
  // Without rows for the edges the window opens at 0 again at every start.
  appState.db->execute("DELETE FROM パラム WHERE 項目 = '位置x' ;");
  shutdown(*appState.db, 600, 600, 2500);
  EXPECT_EQ(start().left, 0);
}

TEST_F(StartupTest, ClockKeepsGrowingPastMidnight) {
  auto t0 = std::chrono::steady_clock::now();
  startup(appState, dir / "data.mdb", 86399.0, t0);
  EXPECT_DOUBLE_EQ(appState.timer.secondsSinceStartMidnight(t0 + std::chrono::seconds(3)), 86402.0);
}

TEST(StorePath, BesideTheProgramOrPerUser) {
  TempDir dir;
  const std::filesystem::path installed = "/usr/bin";
  EXPECT_EQ(defaultStorePath(dir.path(), installed, "/x/data", "/home/u"), dir / "data.mdb");
  // A folder that cannot take the store and holds none: the per-user folder.
  auto gone = dir / "gone";
  EXPECT_EQ(defaultStorePath(gone, installed, "/x/data", "/home/u"), "/x/data/noctaris/data.mdb");
  EXPECT_EQ(defaultStorePath(gone, installed, "", "/home/u"),
            "/home/u/.local/share/noctaris/data.mdb");
  EXPECT_EQ(defaultStorePath(gone, installed, "relative", "/home/u"),
            "/home/u/.local/share/noctaris/data.mdb");
  EXPECT_EQ(resolveStorePath(std::filesystem::path("/given/data.mdb")), "/given/data.mdb");
  // A program that cannot tell its folder (no /proc) keeps its store per user, not in the working
  // directory, even one that can be written and holds a store.
  writeBytes(dir / "data.mdb", "");
  const std::filesystem::path working = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(defaultStorePath({}, installed, "/x/data", "/home/u"), "/x/data/noctaris/data.mdb");
  std::filesystem::current_path(working);
}

// The per-user folders are made open to their user alone; a folder that exists keeps its mode.
TEST(StorePath, NewFoldersAreTheUsersAlone) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  makePrivateFolders(dir / "share" / "noctaris");
  for (const auto& folder : {dir / "share", dir / "share" / "noctaris"}) {
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all)
        << folder;
  }
  EXPECT_EQ(std::filesystem::status(dir.path()).permissions() & std::filesystem::perms::all,
            static_cast<std::filesystem::perms>(0755));
}

// A per-user folder and store that an older version made with the umask's modes are closed to
// everyone but their owner; the owner's own bits stay, and a link is not followed.
TEST(StorePath, PerUserFolderOpenToOthersIsClosed) {
  TempDir dir;
  const std::filesystem::path folder = dir / "noctaris";
  std::filesystem::create_directory(folder);
  writeBytes(folder / "data.mdb", "");
  writeBytes(folder / "data.mdb-journal", "");
  writeBytes(dir / "elsewhere", "");
  std::filesystem::create_symlink(dir / "elsewhere", folder / "data.mdb-wal");
  const struct {
    std::filesystem::path path;
    mode_t before;
    mode_t after;
  } cases[] = {
      {folder, 0755, 0700},
      {folder / "data.mdb", 0644, 0600},
      {folder / "data.mdb-journal", 0444, 0400},
      {dir / "elsewhere", 0644, 0644},
  };
  for (const auto& c : cases) ::chmod(c.path.c_str(), c.before);
  closePerUserFolder(folder / "data.mdb");
  for (const auto& c : cases) {
    struct stat status {};
    ASSERT_EQ(::stat(c.path.c_str(), &status), 0) << c.path;
    EXPECT_EQ(status.st_mode & 07777, c.after) << c.path;
  }
}

// The installed programs' folder is never used for the store, even where it can be written (as
// root) or already holds one; the folder is recognised by another name for it too.
TEST(StorePath, InstalledProgramKeepsItsStorePerUser) {
  TempDir dir;
  writeBytes(dir / "data.mdb", "");
  std::filesystem::create_directory_symlink(dir.path(), dir / "link");
  EXPECT_EQ(defaultStorePath(dir.path(), dir.path(), "/x/data", "/home/u"),
            "/x/data/noctaris/data.mdb");
  EXPECT_EQ(defaultStorePath(dir / "link", dir.path(), "/x/data", "/home/u"),
            "/x/data/noctaris/data.mdb");
}

}  // namespace
}  // namespace noctaris
