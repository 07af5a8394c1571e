#pragma once

#include <optional>

#include "app/app_state.h"
#include "check/check.h"
#include "common/prompter.h"

// The automatic check: what a due tick of appState.timer (CheckTimer) does to the mailbox.
namespace noctaris {

// The automatic check, run on every timer tick. paused is the "タイマー停止" box; now is
// appState.timer.secondsSinceStartMidnight(...). A due tick (CheckTimer::tickDue, held up while
// session.running) checks when the counter file differs from the last count; else it carries the
// lines that the mail client wrote late into replaced index files (unless another run holds the
// mailbox lock), and checks when that changed ENTRY.LST. The result of the check when the tick
// ran one.
std::optional<CheckResult> onCheckTimerTick(AppState& appState, CheckSession& session, bool paused,
                                            double now, Prompter& prompter);

// The tick's second step, for a front end that asks appState.timer.tickDue itself and runs this
// off its own thread: the late lines carried, and the check when the counter file or ENTRY.LST
// says so; its result, none when it did not check. Its messages mark appState.timer.messageOpen
// while they are open.
std::optional<CheckResult> runDueCheck(AppState& appState, CheckSession& session,
                                       Prompter& prompter);

}  // namespace noctaris
