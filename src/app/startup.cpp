#include "app/startup.h"

#include <algorithm>
#include <string>

#include "app/settings.h"
#include "common/text.h"
#include "store/schema.h"

namespace noctaris {

WindowSetup startup(AppState& appState, const std::filesystem::path& storePath, double dayClock,
                    std::chrono::steady_clock::time_point now) {
  // The store is never open twice: a restart keeps the connection it has to the same file, and
  // closes one to another file before it opens the new one.
  if (!appState.db || appState.db->path() != storePath) {
    appState.db.reset();
    appState.db = Store::open(storePath);
  }
  Store& db = *appState.db;
  WindowSetup setup;
  setup.top = settings::kTop.read(db);
  setup.left = settings::kLeft.read(db);
  readSettings(appState);
  if (!readSetting(db, schema::kColumnWidthKey)) {
    db.execute(schema::kAddSetting,
               {schema::kColumnWidthKey, std::to_string(kDefaultColumn0Width)});
  }
  setup.column0Width = settings::kColumnWidth.read(db);
  db.execute(schema::kDeleteWorkList);
  appState.timer.start(dayClock, now);
  return setup;
}

void shutdown(Store& db, double left, double top, double column0Width) {
  // Only rows that exist are updated.
  static constexpr auto kUpdate = "UPDATE " + schema::kSettingsTable + " SET " +
                                  schema::kValueColumn + " = ? WHERE " + schema::kKeyColumn +
                                  " = ? ;";
  // An edge at the screen's origin is stored as well, so that a window moved there opens there;
  // one beyond it (a monitor to the left or above) is stored as 0, where the next start puts it.
  db.execute(kUpdate, {shortestDecimal(std::max(0.0, left)), schema::kLeftKey});
  db.execute(kUpdate, {shortestDecimal(std::max(0.0, top)), schema::kTopKey});
  auto width = toInt32(column0Width);
  db.execute(kUpdate,
             {std::to_string(width.value_or(kDefaultColumn0Width)), schema::kColumnWidthKey});
}

}  // namespace noctaris
