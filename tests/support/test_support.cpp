#include "support/test_support.h"

#include <sqlite3.h>

namespace noctaris::test {

StoreTest::StoreTest() : store(Store::open(dir / "data.mdb")) {}

void runOnStoreFile(const std::filesystem::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

void makeVersion1Store(const std::filesystem::path& file) {
  runOnStoreFile(file, "DROP TABLE パターン; PRAGMA user_version=1;");
}

}  // namespace noctaris::test
