/*
 * Keeps the signal that asked for a stop in one lock-free atomic int: requestStop sets it,
 * stopSignal reads it, clearStopRequest resets it, and 0 means none.
 */
#include "common/stop_request.h"

#include <atomic>

namespace noctaris {

namespace {

std::atomic<int> askedBy{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

}  // namespace

void requestStop(int signal) noexcept {
  askedBy.store(signal, std::memory_order_relaxed);
}

int stopSignal() noexcept {
  return askedBy.load(std::memory_order_relaxed);
}

void clearStopRequest() noexcept {
  askedBy.store(0, std::memory_order_relaxed);
}

}  // namespace noctaris
