#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/messages.h"
#include "common/text.h"
#include "store/store.h"

// The statement layer: statements prepared once and bound to their values, the rows they give,
// and the batches they run in (transactions and snapshots). Opening the store, its tables and
// their version steps are store.cpp's.
namespace noctaris {

bool ResultSet::isNull(std::size_t column) const {
  return !value(column).has_value();
}

const ResultSet::Value& ResultSet::value(std::size_t column) const {
  if (eof()) throw Error(std::string(msg::kNoCurrentRow));
  const Row& row = rows_[current_];
  if (column >= row.size()) throw Error(std::string(msg::kNoSuchColumn));
  return row[column];
}

const std::string& ResultSet::text(std::size_t column) const {
  const Value& v = value(column);
  if (!v) throw Error(std::string(msg::kNullValue));
  return *v;
}

std::optional<double> ResultSet::number(std::size_t column) const {
  const Value& v = value(column);
  if (!v) return std::nullopt;
  return parseNumber(*v);
}

sqlite3_stmt* Store::prepare(std::string_view sql, std::initializer_list<Param> params) {
  auto found = statements_.find(sql);
  sqlite3_stmt* statement = nullptr;
  if (found != statements_.end()) {
    statement = found->second;
  } else {
    std::string key(sql);
    if (sqlite3_prepare_v3(db_, key.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK) {
      fail(sql);
    }
    statements_.emplace(std::move(key), statement);
  }
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  // The count is never below 0; a value's length goes to SQLite whole (a value longer than it
  // takes is refused by it, SQLITE_TOOBIG), never cut to an int. SQLite reads the values where
  // they are, without a copy: only the call that binds them steps the statement, and it resets
  // the statement before it returns.
  if (params.size() != static_cast<std::size_t>(sqlite3_bind_parameter_count(statement))) {
    throw Error(msg::storeFailed(path_.string(), sql, msg::kParameterCount));
  }
  int index = 1;
  for (const Param& param : params) {
    int rc = param ? sqlite3_bind_text64(statement, index, param->data(), param->size(),
                                         SQLITE_STATIC, SQLITE_UTF8)
                   : sqlite3_bind_null(statement, index);
    if (rc != SQLITE_OK) fail(sql);
    ++index;
  }
  return statement;
}

void Store::execute(std::string_view sql, std::initializer_list<Param> params) {
  sqlite3_stmt* statement = prepare(sql, params);
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    sqlite3_reset(statement);
    fail(sql);
  }
  sqlite3_reset(statement);
}

ResultSet Store::query(std::string_view sql, std::initializer_list<Param> params) {
  sqlite3_stmt* statement = prepare(sql, params);
  std::vector<ResultSet::Row> rows;
  const int columns = sqlite3_column_count(statement);  // never below 0
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    ResultSet::Row row;
    row.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      if (sqlite3_column_type(statement, c) == SQLITE_NULL) {
        row.emplace_back(std::nullopt);
      } else {
        auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
        row.emplace_back(
            std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, c))));
      }
    }
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) {
    sqlite3_reset(statement);
    fail(sql);
  }
  sqlite3_reset(statement);
  return ResultSet(std::move(rows));
}

bool RowView::isNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::string_view RowView::text(int column) const {
  auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  if (!text) return {};
  return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

void Store::each(std::string_view sql, std::initializer_list<Param> params,
                 const std::function<void(const RowView&)>& visit) {
  sqlite3_stmt* statement = prepare(sql, params);
  // Reset however the visit ends, so that the statement can run again.
  struct Reset {
    sqlite3_stmt* statement;
    ~Reset() { sqlite3_reset(statement); }
  } reset{statement};
  const RowView row(statement);
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) visit(row);
  if (rc != SQLITE_DONE) fail(sql);
}

bool Store::exists(std::string_view sql, std::initializer_list<Param> params) {
  sqlite3_stmt* statement = prepare(sql, params);
  const int rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail(sql);
  return rc == SQLITE_ROW;
}

Store::Transaction::Transaction(Store& store)
    : store_(store), outermost_(sqlite3_get_autocommit(store.db_) != 0) {
  store_.execute(outermost_ ? "BEGIN IMMEDIATE" : "SAVEPOINT batch");
}

void Store::Transaction::commit() {
  if (done_) return;
  store_.execute(outermost_ ? "COMMIT" : "RELEASE batch");
  done_ = true;
}

Store::Transaction::~Transaction() {
  if (done_) return;
  sqlite3_exec(store_.db_, outermost_ ? "ROLLBACK;" : "ROLLBACK TO batch; RELEASE batch;", nullptr,
               nullptr, nullptr);
}

Store::Snapshot::Snapshot(Store& store)
    : store_(store), outermost_(sqlite3_get_autocommit(store.db_) != 0) {
  if (outermost_) store_.execute("BEGIN");
}

Store::Snapshot::~Snapshot() {
  if (outermost_) sqlite3_exec(store_.db_, "ROLLBACK;", nullptr, nullptr, nullptr);
}

}  // namespace noctaris
