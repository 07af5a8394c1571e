/*
 * Tests the SQLite-backed Store: the tables and setting rows a new file gets, value binding, the
 * letter-case rules of the address and pattern columns, the star-only LIKE wildcard, ResultSet
 * reading, transactions, and opening files of every kind (new, empty, older versions to upgrade,
 * newer or foreign ones to refuse, folders). StoreTest tests use the open store the fixture gives
 * them in `store`. The StoreOpen and StoreFailure tests make their own files in a TempDir and
 * reopen them to see what was kept. Support helpers build older versions, hold a write lock, run
 * the command-line program or fill the disk, so the store's upgrades and failures can be checked
 * from outside.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include <sqlite3.h>
#include <algorithm>
#include <functional>

#include "common/error.h"
#include "common/messages.h"
#include "store/like.h"
#include "store/store.h"
#include "support/full_disk.h"
#include "support/processes.h"
#include "support/test_support.h"

namespace noctaris {
namespace {

using test::StoreTest;
using test::TempDir;

// The store file is the outside format: other versions read these rows and these tables.
TEST_F(StoreTest, NewStoreHoldsTheSettingRowsAndEmptyTables) {
  // Rows are read in rowid order, so the expected list also fixes the order in which a new store
  // inserts its four setting rows; フォルダ holds an empty string, not Null, because text would throw
  // on a Null field.
  ResultSet rows = store->query("SELECT 項目,値 FROM パラム ORDER BY rowid ;");
  std::vector<std::string> settings;
  for (; !rows.eof(); rows.next()) settings.push_back(rows.text(0) + "=" + rows.text(1));
  EXPECT_EQ(settings, (std::vector<std::string>{"位置x=0", "位置y=0", "フォルダ=", "timer=なし"}));
  std::vector<std::string> schema;
  for (rows = store->query("SELECT sql FROM sqlite_schema ORDER BY rowid ;"); !rows.eof();
       rows.next()) {
    schema.push_back(rows.isNull(0) ? "<none>" : rows.text(0));
  }
  EXPECT_EQ(schema, (std::vector<std::string>{
                        "CREATE TABLE パラム (項目 TEXT PRIMARY KEY, 値 TEXT)",
                        "<none>",  // the primary key's index
                        "CREATE TABLE メール (メール TEXT COLLATE NOCASE, 予備１ TEXT)",
                        "CREATE UNIQUE INDEX メール_アドレス ON メール (メール)",
                        "CREATE TABLE パターン (パターン TEXT COLLATE NOCASE, 予備１ TEXT)",
                        "CREATE UNIQUE INDEX パターン_パターン ON パターン (パターン)",
                        "CREATE TABLE リストアップ (メール TEXT COLLATE NOCASE, 予備１ TEXT)",
                        "CREATE INDEX リストアップ_メール ON リストアップ (メール)",
                        "CREATE INDEX リストアップ_種別 ON リストアップ (予備１)",
                        "CREATE TABLE 戻したメール (ファイル TEXT PRIMARY KEY, メッセージID TEXT, "
                        "ヘッダーハッシュ TEXT)",
                        "<none>",  // the primary key's index
                    }));
  // Apart from パラム, the tables checked here start with no rows.
  EXPECT_TRUE(store->query("SELECT メール FROM メール ;").eof());
  EXPECT_TRUE(store->query("SELECT メール FROM リストアップ ;").eof());
  EXPECT_TRUE(store->query("SELECT パターン FROM パターン ;").eof());
}

TEST_F(StoreTest, UpdateOfMissingRowChangesNothing) {
  // セル長 is not among the setting rows, so the UPDATE matches nothing; the test expects no error
  // and no row created by it.
  store->execute("UPDATE パラム SET 値 = ? WHERE 項目 = ? ;", {"1", "セル長"});
  EXPECT_TRUE(store->query("SELECT 値 FROM パラム WHERE 項目 = ? ;", {"セル長"}).eof());
}

TEST_F(StoreTest, QuotesInValuesAreStoredAndFoundLikeAnyCharacter) {
  // Both a single and a double quote appear, so a value spliced into the SQL text instead of bound
  // would break the statement or the comparison.
  const std::string address = "o'brien\"x@example.jp";
  const std::string name = "\"Dan\" O'Brien";
  store->execute("INSERT INTO メール (メール,予備１) VALUES (?,?) ;", {address, name});
  ResultSet rows = store->query("SELECT メール,予備１ FROM メール WHERE メール = ? ;", {address});
  ASSERT_FALSE(rows.eof());
  EXPECT_EQ(rows.text(0), address);
  EXPECT_EQ(rows.text(1), name);
}

TEST_F(StoreTest, AddressesCompareIgnoringAsciiCaseAndStayUnique) {
  // The NOCASE column makes = match across ASCII case, and the unique index uses the same
  // collation, so an insert differing only in case breaks the constraint and is thrown as Error.
  store->execute("INSERT INTO メール (メール,予備１) VALUES (?,?) ;", {"Taro@Example.JP", " "});
  EXPECT_FALSE(
      store->query("SELECT メール FROM メール WHERE メール = ? ;", {"taro@example.jp"}).eof());
  EXPECT_THROW(
      store->execute("INSERT INTO メール (メール,予備１) VALUES (?,?) ;", {"TARO@EXAMPLE.JP", " "}),
      Error);
}

// starLike treats * as its only wildcard: %, _, [ ] and ? match only themselves, ASCII case is
// ignored (abc matches ABC) but full-width letters are not folded (ａ against Ａ fails), and the
// whole text must match, so *.jp rejects a trailing x.
TEST(StarLike, WildcardIsTheStarAlone) {
  struct Case {
    const char* pattern;
    const char* text;
    bool expected;
  } cases[] = {
      {"*abc*", "xxABCxx", true},
      {"*abc*", "abc", true},
      {"*abc*", "ab", false},
      {"*%*", "a%b", true},
      {"*%*", "ab", false},
      {"*_*", "a_b", true},
      {"*_*", "ab", false},
      {"*[a]*", "x[a]y", true},
      {"*[a]*", "xay", false},
      {"*?*", "a?b", true},
      {"*?*", "ab", false},
      {"**", "", true},
      {"*a*b*", "xaybz", true},
      {"*a*b*", "xbya", false},
      {"abc", "ABC", true},
      {"*.jp", "taro@example.jp", true},
      {"*.jp", "taro@example.jpx", false},
      {"*太郎*", "山田太郎@例.jp", true},
      {"*ａ*", "Ａ", false},
  };
  for (const Case& c : cases) {
    // The pattern and text go into the failure message so that a failing case can be told apart in
    // the list.
    EXPECT_EQ(starLike(c.pattern, c.text), c.expected) << c.pattern << " ~ " << c.text;
  }
}

TEST_F(StoreTest, LikeInStatementsUsesTheStarWildcard) {
  // The length 9 is given because the literal holds a NUL byte; building the string from the
  // pointer alone would stop at it.
  const std::string nul("n\0ul@x.jp", 9);  // a NUL byte is an ordinary character
  for (std::string_view a : {std::string_view("a%b@x.jp"), std::string_view("ab@x.jp"),
                             std::string_view("A_B@x.jp"), std::string_view(nul)}) {
    store->execute("INSERT INTO メール (メール,予備１) VALUES (?,?) ;", {a, " "});
  }
  auto find = [&](const std::string& key) {
    std::vector<std::string> found;
    // The key is bound and wrapped in stars by SQL concatenation; if LIKE still took % or _ as
    // wildcards, find("%") and find("a_b") would return more rows than expected.
    for (ResultSet r = store->query(
             "SELECT メール FROM メール WHERE メール LIKE '*' || ? || '*' ORDER BY メール ;",
             {key});
         !r.eof(); r.next()) {
      found.push_back(r.text(0));
    }
    return found;
  };
  EXPECT_EQ(find("%"), std::vector<std::string>{"a%b@x.jp"});
  EXPECT_EQ(find("a_b"), std::vector<std::string>{"A_B@x.jp"});
  // A star inside the key acts as a wildcard too, and ORDER BY on the NOCASE column compares
  // lowercased text, so a%b, then a_b (A_B), then ab, since % sorts before _ and _ before b.
  EXPECT_EQ(find("a*b@"), (std::vector<std::string>{"a%b@x.jp", "A_B@x.jp", "ab@x.jp"}));
  EXPECT_EQ(find("ul@"), std::vector<std::string>{nul});
  // A key of one NUL byte still finds the row, so neither binding nor LIKE stops at a NUL.
  EXPECT_EQ(find(std::string("\0", 1)), std::vector<std::string>{nul});
}

TEST_F(StoreTest, ResultSetIsReadWhenTheQueryRuns) {
  store->execute("INSERT INTO リストアップ (メール,予備１) VALUES (?,?) ;", {"/a/", "Folder"});
  store->execute("INSERT INTO リストアップ (メール) VALUES (?) ;", {"/a/1.ALM"});
  // query reads every row when it runs: the DELETE afterwards leaves what rows holds unchanged,
  // and rows() reports the two rows read.
  ResultSet rows = store->query("SELECT メール,予備１ FROM リストアップ ORDER BY メール ;");
  store->execute("DELETE FROM リストアップ ;");
  EXPECT_EQ(rows.rows().size(), 2u);
  EXPECT_EQ(rows.text(0), "/a/");
  EXPECT_FALSE(rows.isNull(1));
  rows.next();
  EXPECT_EQ(rows.text(0), "/a/1.ALM");
  EXPECT_TRUE(rows.isNull(1));
  // text throws both for a Null field and for a column past the row's width.
  EXPECT_THROW(rows.text(1), Error);
  EXPECT_THROW(rows.text(2), Error);
  rows.next();
  EXPECT_TRUE(rows.eof());
  // Past the last row, text throws, and a further next leaves eof set rather than failing.
  EXPECT_THROW(rows.text(0), Error);
  rows.next();
  EXPECT_TRUE(rows.eof());
}

// number takes the whole field, trimming spaces: a trailing unit, an empty value or a word gives
// nullopt rather than a partial or zero value.
TEST_F(StoreTest, NumberOfAField) {
  struct Case {
    const char* value;
    std::optional<double> number;
  } cases[] = {{"5", 5},
               {" 30 ", 30},
               {"-2", -2},
               {"1.5", 1.5},
               {"なし", std::nullopt},
               {"", std::nullopt},
               {"5分", std::nullopt},
               {"False", std::nullopt}};
  for (const Case& c : cases) {
    store->execute("UPDATE パラム SET 値 = ? WHERE 項目 = 'timer' ;", {c.value});
    ResultSet r = store->query("SELECT 値 FROM パラム WHERE 項目 = 'timer' ;");
    EXPECT_EQ(r.number(0), c.number) << c.value;
  }
  // Binding std::nullopt stores Null, and number of a Null field is also nullopt.
  store->execute("UPDATE パラム SET 値 = ? WHERE 項目 = 'timer' ;", {std::nullopt});
  EXPECT_EQ(store->query("SELECT 値 FROM パラム WHERE 項目 = 'timer' ;").number(0), std::nullopt);
}

TEST_F(StoreTest, TransactionRollsBackUnlessCommitted) {
  {
    // Leaving this block without commit rolls the insert back, so the table is still empty
    // afterwards.
    Store::Transaction batch(*store);
    store->execute("INSERT INTO メール (メール,予備１) VALUES (?,?) ;", {"a@x.jp", " "});
  }
  EXPECT_TRUE(store->query("SELECT メール FROM メール ;").eof());
  {
    Store::Transaction batch(*store);
    store->execute("INSERT INTO メール (メール,予備１) VALUES (?,?) ;", {"a@x.jp", " "});
    batch.commit();
  }
  EXPECT_FALSE(store->query("SELECT メール FROM メール ;").eof());
}

TEST_F(StoreTest, RejectedStatementIsAnError) {
  EXPECT_THROW(store->execute("SELECT FROM ;"), Error);
  // A statement with one placeholder and no values bound is refused with Error.
  EXPECT_THROW(store->query("SELECT 値 FROM パラム WHERE 項目 = ? ;", {}), Error);
}

TEST(StoreOpen, ExistingStoreKeepsItsRows) {
  TempDir dir;
  // Each store opened here is a temporary, destroyed at the end of its statement before the next
  // open of the same file.
  Store::open(dir / "data.mdb")->execute("UPDATE パラム SET 値 = ? WHERE 項目 = 'timer' ;", {"5"});
  Store::open(dir / "data.mdb")->execute("DELETE FROM パラム WHERE 項目 = '位置x' ;");
  auto again = Store::open(dir / "data.mdb");
  EXPECT_EQ(again->query("SELECT 値 FROM パラム WHERE 項目 = 'timer' ;").text(0), "5");
  // The initial rows belong to a new store only; a row removed later stays removed.
  EXPECT_TRUE(again->query("SELECT 値 FROM パラム WHERE 項目 = '位置x' ;").eof());
}

// A new store is readable by its user alone, whatever the umask; an existing store keeps the mode
// its user gave it.
TEST(StoreOpen, NewStoreIsTheUsersAlone) {
  TempDir dir;
  // With umask 022, a file would be readable by group and others, so 0600 afterwards shows that
  // open sets the mode itself; the old umask is restored at once so other tests are not affected.
  const mode_t umaskBefore = ::umask(022);
  Store::open(dir / "data.mdb");
  ::umask(umaskBefore);
  const auto modeOf = [](const std::filesystem::path& file) {
    return std::filesystem::status(file).permissions() & std::filesystem::perms::all;
  };
  EXPECT_EQ(modeOf(dir / "data.mdb"), static_cast<std::filesystem::perms>(0600));
  ::chmod((dir / "data.mdb").c_str(), 0640);
  // After the mode is set by hand to 0640, the file is opened and written again; the mode stays,
  // so open sets it only on a file it creates.
  Store::open(dir / "data.mdb")->execute("DELETE FROM パラム WHERE 項目 = '位置x' ;");
  EXPECT_EQ(modeOf(dir / "data.mdb"), static_cast<std::filesystem::perms>(0640));
}

int schemaVersion(Store& store) {
  return std::stoi(store.query("PRAGMA user_version ;").text(0));
}

TEST(StoreOpen, OlderStoreIsUpgradedInPlaceKeepingItsRows) {
  TempDir dir;
  const auto file = dir / "data.mdb";
  {
    auto old = Store::open(file);
    old->execute("INSERT INTO メール (メール,予備１) VALUES (?,?) ;", {"taro@example.jp", "Taro"});
    old->execute("UPDATE パラム SET 値 = ? WHERE 項目 = 'timer' ;", {"5"});
    old->execute("DELETE FROM パラム WHERE 項目 = '位置x' ;");
  }
  // The file, made by the current code with rows in it, is rewritten by test::makeVersion1Store
  // before reopening; the checks below expect version 4 and the rows written above.
  test::makeVersion1Store(file);

  auto store = Store::open(file);
  EXPECT_EQ(schemaVersion(*store), 4);
  EXPECT_EQ(
      store->query("SELECT 予備１ FROM メール WHERE メール = ? ;", {"taro@example.jp"}).text(0),
      "Taro");
  EXPECT_EQ(store->query("SELECT 値 FROM パラム WHERE 項目 = 'timer' ;").text(0), "5");
  EXPECT_TRUE(store->query("SELECT 値 FROM パラム WHERE 項目 = '位置x' ;").eof());
  // The new table takes patterns, one of each whatever the letter case.
  EXPECT_TRUE(store->query("SELECT パターン FROM パターン ;").eof());
  // The unique index on パターン uses NOCASE, so a second pattern differing only in ASCII case is
  // rejected.
  store->execute("INSERT INTO パターン (パターン,予備１) VALUES (?,?) ;", {"*@Example.JP", " "});
  EXPECT_THROW(store->execute("INSERT INTO パターン (パターン,予備１) VALUES (?,?) ;",
                              {"*@example.jp", " "}),
               Error);
}

std::vector<std::string> schemaOf(Store& store) {
  std::vector<std::string> statements;
  // Automatic indexes have Null sql and are left out; sorting makes the comparison independent of
  // the order in which tables were created.
  for (ResultSet rows = store.query("SELECT sql FROM sqlite_schema WHERE sql NOT NULL ;");
       !rows.eof(); rows.next()) {
    statements.push_back(rows.text(0));
  }
  std::sort(statements.begin(), statements.end());
  return statements;
}

// Whatever version a store had (none: the older program's, or one made before versions were
// kept), opening it brings it to the tables of a new store, its rows kept.
TEST(StoreOpen, StoreOfEveryOlderVersionReachesTheSchemaOfANewOne) {
  TempDir dir;
  const std::vector<std::string> current = schemaOf(*Store::open(dir / "new.mdb"));
  // Each entry names a version and the SQL that turns a current store into one of that version: 0
  // and 1 lack パターン and 戻したメール, 2 lacks 戻したメール, and 3 has 戻したメール with only its ファイル column and one
  // row.
  const struct {
    int version;
    const char* makeOlder;
  } kOlder[] = {
      {0, "DROP TABLE パターン; DROP TABLE 戻したメール; PRAGMA user_version=0;"},
      {1, "DROP TABLE パターン; DROP TABLE 戻したメール; PRAGMA user_version=1;"},
      {2, "DROP TABLE 戻したメール; PRAGMA user_version=2;"},
      {3,
       "DROP TABLE 戻したメール; CREATE TABLE 戻したメール (ファイル TEXT PRIMARY KEY); "
       "INSERT INTO 戻したメール (ファイル) VALUES ('M0000001.ALM'); PRAGMA user_version=3;"},
  };
  for (const auto& older : kOlder) {
    SCOPED_TRACE(older.version);
    // Each version gets its own file, so one case's leftovers cannot affect the next.
    const auto file = dir / ("v" + std::to_string(older.version) + ".mdb");
    Store::open(file)->execute("INSERT INTO メール (メール,予備１) VALUES (?,?) ;",
                               {"taro@example.jp", "Taro"});
    test::runOnStoreFile(file, older.makeOlder);
    auto store = Store::open(file);
    // The upgraded version is compared with a fresh store's rather than with a fixed number, so
    // the test still holds when a version is added.
    EXPECT_EQ(schemaVersion(*store), schemaVersion(*Store::open(dir / "new.mdb")));
    EXPECT_EQ(schemaOf(*store), current);
    EXPECT_EQ(store->query("SELECT 予備１ FROM メール ;").text(0), "Taro");
  }
}

TEST(StoreOpen, NewerStoreIsRefusedNamingTheFileAndLeftUntouched) {
  TempDir dir;
  const auto file = dir / "data.mdb";
  Store::open(file);
  // journal_mode=DELETE takes the file out of WAL mode, so a -wal file found afterwards could only
  // come from the refused open.
  test::runOnStoreFile(file, "PRAGMA user_version=99; PRAGMA journal_mode=DELETE;");
  // The bytes are read before the attempt and compared after it, so any write by the refused open
  // would show.
  const std::string before = test::readBytes(file);
  try {
    Store::open(file);
    ADD_FAILURE() << "opened a store of a newer version";
  } catch (const Error& e) {
    EXPECT_EQ(e.what(), msg::storeTooNew(file.string()));
  }
  EXPECT_EQ(test::readBytes(file), before);
  EXPECT_FALSE(std::filesystem::exists(dir / "data.mdb-wal"));
}

TEST(StoreOpen, EmptyFileBecomesANewStore) {
  TempDir dir;
  // A zero-length file is taken as a new store and gets the setting rows, unlike the files of
  // other formats below.
  test::writeBytes(dir / "data.mdb", "");
  EXPECT_FALSE(Store::open(dir / "data.mdb")->query("SELECT 値 FROM パラム ;").eof());
}

TEST(StoreOpen, FileOfAnotherFormatIsRefusedAndLeftUntouched) {
  TempDir dir;
  // The first content holds NUL bytes, so its length 36 is given; the second is far shorter than
  // an SQLite header, though it begins like one.
  for (std::string content : {std::string("Standard Jet DB\0\0\0\0 some access file", 36),
                              std::string("SQLite"), std::string("plain text\r\n")}) {
    test::writeBytes(dir / "data.mdb", content);
    try {
      Store::open(dir / "data.mdb");
      ADD_FAILURE() << "opened a file that is no SQLite store";
    } catch (const Error& e) {
      // Only that the message holds the file's path is checked, not its wording.
      EXPECT_NE(std::string(e.what()).find((dir / "data.mdb").string()), std::string::npos);
    }
    EXPECT_EQ(test::readBytes(dir / "data.mdb"), content);
    EXPECT_FALSE(std::filesystem::exists(dir / "data.mdb-wal"));
  }
}

TEST(StoreOpen, FolderOrMissingParentIsAnError) {
  TempDir dir;
  // A folder in place of the file, and a file whose parent folder does not exist, both fail with
  // Error.
  EXPECT_THROW(Store::open(dir.path()), Error);
  EXPECT_THROW(Store::open(dir / "missing" / "data.mdb"), Error);
}

// Opening the store beside an open connection of this process takes none of that connection's
// locks away: another program that ends afterwards does not take itself for the last one and
// does not remove the WAL that the open connection still writes into.
TEST(StoreOpen, ASecondOpeningLeavesTheLocksOfTheFirstConnection) {
  TempDir dir;
  TempDir outputs;  // the other program's output, away from the store's folder
  const auto file = dir / "data.mdb";
  const std::string wal = file.string() + "-wal";
  auto first = Store::open(file);
  // reset() closes the second store at once while first stays open; this is the step whose effect
  // on first's locks the rest of the test checks.
  Store::open(file).reset();
  EXPECT_EQ(
      test::runCliProgram({"--store", file.string(), "add", "cli1@example.jp"}, outputs.path())
          .status,
      0);
  // The CLI program has run and ended since the second store closed; the WAL must still be there
  // for first to write into.
  EXPECT_TRUE(std::filesystem::exists(wal)) << "the WAL was removed under an open connection";
  first->execute("INSERT INTO メール (メール,予備１) VALUES (?,?) ;", {"first@example.jp", " "});
  EXPECT_EQ(
      test::runCliProgram({"--store", file.string(), "add", "cli2@example.jp"}, outputs.path())
          .status,
      0);
  // first is closed before the last run, so the listing comes after every writer has ended; the
  // addresses added by both CLI runs and by first must all appear.
  first.reset();
  const test::CliOutcome listed =
      test::runCliProgram({"--store", file.string(), "list"}, outputs.path());
  for (const char* address : {"cli1@example.jp", "first@example.jp", "cli2@example.jp"}) {
    EXPECT_NE(listed.out.find(address), std::string::npos) << address << " is lost";
  }
}

// Opening a store that is up to date only reads it, so it does not wait while another program
// holds the write lock; a store that must be upgraded or switched to WAL first still waits for it.
TEST(StoreOpen, OpeningAStoreThatIsUpToDateDoesNotWaitForAWriter) {
  TempDir dir;
  const auto file = dir / "data.mdb";
  Store::open(file)->execute("INSERT INTO メール (メール,予備１) VALUES (?,?) ;",
                             {"taro@example.jp", " "});
  const test::UncommittedWrite writer(file, "uncommitted@example.jp");
  // The writer must really hold its lock before the opens are tried, or the test would prove
  // nothing.
  ASSERT_TRUE(writer.holding());
  // Every access mode is tried; each must open and see only the one committed row, not the
  // writer's uncommitted one.
  for (StoreAccess access :
       {StoreAccess::Write, StoreAccess::ReadOnlyIfUnwritable, StoreAccess::ReadOnly}) {
    auto reader = Store::open(file, access);
    EXPECT_EQ(reader->query("SELECT メール FROM メール ;").rows().size(), 1u);
  }
}

// A damaged store: its first page whole, every other one overwritten.
std::filesystem::path damagedStore(const TempDir& dir) {
  const std::filesystem::path file = dir / "damaged.mdb";
  {
    auto store = Store::open(file);
    // Many rows are written so that the file has pages past its first 4096 bytes for the overwrite
    // to reach.
    for (int i = 0; i < 500; ++i) {
      store->execute("INSERT INTO メール (メール,予備１) VALUES (?,' ') ;",
                     {"a" + std::to_string(i) + "@example.jp"});
    }
  }
  std::string bytes = test::readBytes(file);
  // Every byte from offset 4096 on is overwritten; the header in the first page still reads as
  // SQLite, so open can succeed and the damage shows on a later read.
  std::fill(bytes.begin() + 4096, bytes.end(), '\x55');
  test::writeBytes(file, bytes);
  return file;
}

// A failure of the store keeps SQLite's result code, and its message names a full disk, another
// program that holds the store and a damaged store for what they are, SQLite's own words beneath.
TEST(StoreFailure, FullBusyAndDamagedStoresAreNamed) {
  TempDir dir;
  const std::filesystem::path file = dir / "data.mdb";
  auto insert = [](Store& store) {
    store.execute("INSERT INTO メール (メール,予備１) VALUES (?,' ') ;", {"new@example.jp"});
  };
  // failureOf returns the Error a call throws, or an Error saying "no failure" when it throws
  // none, so a missing failure shows in the checks below rather than as an uncaught exception.
  auto failureOf = [](const std::function<void()>& run) {
    try {
      run();
    } catch (const Error& e) {
      return e;
    }
    return Error("no failure");
  };
  {
    test::FullDisk disk;
    // The store is opened before the disk is filled, so it is the insert that meets the full disk.
    auto store = Store::open(file);
    test::FullDisk::fillAfter(0);
    const Error full = failureOf([&] { insert(*store); });
    test::FullDisk::fillAfter(-1);
    // The low byte of an extended SQLite result code is its primary code, so masking accepts any
    // SQLITE_FULL variant.
    EXPECT_EQ(full.storeCode() & 0xFF, SQLITE_FULL);
    EXPECT_EQ(full.failureClass(), FailureClass::DiskFull);
    EXPECT_EQ(full.text(), msg::storeDiskFull(file.string()));
    // The cause must name the failing statement, found here by its INSERT keyword.
    EXPECT_NE(full.cause().find("INSERT"), std::string::npos) << full.cause();
  }
  {
    // Another program writes: the store waits its while, then says so.
    auto store = Store::open(file);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // A raw SQLite connection to the same file takes an exclusive lock, so the store's insert
    // cannot get the write lock.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE ;", nullptr, nullptr, nullptr), SQLITE_OK);
    const Error busy = failureOf([&] { insert(*store); });
    // The other connection is closed as soon as the failure is caught, releasing the lock before
    // the checks.
    sqlite3_close(other);
    EXPECT_EQ(busy.failureClass(), FailureClass::Busy);
    EXPECT_EQ(busy.text(), msg::storeBusy(file.string()));
  }
  const std::filesystem::path damaged = damagedStore(dir);
  const Error corrupt = failureOf([&] {
    auto store = Store::open(damaged);
    // Both the open and the query are inside the call, so a failure from either is caught and
    // checked the same way.
    store->query("SELECT COUNT(*) FROM メール WHERE メール LIKE '%a%' ;");
  });
  EXPECT_EQ(corrupt.failureClass(), FailureClass::Corrupt);
  EXPECT_EQ(corrupt.text(), msg::storeCorrupt(damaged.string()));
  EXPECT_FALSE(corrupt.cause().empty());
  // Any other failure keeps its message as it was.
  const Error other = failureOf([&] { Store::open(file)->execute("SELECT FROM ;"); });
  // An invalid statement is neither a full disk, a busy store nor a damaged one, so it is classed
  // Other, keeps a nonzero code, and its text starts with the general failure message.
  EXPECT_EQ(other.failureClass(), FailureClass::Other);
  EXPECT_NE(other.storeCode(), 0);
  EXPECT_TRUE(other.text().starts_with("データベースの処理に失敗しました")) << other.text();
}

}  // namespace
}  // namespace noctaris
