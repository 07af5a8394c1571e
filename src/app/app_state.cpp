#include "app/app_state.h"

#include <algorithm>
#include <ctime>

#include "common/messages.h"
#include "common/text.h"
#include "mailbox/mailbox.h"
#include "store/schema.h"

namespace noctaris {

namespace {

using schema::kKeyColumn;
using schema::kSettingsTable;
using schema::kValueColumn;

// A window edge from its setting: the stored number when it is a whole 32-bit number above 0.
std::int32_t edgeFrom(Store& db, std::string_view key) {
  auto number = parseNumber(readSetting(db, key).value_or(""));
  auto edge = number ? toInt32(*number) : std::nullopt;
  return edge && *edge > 0 ? *edge : 0;
}

std::int16_t column0WidthFrom(Store& db) {
  auto number = parseNumber(readSetting(db, schema::kColumnWidthKey).value_or(""));
  auto width = number ? toInt16(*number) : std::nullopt;
  return width && *width >= 1 ? *width : kDefaultColumn0Width;
}

// Minutes of the timer setting as seconds; 0 (off) for "なし", a missing or Null row, a value that
// is no number, a negative one, or one whose seconds do not fit 32 bits.
std::int32_t intervalFrom(Store& db) {
  ResultSet rows = db.query(schema::kSelectSetting, {schema::kTimerKey});
  if (rows.eof()) return 0;
  auto number = rows.number(0);
  auto minutes = number ? toInt32(*number) : std::nullopt;
  if (!minutes || *minutes <= 0) return 0;
  std::int64_t seconds = std::int64_t{*minutes} * 60;
  return seconds <= INT32_MAX ? static_cast<std::int32_t>(seconds) : 0;
}

}  // namespace

std::optional<std::string> readSetting(Store& db, std::string_view key) {
  ResultSet rows = db.query(schema::kSelectSetting, {key});
  if (rows.eof() || rows.isNull(0)) return std::nullopt;
  return rows.text(0);
}

void readSettings(AppState& m) {
  // A missing folder setting has always read as the text "False": the main window shows it, and
  // it is no absolute path, so that the check and the harvest refuse it as a folder not set.
  m.mailboxFolder =
      readSetting(*m.db, schema::kFolderKey).value_or(std::string(msg::kMissingSetting));
  m.inboxFolder = inboxPathOf(m.mailboxFolder);
  m.interval = intervalFrom(*m.db);
  m.providerVerdict = providerVerdictFrom(*m.db);
}

bool providerVerdictFrom(Store& db) {
  return readSetting(db, schema::kProviderVerdictKey) != schema::kOff;
}

void saveProviderVerdict(Store& db, bool follow) {
  saveSetting(db, schema::kProviderVerdictKey, follow ? schema::kOn : schema::kOff);
}

void saveSetting(Store& db, std::string_view key, std::string_view value) {
  static constexpr auto kSave = "INSERT INTO " + kSettingsTable + " (" + kKeyColumn + "," +
                                kValueColumn + ") VALUES (?,?) ON CONFLICT (" + kKeyColumn +
                                ") DO UPDATE SET " + kValueColumn + " = excluded." + kValueColumn +
                                " ;";
  db.execute(kSave, {key, value});
}

std::optional<int> timerChoiceIndex(Store& db) {
  ResultSet rows = db.query(schema::kSelectSetting, {schema::kTimerKey});
  auto number = rows.eof() ? std::nullopt : rows.number(0);
  if (!number) return 0;
  auto item = toInt16(*number);
  if (!item || *item < 0 || *item > 30) return std::nullopt;
  return *item;
}

void saveWindowSettings(Store& db, std::string_view folder, std::string_view timer) {
  Store::Transaction transaction(db);
  saveSetting(db, schema::kFolderKey, std::string(folder) + kSeparator);
  saveSetting(db, schema::kTimerKey, timer);
  transaction.commit();
}

void startClock(AppState& m, double dayClock, std::chrono::steady_clock::time_point now) {
  m.startClock = dayClock;
  m.startedAt = now;
  m.starttime = toInt32(dayClock).value_or(0);
  m.checkcount = 0;
}

WindowSetup startup(AppState& m, const std::filesystem::path& storePath, double dayClock,
                    std::chrono::steady_clock::time_point now) {
  // The store is never open twice: a restart keeps the connection it has to the same file, and
  // closes one to another file before it opens the new one.
  if (!m.db || m.db->path() != storePath) {
    m.db.reset();
    m.db = Store::open(storePath);
  }
  Store& db = *m.db;
  WindowSetup setup;
  setup.top = edgeFrom(db, schema::kTopKey);
  setup.left = edgeFrom(db, schema::kLeftKey);
  readSettings(m);
  if (!readSetting(db, schema::kColumnWidthKey)) {
    db.execute(schema::kAddSetting,
               {schema::kColumnWidthKey, std::to_string(kDefaultColumn0Width)});
  }
  setup.column0Width = column0WidthFrom(db);
  db.execute(schema::kDeleteWorkList);
  startClock(m, dayClock, now);
  return setup;
}

void shutdown(Store& db, double left, double top, double column0Width) {
  // Only rows that exist are updated.
  static constexpr auto kUpdate =
      "UPDATE " + kSettingsTable + " SET " + kValueColumn + " = ? WHERE " + kKeyColumn + " = ? ;";
  // An edge at the screen's origin is stored as well, so that a window moved there opens there;
  // one beyond it (a monitor to the left or above) is stored as 0, where the next start puts it.
  db.execute(kUpdate, {shortestDecimal(std::max(0.0, left)), schema::kLeftKey});
  db.execute(kUpdate, {shortestDecimal(std::max(0.0, top)), schema::kTopKey});
  auto width = toInt32(column0Width);
  db.execute(kUpdate,
             {std::to_string(width.value_or(kDefaultColumn0Width)), schema::kColumnWidthKey});
}

double secondsSinceStartMidnight(const AppState& m, std::chrono::steady_clock::time_point now) {
  return m.startClock + std::chrono::duration<double>(now - m.startedAt).count();
}

double dayClockNow() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  double fraction =
      std::chrono::duration<double>(now - std::chrono::system_clock::from_time_t(t)).count();
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
}

}  // namespace noctaris
