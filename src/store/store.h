#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace noctaris {

// The rows of one query, read in full when the query ran: a later change to the table does not
// change a result set that is being stepped through. It stands on its first row after the query.
class ResultSet {
 public:
  using Value = std::optional<std::string>;  // none for Null
  using Row = std::vector<Value>;

  ResultSet() = default;
  explicit ResultSet(std::vector<Row> rows) : rows_(std::move(rows)) {}

  bool eof() const { return current_ >= rows_.size(); }
  void next() {
    if (!eof()) ++current_;
  }

  // Field of the current row by position. Reading past the end or a Null as text fails.
  bool isNull(std::size_t column) const;
  const std::string& text(std::size_t column) const;
  // The field's value when it reads as a number (Null and non-numbers give none).
  std::optional<double> number(std::size_t column) const;
  const Value& value(std::size_t column) const;

  const std::vector<Row>& rows() const { return rows_; }

 private:
  std::vector<Row> rows_;
  std::size_t current_ = 0;
};

// The current row of a query being stepped through; valid only while it is visited.
class RowView {
 public:
  explicit RowView(sqlite3_stmt* statement) : statement_(statement) {}
  bool isNull(int column) const;
  // The field as text; empty for Null.
  std::string_view text(int column) const;

 private:
  sqlite3_stmt* statement_;
};

// A bound value: text, or Null.
using Param = std::optional<std::string_view>;

// What an operation needs of the store.
enum class StoreAccess {
  Write,  // a store that cannot be written (a read-only file system, a protected file) is refused
  ReadOnlyIfUnwritable,  // such a store is opened for reading only
  // Reading alone, whatever the store allows: nothing is created, upgraded or switched to another
  // journal mode, and neither the file nor its folder changes. A missing store reads as a new one.
  ReadOnly,
};

// The SQLite store data.mdb: settings (パラム), registered addresses (メール), patterns that
// register every address they match (パターン) and the harvest's work list (リストアップ).
// Every value reaches SQL as a bound parameter.
class Store {
 public:
  // Opens (or creates) the store file. A file that exists and is not a SQLite database is
  // refused and left untouched; an empty file is taken as a new store. A store of an older
  // version is upgraded in place (one that may only be read is read as it is); one of a newer
  // version is refused and left untouched. The write lock is taken only to create or upgrade:
  // opening a store that is up to date never waits for another program that writes to it.
  static std::unique_ptr<Store> open(const std::filesystem::path& path,
                                     StoreAccess access = StoreAccess::Write);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  void execute(std::string_view sql, std::initializer_list<Param> params = {});
  ResultSet query(std::string_view sql, std::initializer_list<Param> params = {});
  // Visits the rows of the query one by one, without keeping them. visit must not run the same
  // statement again.
  void each(std::string_view sql, std::initializer_list<Param> params,
            const std::function<void(const RowView&)>& visit);
  // True when the query returns a row; the rows are not read.
  bool exists(std::string_view sql, std::initializer_list<Param> params = {});

  // A batch of statements that lands whole or not at all. Transactions nest. The outermost one
  // takes the store for writing at once, waiting while another program writes: a batch that read
  // first could not write once another program had written meanwhile.
  class Transaction {
   public:
    explicit Transaction(Store& store);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

   private:
    Store& store_;
    bool outermost_;
    bool done_ = false;
  };

  // Reads that see one state of the store and take its lock once, without keeping any other
  // program from writing: a transaction that only reads, ended (and nothing kept) when the
  // object goes. Inside a transaction it adds nothing.
  class Snapshot {
   public:
    explicit Snapshot(Store& store);
    ~Snapshot();
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

   private:
    Store& store_;
    bool outermost_;
  };

  const std::filesystem::path& path() const { return path_; }
  // The store file was missing (or empty) and is read as a new store (StoreAccess::ReadOnly).
  bool missing() const { return missing_; }

 private:
  Store(sqlite3* db, std::filesystem::path path);
  // Opens the file by name (a path or a URI) with SQLite's flags.
  static std::unique_ptr<Store> connect(const std::filesystem::path& path, const std::string& name,
                                        int flags);
  static std::unique_ptr<Store> openReadOnly(const std::filesystem::path& path);
  static std::unique_ptr<Store> openForReading(const std::filesystem::path& path);
  // Opens the file for reading with these URI parameters; rc: SQLite's answer to a first read.
  static std::unique_ptr<Store> connectReading(const std::filesystem::path& path,
                                               std::string_view parameters, int& rc);
  // The store read as it is after connectReading: an older one as holding no patterns.
  static std::unique_ptr<Store> readAsItIs(std::unique_ptr<Store> store, int rc);
  // True when the store is in WAL mode already.
  bool inWalMode();
  // The header's read version: 1 for a rollback journal, 2 for WAL, 0 for an empty file.
  int journalVersion();
  // Makes the tables of a new store, or upgrades an older one; SQLite's result code. A store
  // newer than this program is refused with an Error naming it.
  int prepareSchema(std::string& reason);
  // The store's schema version (0 for a new one); refuses a newer store. SQLite's result code.
  int readVersion(int& version, std::string& reason);
  // Runs statements; on a failure, the reason and a rollback. SQLite's result code.
  int run(std::string_view sql, std::string& reason);
  // Adds the settings rows that a new store starts with; as run.
  int addInitialSettings(std::string& reason);
  sqlite3_stmt* prepare(std::string_view sql, std::initializer_list<Param> params);
  [[noreturn]] void fail(std::string_view what) const;

  sqlite3* db_;
  std::filesystem::path path_;
  bool missing_ = false;
  // Prepared statements by their text, found without copying the text.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>()(text);
    }
  };
  std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> statements_;
};

}  // namespace noctaris
