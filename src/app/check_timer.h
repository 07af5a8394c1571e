#pragma once

#include <chrono>
#include <cstdint>

namespace noctaris {

// The automatic check's schedule, its one owner: the window's timer and `noctaris-cli watch` tick
// often, and a tick is due once for every interval that passed since start-up, on a clock that
// goes on across midnight.
struct CheckTimer {
  std::int32_t interval = 0;      // seconds between automatic checks; 0 means off
  std::int32_t startSecond = 0;   // day clock at start-up, whole seconds since midnight
  std::int32_t ticksHandled = 0;  // due ticks handled since start-up
  // Start-up on a clock that never jumps: the seconds since start-up's midnight count from it.
  double startClock = 0;
  std::chrono::steady_clock::time_point startedAt{};
  // A message of a check that a due tick started is open.
  bool messageOpen = false;

  // Starts the clock: startSecond from the day clock (seconds since midnight, with a fraction),
  // ticksHandled 0.
  void start(double dayClock, std::chrono::steady_clock::time_point now);

  // Seconds since the start-up's midnight: keeps growing past 86400 instead of going back to 0.
  double secondsSinceStartMidnight(std::chrono::steady_clock::time_point now) const;

  // Whether the tick at `now` (secondsSinceStartMidnight) starts a look at the mailbox: true when
  // the timer is on, not paused (the "タイマー停止" box), an interval more has passed and no
  // check holds it up (checkOpen: a check, a restore or a question of theirs is open). The tick is
  // counted then, before the check, and as done while the timer's own message is open, so that
  // the message of a lasting failure comes once, not again for every interval that passed while
  // it was open.
  bool tickDue(bool paused, double now, bool checkOpen);
};

// The local day clock now: seconds since midnight, with a fraction.
double dayClockNow();

}  // namespace noctaris
