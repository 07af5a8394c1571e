#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace noctaris {

// Produces items 0 to count - 1 on worker threads, ahead of the one thread that takes them, and
// hands them over strictly in order: the taker sees the same items, in the same order, as if it
// had produced each one itself when it took it. A failure of produce(i) is thrown by take(i),
// so it surfaces at the item where it happened; items after it may have been produced and are
// dropped. Items produced but not yet taken are bounded in number (window) and in weight (the
// sum of weight(item), which may exceed budget only by the items in progress), so that a few
// very large items do not pile up.
//
// produce runs on the worker threads, one item at a time per thread; it must not touch what the
// taker works on. Destroying the object stops the workers after the items they are producing.
template <typename T>
class ReadAhead {
 public:
  struct Limits {
    std::size_t threads = 1;
    std::size_t window = 256;        // items produced ahead at most
    std::size_t budget = 16u << 20;  // summed weight of the items produced ahead, at most
  };

  ReadAhead(std::size_t count, std::function<T(std::size_t)> produce,
            std::function<std::size_t(const T&)> weight, Limits limits)
      : count_(count),
        produce_(std::move(produce)),
        weight_(std::move(weight)),
        limits_(limits),
        slots_(std::max<std::size_t>(limits.window, 1)) {
    const std::size_t threads = std::min(std::max<std::size_t>(limits.threads, 1), count);
    workers_.reserve(threads);
    try {
      for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    } catch (...) {
      stop();
      throw;
    }
  }

  ~ReadAhead() { stop(); }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Item index; each index once, from 0 upwards. Waits until it is produced.
  T take(std::size_t index) {
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[index % slots_.size()];
    ready_.wait(lock, [&] { return slot.done; });
    std::optional<T> item = std::move(slot.item);
    std::exception_ptr failure = slot.failure;
    inFlight_ -= slot.weight;
    slot = Slot();
    taken_ = index + 1;
    lock.unlock();
    space_.notify_all();
    if (failure) std::rethrow_exception(failure);
    return std::move(*item);
  }

 private:
  struct Slot {
    bool done = false;
    std::optional<T> item;
    std::exception_ptr failure;
    std::size_t weight = 0;
  };

  // Whether a worker may start on item next_: within the window, and within the budget unless
  // nothing is ahead at all (the taker may be waiting for exactly that item).
  bool mayStart() const {
    return next_ < count_ && next_ < taken_ + slots_.size() &&
           (inFlight_ < limits_.budget || next_ == taken_);
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      space_.wait(lock, [&] { return stopping_ || mayStart() || next_ >= count_; });
      if (stopping_ || next_ >= count_) return;
      const std::size_t index = next_++;
      lock.unlock();
      Slot slot;
      slot.done = true;
      try {
        slot.item.emplace(produce_(index));
        slot.weight = weight_(*slot.item);
      } catch (...) {
        slot.item.reset();
        slot.failure = std::current_exception();
      }
      lock.lock();
      inFlight_ += slot.weight;
      slots_[index % slots_.size()] = std::move(slot);
      ready_.notify_all();
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    space_.notify_all();
    for (std::thread& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
  }

  const std::size_t count_;
  const std::function<T(std::size_t)> produce_;
  const std::function<std::size_t(const T&)> weight_;
  const Limits limits_;

  std::mutex mutex_;
  std::condition_variable ready_;  // an item was produced
  std::condition_variable space_;  // an item was taken, or stop
  std::vector<Slot> slots_;
  std::size_t next_ = 0;      // the next item to start
  std::size_t taken_ = 0;     // items taken so far
  std::size_t inFlight_ = 0;  // summed weight of the items produced and not taken
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace noctaris
