#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check/automatic_check.h"
#include "check/check.h"
#include "common/messages.h"
#include "support/check_fixture.h"

namespace noctaris {
namespace {

// The automatic check: which timer ticks are due, and when a due tick checks.

namespace fs = std::filesystem;
using namespace test;

class CheckTimerTest : public CheckTest {
 protected:
  CheckTimerTest() {
    registerAddress("taro@example.jp");
    mailbox(crlf({entryLine("M0000001", "t")}), "", "Total=1\r\n", {{"M0000001", kTaro}});
    appState.timer.startSecond = 1000;
    appState.timer.interval = 60;
    session.beforeReplace = [this] { ++checks; };
  }

  // Ticks every 500 ms from `from` to `to` seconds after start-up; the seconds of the due ones.
  std::vector<double> dueTicks(double from, double to, std::function<bool(double)> paused) {
    std::vector<double> due;
    for (double t = from; t <= to; t += 0.5) {
      const int before = appState.timer.ticksHandled;
      onCheckTimerTick(appState, session, paused(t), appState.timer.startSecond + t, prompter);
      if (appState.timer.ticksHandled != before) due.push_back(t);
    }
    return due;
  }

  int checks = 0;
};

TEST_F(CheckTimerTest, DueTicksFollowTheInterval) {
  struct Case {
    const char* what;
    std::int32_t startSecond;
    double to;
    std::function<bool(double)> paused;
    std::vector<double> due;
  };
  auto never = [](double) { return false; };
  const std::vector<Case> cases = {
      // 60.5 s rounds to 60 (a half goes to the even second), which is not past one interval.
      {"interval of 60 s", 1000, 130, never, {1, 61, 121}},
      {"across midnight", 86380, 130, never, {1, 61, 121}},
      {"paused, then catching up",
       1000,
       250,
       [](double t) { return t < 200; },
       {200, 200.5, 201, 201.5, 241}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    appState.timer.startSecond = c.startSecond;
    appState.timer.ticksHandled = 0;
    session.countWritten = 1;  // the counter has not changed: no check runs
    EXPECT_EQ(dueTicks(0, c.to, c.paused), c.due);
    EXPECT_EQ(checks, 0);
  }
}

TEST_F(CheckTimerTest, DueTickChecksWhenTheCounterDiffersFromTheLastCount) {
  struct Case {
    const char* what;
    std::optional<std::string> ini;  // none: ENTRY.INI is missing
    std::optional<std::size_t> countWritten;
    bool checked;
  };
  const std::vector<Case> cases = {
      {"counter changed", "Total=3\r\n", 1, true},
      {"first tick after start-up", "Total=1\r\n", std::nullopt, true},
      {"counter unchanged", "[Inbox]\r\nTotal=1\r\n", 1, false},
      {"blank after the digits", "Total=1 \r\n", 1, true},
      {"last counter line counts", "Total=3\r\nTotal=1\r\n", 1, false},
      {"text before Total= shifts the value", "xTotal=1\r\n", 1, true},
      {"no counter line, before the first check", "[Inbox]\r\n", std::nullopt, false},
      {"no counter line", "[Inbox]\r\n", 1, true},
      {"missing counter file, before the first check", std::nullopt, std::nullopt, false},
      {"missing counter file", std::nullopt, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(inbox("ENTRY.INI"));
    if (c.ini) writeBytes(inbox("ENTRY.INI"), *c.ini);
    session.countWritten = c.countWritten;
    checks = 0;
    appState.timer.ticksHandled = 0;

    onCheckTimerTick(appState, session, false, appState.timer.startSecond + 1.0, prompter);

    EXPECT_EQ(checks, c.checked ? 1 : 0);
    EXPECT_EQ(appState.timer.ticksHandled, 1);
  }
}

// Lines that the mail client wrote late, through the ENTRY.LST it held open while a check
// replaced it, change no counter: the next due tick carries them all the same and checks them.
TEST_F(CheckTimerTest, DueTickCarriesLinesWrittenLateAndChecksThem) {
  // The first check moves a mail, and so replaces the ENTRY.LST that the client holds.
  const std::string moved = entryLine("M0000003", "moved");
  writeBytes(inbox("M0000003.ALM"), kSpam);
  writeBytes(inbox("ENTRY.LST"), crlf({entryLine("M0000001", "t"), moved}));
  const std::string late = entryLine("M0000002", "late");
  writeBytes(inbox("M0000002.ALM"), kSpam);
  const int held = ::open(inbox("ENTRY.LST").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(held, 0);
  onCheckTimerTick(appState, session, false, appState.timer.startSecond + 1.0,
                   prompter);  // the first tick checks
  ASSERT_EQ(checks, 1);
  EXPECT_EQ(::write(held, (late + "\r\n").data(), late.size() + 2),
            static_cast<ssize_t>(late.size() + 2));
  ::close(held);

  onCheckTimerTick(appState, session, false, appState.timer.startSecond + 61.0, prompter);

  EXPECT_EQ(checks, 2);
  EXPECT_EQ(files(), (std::vector<std::string>{crlf({entryLine("M0000001", "t")}),
                                               crlf({kMovedPrefix + moved, kMovedPrefix + late}),
                                               "Total=1\r\n"}));
  EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(CheckTimerTest, OffPausedOrBusyTicksChangeNothing) {
  struct Case {
    const char* what;
    std::int32_t interval;
    bool paused;
    bool running;
  };
  for (const Case& c : std::vector<Case>{{"timer off", 0, false, false},
                                         {"negative interval", -60, false, false},
                                         {"paused", 60, true, false},
                                         {"check still open", 60, false, true}}) {
    SCOPED_TRACE(c.what);
    appState.timer.interval = c.interval;
    session.running = c.running;
    onCheckTimerTick(appState, session, c.paused, appState.timer.startSecond + 500.0, prompter);
    EXPECT_EQ(appState.timer.ticksHandled, 0);
    EXPECT_EQ(checks, 0);
  }
}

// A lasting failure (the mailbox removed) while its message stays open for two and a half
// intervals: the ticks meanwhile bring no further box, and the next one comes on schedule.
TEST_F(CheckTimerTest, FailureMessageComesOnceWhileItIsOpen) {
  struct TicksWhileOpen : Prompter {
    void inform(std::string_view text) override {
      messages.emplace_back(text);
      // Only the first box stays open for the ticks; a later one is closed at once.
      if (auto ticks = std::exchange(whileOpen, nullptr)) ticks();
    }
    bool askYesNo(std::string_view) override { return false; }
    std::vector<std::string> messages;
    std::function<void()> whileOpen;
  } boxes;
  fs::remove_all(dir / "Mail");
  session.countWritten = 1;
  double t = 1;
  auto tick = [&] {
    onCheckTimerTick(appState, session, false, appState.timer.startSecond + t, boxes);
  };
  boxes.whileOpen = [&] {
    for (t = 1.5; t <= 151; t += 0.5) tick();
  };
  tick();
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(appState.timer.ticksHandled, 3);
  for (t = 151.5; t <= 180; t += 0.5) tick();
  EXPECT_EQ(boxes.messages.size(), 1u);
  t = 181;
  tick();
  EXPECT_EQ(boxes.messages, std::vector<std::string>(2, boxes.messages.front()));
  EXPECT_FALSE(appState.timer.messageOpen);
}

}  // namespace
}  // namespace noctaris
