#include "store/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "common/error.h"
#include "common/messages.h"
#include "common/text.h"
#include "store/like.h"
#include "store/schema.h"

// Opening the store (never twice, readers never wait), its tables and their version steps, and how
// its failures are named. The statements themselves run in store_statements.cpp.
namespace noctaris {

namespace {

using schema::kAddressColumn;
using schema::kAddressTable;
using schema::kDetailColumn;
using schema::kHeadHashColumn;
using schema::kKeyColumn;
using schema::kMailFileColumn;
using schema::kMessageIdColumn;
using schema::kPatternColumn;
using schema::kPatternTable;
using schema::kReturnedMailTable;
using schema::kSettingsTable;
using schema::kValueColumn;
using schema::kWorkListTable;

// The store file keeps the text of each CREATE as it is written here (without IF NOT EXISTS).
constexpr auto kCreateSettings = "CREATE TABLE IF NOT EXISTS " + kSettingsTable + " (" +
                                 kKeyColumn + " TEXT PRIMARY KEY, " + kValueColumn + " TEXT);";
// Addresses and patterns compare ignoring ASCII case: Taro@Example.JP and taro@example.jp are one
// sender.
constexpr auto kAddressColumns =
    " (" + kAddressColumn + " TEXT COLLATE NOCASE, " + kDetailColumn + " TEXT);";
constexpr auto kPatternColumns =
    " (" + kPatternColumn + " TEXT COLLATE NOCASE, " + kDetailColumn + " TEXT);";
constexpr auto kCreateAddresses = "CREATE TABLE IF NOT EXISTS " + kAddressTable + kAddressColumns +
                                  "CREATE UNIQUE INDEX IF NOT EXISTS メール_アドレス ON " +
                                  kAddressTable + " (" + kAddressColumn + ");";
constexpr auto kCreatePatterns = "CREATE TABLE IF NOT EXISTS " + kPatternTable + kPatternColumns +
                                 "CREATE UNIQUE INDEX IF NOT EXISTS パターン_パターン ON " +
                                 kPatternTable + " (" + kPatternColumn + ");";
constexpr auto kCreateWorkList = "CREATE TABLE IF NOT EXISTS " + kWorkListTable + kAddressColumns +
                                 "CREATE INDEX IF NOT EXISTS リストアップ_メール ON " +
                                 kWorkListTable + " (" + kAddressColumn + ");" +
                                 "CREATE INDEX IF NOT EXISTS リストアップ_種別 ON " +
                                 kWorkListTable + " (" + kDetailColumn + ");";
// The returned mails' content came in version 4: the columns are added to the table of version 3
// as ALTER TABLE writes them, so that an upgraded store keeps the text of a new one.
constexpr auto kMessageIdColumnType = kMessageIdColumn + " TEXT";
constexpr auto kHeadHashColumnType = kHeadHashColumn + " TEXT";
constexpr auto kReturnedMailColumns = " (" + kMailFileColumn + " TEXT PRIMARY KEY, " +
                                      kMessageIdColumnType + ", " + kHeadHashColumnType + ");";
constexpr auto kCreateReturnedMails =
    "CREATE TABLE IF NOT EXISTS " + kReturnedMailTable + kReturnedMailColumns;
constexpr auto kCreateVersion3ReturnedMails = "CREATE TABLE IF NOT EXISTS " + kReturnedMailTable +
                                              " (" + kMailFileColumn + " TEXT PRIMARY KEY);";
constexpr auto kAddReturnedMailContent =
    "ALTER TABLE " + kReturnedMailTable + " ADD COLUMN " + kMessageIdColumnType + ";" +
    "ALTER TABLE " + kReturnedMailTable + " ADD COLUMN " + kHeadHashColumnType + ";";
// A new store is made by the current schema at once. An older store is brought up to date by
// the steps after its version, oldest first; a store without a version (the older program's, or
// one made before versions were kept) holds the first tables, and the current schema's
// CREATE ... IF NOT EXISTS completes it.
constexpr auto kSchema =
    kCreateSettings + kCreateAddresses + kCreatePatterns + kCreateWorkList + kCreateReturnedMails;
struct SchemaStep {
  int version;  // the store's version once the step is done
  std::string_view statements;
  // What a reader of an older store that cannot be written takes in the step's place: the new
  // tables, empty, for the connection alone.
  std::string_view readerStandIn;
};
constexpr auto kTempPatterns = "CREATE TEMP TABLE " + kPatternTable + kPatternColumns;
// Once for a store of version 2, once for one of version 3: the table as it is now.
constexpr auto kTempReturnedMails =
    "CREATE TEMP TABLE IF NOT EXISTS " + kReturnedMailTable + kReturnedMailColumns;
constexpr std::array kSchemaSteps = {
    SchemaStep{2, kCreatePatterns, kTempPatterns},
    SchemaStep{3, kCreateVersion3ReturnedMails, kTempReturnedMails},
    SchemaStep{4, kAddReturnedMailContent, kTempReturnedMails},
};
constexpr int kSchemaVersion = kSchemaSteps.back().version;

std::string storeError(const std::filesystem::path& path, std::string_view reason) {
  return msg::storeCannotOpen(path.string(), reason);
}

// A failure of the store with SQLite's result code rc: named for what it is where it is a full
// disk, another program holding the store, a store that may not be written or one that is
// damaged, with plain (SQLite's words, and what was done) as its cause; else plain itself.
Error storeFailure(const std::filesystem::path& path, int rc, const std::string& plain) {
  const Error coded = Error::ofStore(plain, rc);
  std::string named;
  switch (coded.failureClass()) {
    case FailureClass::DiskFull:
      named = msg::storeDiskFull(path.string());
      break;
    case FailureClass::Busy:
      named = msg::storeBusy(path.string());
      break;
    case FailureClass::ReadOnly:
      named = msg::storeCannotWrite(path.string());
      break;
    case FailureClass::Corrupt:
      named = msg::storeCorrupt(path.string());
      break;
    case FailureClass::Other:
      return coded;
  }
  return Error::ofStore(named, rc, plain);
}

// Refuses a file that is not empty and does not start with SQLite's header, before SQLite reads
// a page of it. Read through SQLite's own descriptor: closing one of ours would drop the locks
// that this process holds on the file, SQLite's included, and another program would then take
// itself for the last one and remove the journal under the open connection.
void checkHeader(sqlite3* db, const std::filesystem::path& path) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      !file->pMethods) {
    return;  // an in-memory store
  }
  sqlite3_int64 size = 0;
  int rc = file->pMethods->xFileSize(file, &size);
  if (rc != SQLITE_OK) throw storeFailure(path, rc, storeError(path, sqlite3_errstr(rc)));
  if (size == 0) return;
  static constexpr char kMagic[16] = "SQLite format 3";  // 15 characters and a NUL
  std::array<char, 16> header{};
  rc = file->pMethods->xRead(file, header.data(), static_cast<int>(header.size()), 0);
  if ((rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) ||
      std::memcmp(header.data(), kMagic, header.size()) != 0) {
    throw Error(storeError(path, msg::kNotSqlite));
  }
}

// A folder is refused by name, before SQLite opens it.
void refuseFolder(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw Error(storeError(path, msg::kIsFolder));
}

// A new store file is readable by its user alone: it holds the user's correspondents. SQLite
// would make it with the umask's mode, so it is made first, empty (which SQLite takes as a new
// store). A file that exists keeps the mode the user gave it; where none can be made (a folder
// that cannot be written), SQLite's own opening says why.
void createPrivately(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

// SQLite's answer for a store that it may only read, or whose journal beside it it cannot make.
bool isUnwritable(int rc) {
  return (rc & 0xFF) == SQLITE_READONLY || (rc & 0xFF) == SQLITE_CANTOPEN;
}

// The URI of a file for SQLite, every byte but the plainest ones percent-encoded.
std::string fileUri(const std::filesystem::path& path, std::string_view parameters) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (char c : std::filesystem::absolute(path).string()) {
    const auto b = static_cast<unsigned char>(c);
    if (isAsciiAlnum(c) || std::strchr("/-._~", b)) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[b >> 4];
      uri += kHex[b & 0xF];
    }
  }
  return uri + "?" + std::string(parameters);
}

void likeFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc < 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL ||
      sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  // By length: a text may hold a NUL byte.
  auto textOf = [](sqlite3_value* value) {
    auto text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
  };
  // No exception may cross SQLite's C frames: one that cannot be answered ends the statement.
  try {
    sqlite3_result_int(context, starLike(textOf(argv[0]), textOf(argv[1])) ? 1 : 0);
  } catch (...) {
    sqlite3_result_error_nomem(context);
  }
}

}  // namespace

Store::Store(sqlite3* db, std::filesystem::path path) : db_(db), path_(std::move(path)) {}

Store::~Store() {
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  sqlite3_close_v2(db_);
}

std::unique_ptr<Store> Store::connect(const std::filesystem::path& path, const std::string& name,
                                      int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (db) rc = sqlite3_extended_errcode(db);
    sqlite3_close_v2(db);
    throw storeFailure(path, rc, storeError(path, reason));
  }
  std::unique_ptr<Store> store(new Store(db, path));
  rc = sqlite3_create_function_v2(db, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                  likeFunction, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw Error(storeError(path, sqlite3_errmsg(db)));
  sqlite3_busy_timeout(db, 5000);
  return store;
}

int Store::run(std::string_view sql, std::string& reason) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    reason = message ? message : sqlite3_errmsg(db_);
    sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
  }
  sqlite3_free(message);
  return rc;
}

int Store::addInitialSettings(std::string& reason) {
  sqlite3_stmt* statement = nullptr;
  const std::string sql(schema::kAddSetting);
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr);
  for (const schema::Setting& setting : schema::kInitialSettings) {
    if (rc != SQLITE_OK) break;
    sqlite3_bind_text64(statement, 1, setting.key.data(), setting.key.size(), SQLITE_STATIC,
                        SQLITE_UTF8);
    sqlite3_bind_text64(statement, 2, setting.value.data(), setting.value.size(), SQLITE_STATIC,
                        SQLITE_UTF8);
    rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) rc = sqlite3_reset(statement);
  }
  if (rc != SQLITE_OK) reason = sqlite3_errmsg(db_);
  sqlite3_finalize(statement);
  if (rc != SQLITE_OK) sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
  return rc;
}

int Store::readVersion(int& version, std::string& reason) {
  version = 0;
  auto take = [](void* to, int, char** values, char**) {
    *static_cast<int*>(to) = values[0] ? std::atoi(values[0]) : 0;
    return 0;
  };
  char* message = nullptr;
  int rc = sqlite3_exec(db_, "PRAGMA user_version;", take, &version, &message);
  if (rc != SQLITE_OK) reason = message ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  if (rc == SQLITE_OK && version > kSchemaVersion) {
    sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    throw Error(msg::storeTooNew(path_.string()));
  }
  return rc;
}

bool Store::inWalMode() {
  std::string mode;
  auto take = [](void* to, int, char** values, char**) {
    try {  // no exception may cross SQLite's C frames
      *static_cast<std::string*>(to) = values[0] ? values[0] : "";
      return 0;
    } catch (...) {
      return 1;
    }
  };
  return sqlite3_exec(db_, "PRAGMA journal_mode;", take, &mode, nullptr) == SQLITE_OK &&
         mode == "wal";
}

int Store::prepareSchema(std::string& reason) {
  int rc = run("PRAGMA journal_mode=WAL; BEGIN IMMEDIATE;", reason);
  // Read in the transaction: another program may have brought the store up meanwhile.
  int version = 0;
  if (rc == SQLITE_OK) rc = readVersion(version, reason);
  if (rc != SQLITE_OK) return rc;
  // A new store is made, an older one upgraded, whole or not at all; one that is up to date is
  // not written.
  if (version != kSchemaVersion) {
    if (version == 0) {
      if ((rc = run(kSchema, reason)) != SQLITE_OK) return rc;
      if ((rc = addInitialSettings(reason)) != SQLITE_OK) return rc;
    }
    for (const SchemaStep& step : kSchemaSteps) {
      if (version == 0 || step.version <= version) continue;
      if ((rc = run(step.statements, reason)) != SQLITE_OK) return rc;
    }
    rc = run("PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";", reason);
    if (rc != SQLITE_OK) return rc;
  }
  return run("COMMIT;", reason);
}

std::unique_ptr<Store> Store::open(const std::filesystem::path& path, StoreAccess access) {
  refuseFolder(path);
  if (access == StoreAccess::ReadOnly) return openForReading(path);
  createPrivately(path);
  std::unique_ptr<Store> store =
      connect(path, path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  checkHeader(store->db_, path);
  // A newer store is refused before anything is written to it, its journal mode included, and
  // whatever the access. SQLite opens a file that it may not write for reading only.
  std::string reason;
  int version = 0;
  int rc = store->readVersion(version, reason);
  if (rc == SQLITE_OK && sqlite3_db_readonly(store->db_, "main") == 1) rc = SQLITE_READONLY;
  // A store that is up to date is only read: opening it never waits for a program that writes.
  if (rc == SQLITE_OK && (version != kSchemaVersion || !store->inWalMode())) {
    rc = store->prepareSchema(reason);
  }
  if (rc == SQLITE_OK) return store;
  if (!isUnwritable(rc)) throw storeFailure(path, rc, storeError(path, reason));
  if (access == StoreAccess::Write) throw Error::ofStore(msg::storeCannotWrite(path.string()), rc);
  store.reset();
  return openReadOnly(path);
}

std::unique_ptr<Store> Store::connectReading(const std::filesystem::path& path,
                                             std::string_view parameters, int& rc) {
  std::unique_ptr<Store> store =
      connect(path, fileUri(path, parameters), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  checkHeader(store->db_, path);
  rc = sqlite3_exec(store->db_, "SELECT count(*) FROM sqlite_schema ;", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) rc = sqlite3_extended_errcode(store->db_);
  return store;
}

std::unique_ptr<Store> Store::openReadOnly(const std::filesystem::path& path) {
  // A reader of a store in WAL mode shares the file "-shm" beside it with the writers. Where that
  // cannot be made either (a read-only file system, where nobody can change the store, or a
  // folder that this user may not write), the store is read as a file that does not change.
  int rc = SQLITE_OK;
  std::unique_ptr<Store> store = connectReading(path, "mode=ro", rc);
  if ((rc & 0xFF) == SQLITE_CANTOPEN || rc == SQLITE_READONLY_DIRECTORY) {
    store.reset();
    store = connectReading(path, "immutable=1", rc);
  }
  return readAsItIs(std::move(store), rc);
}

std::unique_ptr<Store> Store::readAsItIs(std::unique_ptr<Store> store, int rc) {
  std::string reason = sqlite3_errmsg(store->db_);
  int version = 0;
  if (rc == SQLITE_OK) rc = store->readVersion(version, reason);
  // An older store that cannot be written keeps its tables; what later versions added reads empty.
  for (const SchemaStep& step : kSchemaSteps) {
    if (rc == SQLITE_OK && step.version > version) rc = store->run(step.readerStandIn, reason);
  }
  if (rc != SQLITE_OK) throw storeFailure(store->path_, rc, storeError(store->path_, reason));
  return store;
}

std::unique_ptr<Store> Store::openForReading(const std::filesystem::path& path) {
  std::error_code ec;
  const auto type = std::filesystem::status(path, ec).type();
  if (type == std::filesystem::file_type::not_found ||
      (type == std::filesystem::file_type::regular && std::filesystem::file_size(path, ec) == 0)) {
    // Nothing to read: a new store's tables, in memory.
    std::unique_ptr<Store> store =
        connect(path, ":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    std::string reason;
    if (store->run(kSchema, reason) != SQLITE_OK ||
        store->addInitialSettings(reason) != SQLITE_OK) {
      throw Error(storeError(path, reason));
    }
    store->missing_ = true;
    return store;
  }
  // A store in WAL mode that no program has open has no "-wal" beside it, and a reader that took
  // part in the locking would create "-wal" and "-shm" and leave them: such a store is read as a
  // file that does not change. Any other is read taking part in the locking, creating nothing.
  int rc = SQLITE_OK;
  std::unique_ptr<Store> store = connectReading(path, "immutable=1", rc);
  const bool lockFree =
      store->journalVersion() == 2 && !std::filesystem::exists(path.string() + "-wal", ec);
  if (!lockFree) {
    store.reset();
    store = connectReading(path, "mode=ro", rc);
    if ((rc & 0xFF) == SQLITE_CANTOPEN || (rc & 0xFF) == SQLITE_READONLY) {
      store.reset();
      store = connectReading(path, "immutable=1", rc);
    }
  }
  return readAsItIs(std::move(store), rc);
}

int Store::journalVersion() {
  sqlite3_file* file = nullptr;
  unsigned char version = 0;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file &&
      file->pMethods) {
    file->pMethods->xRead(file, &version, 1, 19);
  }
  return version;
}

// A statement's failure (store_statements.cpp), named as the opening's are.
void Store::fail(std::string_view what) const {
  throw storeFailure(path_, sqlite3_extended_errcode(db_),
                     msg::storeFailed(path_.string(), what, sqlite3_errmsg(db_)));
}

}  // namespace noctaris
