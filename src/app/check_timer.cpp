#include "app/check_timer.h"

#include <ctime>

#include "common/text.h"

namespace noctaris {

void CheckTimer::start(double dayClock, std::chrono::steady_clock::time_point now) {
  startClock = dayClock;
  startedAt = now;
  startSecond = toInt32(dayClock).value_or(0);
  ticksHandled = 0;
}

double CheckTimer::secondsSinceStartMidnight(std::chrono::steady_clock::time_point now) const {
  return startClock + std::chrono::duration<double>(now - startedAt).count();
}

bool CheckTimer::tickDue(bool paused, double now, bool checkOpen) {
  if (interval <= 0 || paused) return false;
  const double elapsed = roundHalfEven(now) - static_cast<double>(startSecond);
  if (!(elapsed / static_cast<double>(interval) > static_cast<double>(ticksHandled))) {
    return false;
  }
  // One check at a time: a due tick while another check or its message is open waits for a
  // later tick, unless the open message is this timer's own.
  if (checkOpen) {
    if (messageOpen) ++ticksHandled;
    return false;
  }
  // Counted before the check, so that the ticks during its message find this one done.
  ++ticksHandled;
  return true;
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
