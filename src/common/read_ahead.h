#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace noctaris {

// Threads that read files while one thread decides: one per core, at least one and at most four
// (more only wait for the same disk).
inline std::size_t readingThreads() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}

// Produces items 0 to count - 1 on worker threads, ahead of the one thread that takes them, and
// hands them over strictly in order: the taker sees the same items, in the same order, as if it
// had produced each one itself when it took it. A failure of produce(i) is thrown by take(i),
// so it surfaces at the item where it happened; items after it may have been produced and are
// dropped. Items produced but not yet taken are bounded in number (window) and in weight (the
// sum of weight(item): at most half as much again as budget, besides the items in progress), so
// that a few very large items do not pile up.
//
// A worker takes a run of consecutive items (chunk) at a time and hands them over together, and
// a thread is woken only when it can go on: waking a thread costs more than producing a small
// item.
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
    std::size_t chunk = 64;          // items a worker takes on at a time
  };

  ReadAhead(std::size_t count, std::function<T(std::size_t)> produce,
            std::function<std::size_t(const T&)> weight, Limits limits)
      : count_(count),
        produce_(std::move(produce)),
        weight_(std::move(weight)),
        window_(std::max<std::size_t>(limits.window, 1)),
        budget_(limits.budget),
        chunk_(std::clamp<std::size_t>(limits.chunk, 1, window_)),
        slots_(window_) {
    const std::size_t threads = std::min(std::max<std::size_t>(limits.threads, 1), count);
    // A run ends early once its items weigh this much, so that the budget holds for all threads.
    runBudget_ = std::max<std::size_t>(budget_ / (2 * std::max<std::size_t>(threads, 1)), 1);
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
    if (handed_.empty()) fetch(index);
    Slot slot = std::move(handed_.front());
    handed_.pop_front();
    if (slot.failure) std::rethrow_exception(slot.failure);
    return std::move(*slot.item);
  }

 private:
  static constexpr std::size_t kNobody = static_cast<std::size_t>(-1);

  struct Slot {
    bool done = false;
    std::optional<T> item;
    std::exception_ptr failure;
    std::size_t weight = 0;
  };

  // Waits for item index and hands it over to the taker's side together with the items ready
  // right after it (up to half the budget), so that the lock is taken once for them all.
  void fetch(std::size_t index) {
    std::unique_lock lock(mutex_);
    consumed_ = index;
    if (!slots_[index % window_].done) {
      if (idle_ > 0) space_.notify_all();  // what was taken since the last fetch made room
      waitingFor_ = index;
      ready_.wait(lock, [&] { return slots_[index % window_].done; });
      waitingFor_ = kNobody;
    }
    std::size_t weight = 0;
    for (std::size_t i = index; i < count_ && slots_[i % window_].done && weight < budget_ / 2 + 1;
         ++i) {
      Slot& slot = slots_[i % window_];
      weight += slot.weight;
      inFlight_ -= slot.weight;
      handed_.push_back(std::move(slot));
      slot = Slot();
      taken_ = i + 1;
    }
    // Idle workers are woken once a whole run fits, or when the next item is still to come.
    const bool wake = idle_ > 0 && (consumed_ + window_ - next_ >= chunk_ ||
                                    (taken_ < count_ && !slots_[taken_ % window_].done));
    lock.unlock();
    if (wake) space_.notify_all();
  }

  // Whether an item may be started: within the budget, or the one the taker needs next.
  bool withinBudget(std::size_t index) const { return inFlight_ < budget_ || index == taken_; }

  void work() {
    std::vector<Slot> made;
    std::size_t next = 0;  // this worker's run of items still to produce: [next, end)
    std::size_t end = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      auto canGo = [&] {
        if (stopping_) return true;
        if (next < end) return withinBudget(next);
        return next_ >= count_ || (next_ < consumed_ + window_ && withinBudget(next_));
      };
      while (!canGo()) {
        ++idle_;
        space_.wait(lock);
        --idle_;
      }
      if (stopping_) return;
      if (next == end) {
        if (next_ >= count_) return;
        next = next_;
        end = std::min({count_, next_ + chunk_, consumed_ + window_});
        next_ = end;
      }
      const std::size_t first = next;
      lock.unlock();
      made.clear();
      std::size_t weight = 0;
      while (next < end && weight < runBudget_ && !stopping_) {
        Slot slot;
        slot.done = true;
        try {
          slot.item.emplace(produce_(next));
          slot.weight = weight_(*slot.item);
        } catch (...) {
          slot.item.reset();
          slot.failure = std::current_exception();
        }
        weight += slot.weight;
        made.push_back(std::move(slot));
        ++next;
      }
      lock.lock();
      bool wake = false;
      for (std::size_t k = 0; k < made.size(); ++k) {
        inFlight_ += made[k].weight;
        slots_[(first + k) % window_] = std::move(made[k]);
        wake = wake || first + k == waitingFor_;
      }
      if (wake) ready_.notify_one();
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
  const std::size_t window_;
  const std::size_t budget_;
  const std::size_t chunk_;
  std::size_t runBudget_ = 1;

  std::mutex mutex_;
  std::condition_variable ready_;  // the item the taker waits for was produced
  std::condition_variable space_;  // an item was taken, or stop
  std::vector<Slot> slots_;
  std::size_t next_ = 0;              // the first item no worker has taken on
  std::size_t taken_ = 0;             // items handed to the taker's side so far
  std::size_t consumed_ = 0;          // items the taker had taken at its last fetch
  std::size_t inFlight_ = 0;          // summed weight of the items produced and not taken
  std::size_t waitingFor_ = kNobody;  // the item the taker waits for
  std::size_t idle_ = 0;              // workers waiting for space
  std::atomic<bool> stopping_ = false;
  std::vector<std::thread> workers_;
  std::deque<Slot> handed_;  // items taken from the slots, not yet from take(): the taker's own
};

}  // namespace noctaris
