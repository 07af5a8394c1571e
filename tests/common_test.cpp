#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/error.h"
#include "common/iconv_converter.h"
#include "common/read_ahead.h"

namespace noctaris {
namespace {

using Ahead = ReadAhead<std::string>;

std::size_t lengthOf(const std::string& item) {
  return item.size();
}

// Items come in order whatever order the threads finish them in.
TEST(ReadAhead, HandsOverEveryItemInOrder) {
  for (std::size_t threads : {1, 2, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Ahead ahead(1000,
                [](std::size_t i) {
                  if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
                  return std::to_string(i);
                },
                lengthOf, {threads, 16, 1 << 20});
    for (std::size_t i = 0; i < 1000; ++i) ASSERT_EQ(ahead.take(i), std::to_string(i));
  }
}

TEST(ReadAhead, FailureSurfacesAtItsOwnItem) {
  Ahead ahead(100,
              [](std::size_t i) -> std::string {
                if (i == 50) throw std::runtime_error("item 50");
                return std::to_string(i);
              },
              lengthOf, {2, 8, 1 << 20});
  for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(ahead.take(i), std::to_string(i));
  EXPECT_THROW(ahead.take(50), std::runtime_error);
  // Going away with items in flight waits for them and ends.
}

// Neither the number of items produced ahead nor their weight runs away from the taker: at most
// the window, and beyond the budget at most the items in progress.
TEST(ReadAhead, StaysWithinItsWindowAndBudget) {
  struct Case {
    std::size_t window;
    std::size_t budget;
    std::size_t itemSize;
    std::size_t mostAhead;  // items started beyond the one taken, at most
  } cases[] = {{8, 1 << 20, 1, 8}, {64, 10, 5, 10 / 5 + 2}};
  for (const Case& c : cases) {
    std::atomic<std::size_t> started{0};
    Ahead ahead(200,
                [&](std::size_t) {
                  ++started;
                  return std::string(c.itemSize, 'x');
                },
                lengthOf, {2, c.window, c.budget});
    for (std::size_t i = 0; i < 200; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      ASSERT_LE(started.load(), i + c.mostAhead) << "window " << c.window;
      ahead.take(i);
    }
  }
}

// A text whose conversion is many times the converter's buffer comes whole, a stateful set ends
// in its initial state, and a text that does not convert leaves nothing behind.
TEST(IconvConverterTest, ConvertsWholeTextsOrNothing) {
  IconvConverter toJis("ISO-2022-JP", "UTF-8");
  std::string out;
  std::string text;
  std::string jis;
  for (int i = 0; i < 500; ++i) {
    text += "あa";
    jis += "\x1b$B$\"\x1b(Ba";
  }
  ASSERT_TRUE(toJis.convert(text + "あ", out));
  EXPECT_EQ(out, jis + "\x1b$B$\"\x1b(B");

  IconvConverter fromUtf8("UTF-16LE", "UTF-8");
  EXPECT_FALSE(fromUtf8.convert(std::string(300, 'a') + "\xff", out));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(fromUtf8.convert("", out));
  EXPECT_EQ(out, "");

  EXPECT_FALSE(IconvConverter::tryOpen("UTF-8", "x-no-such-set").has_value());
  EXPECT_THROW(IconvConverter("UTF-8", "x-no-such-set"), Error);
}

}  // namespace
}  // namespace noctaris
