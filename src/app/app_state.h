#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "store/schema.h"
#include "store/store.h"

namespace noctaris {

// The state that the operations share, one object passed by reference.
struct AppState {
  std::unique_ptr<Store> db;
  std::string inboxFolder;
  std::string mailboxFolder;
  std::int32_t startSecond = 0;   // day clock at start-up, whole seconds since midnight
  std::int32_t ticksHandled = 0;  // due timer ticks handled since start-up
  std::int32_t interval = 0;      // seconds between automatic checks; 0 means off
  // The check moves the mails whose mail provider judged the sender forged (ForgedSender).
  bool providerVerdict = true;
  // How long a check or a restore waits for the mailbox lock while another run holds it, before
  // it says the mailbox is busy. The desktop program's window waits meanwhile: a few seconds.
  std::chrono::milliseconds lockWait{3000};
  // Start-up on a clock that never jumps: the automatic check counts seconds since start-up's
  // midnight from it, so the schedule goes on across midnight.
  double startClock = 0;
  std::chrono::steady_clock::time_point startedAt{};
};

inline constexpr std::int16_t kDefaultColumn0Width = schema::kDefaultColumnWidth;

// What the main window applies after start-up.
struct WindowSetup {
  std::int32_t top = 0;                              // twips
  std::int32_t left = 0;                             // twips
  std::int16_t column0Width = kDefaultColumn0Width;  // twips
};

// Reads the mailbox folder (mailboxFolder, inboxFolder), the check interval and whether the check
// follows the provider's verdict from db. A missing folder reads as msg::kMissingSetting, which the
// main window shows as it is.
void readSettings(AppState& appState);

// The settings window's save: the mailbox folder with the separator appended (a volume's root,
// which ends with one already, is stored with two) and the interval as the list shows it (see
// TimerSetting::choiceOf; empty when none was chosen), both or neither.
void saveWindowSettings(Store& db, std::string_view folder, std::string_view timer);

// Starts the automatic check's clock: startSecond from the day clock, ticksHandled 0.
void startClock(AppState& appState, double dayClock, std::chrono::steady_clock::time_point now);

// Start-up: opens the store at storePath as db (keeping db when it is that store already), reads
// the settings into appState and empties the harvest's work list. dayClock is seconds since
// midnight, with a fraction.
WindowSetup startup(AppState& appState, const std::filesystem::path& storePath, double dayClock,
                    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// Shut-down: stores the window's edges (one below 0 as 0) and the first column's width.
void shutdown(Store& db, double left, double top, double column0Width);

// Seconds since the start-up's midnight: keeps growing past 86400 instead of going back to 0.
double secondsSinceStartMidnight(const AppState& appState,
                                 std::chrono::steady_clock::time_point now);

// The local day clock now: seconds since midnight, with a fraction.
double dayClockNow();

}  // namespace noctaris
