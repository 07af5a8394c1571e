#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "app/app_state.h"
#include "store/schema.h"
#include "store/store.h"

namespace noctaris {

inline constexpr std::int16_t kDefaultColumn0Width = schema::kDefaultColumnWidth;

// What the main window applies after start-up.
struct WindowSetup {
  std::int32_t top = 0;                              // twips
  std::int32_t left = 0;                             // twips
  std::int16_t column0Width = kDefaultColumn0Width;  // twips
};

// Start-up: opens the store at storePath as db (keeping db when it is that store already), reads
// the settings into appState, empties the harvest's work list and starts the automatic check's
// timer at dayClock (seconds since midnight, with a fraction).
WindowSetup startup(AppState& appState, const std::filesystem::path& storePath, double dayClock,
                    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// Shut-down: stores the window's edges (one below 0 as 0) and the first column's width.
void shutdown(Store& db, double left, double top, double column0Width);

}  // namespace noctaris
