/*
 * Works on store files through SQLite directly, past Store, to leave them as other programs or
 * earlier versions would. runOnStoreFile runs a script, UncommittedWrite holds an open write
 * transaction for as long as it lives, and the makeVersion helpers drop later tables and lower
 * user_version.
 */
#include "support/test_support.h"

#include <sqlite3.h>

namespace noctaris::test {

// dir is declared before store, so it is already built when the store file is opened inside it.
StoreTest::StoreTest() : store(Store::open(dir / "data.mdb")) {}

void runOnStoreFile(const std::filesystem::path& file, const char* sql) {
  sqlite3* db = nullptr;
  // ASSERT_EQ returns from this void function on failure, so nothing runs on an unopened handle.
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

UncommittedWrite::UncommittedWrite(const std::filesystem::path& file, const std::string& address) {
  if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(db_);
    return;
  }
  sqlite3_stmt* insert = nullptr;
  const bool begun = sqlite3_exec(db_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (begun && sqlite3_prepare_v2(db_, "INSERT INTO メール (メール,予備１) VALUES (?,' ');", -1,
                                  &insert, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(insert, 1, address.data(), static_cast<int>(address.size()),
                      SQLITE_TRANSIENT);
    // holding_ turns true only when the transaction began and the insert completed, leaving the
    // row uncommitted.
    holding_ = sqlite3_step(insert) == SQLITE_DONE;
  }
  sqlite3_finalize(insert);
  if (!holding_) ADD_FAILURE() << "cannot start writing to " << file << ": " << sqlite3_errmsg(db_);
}

UncommittedWrite::~UncommittedWrite() {
  sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(db_);
}

void makeVersion1Store(const std::filesystem::path& file) {
  runOnStoreFile(file, "DROP TABLE パターン; DROP TABLE 戻したメール; PRAGMA user_version=1;");
}

void makeVersion2Store(const std::filesystem::path& file) {
  runOnStoreFile(file, "DROP TABLE 戻したメール; PRAGMA user_version=2;");
}

}  // namespace noctaris::test
