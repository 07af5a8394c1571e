#pragma once

#include <exception>

// A stop that the user asked for (Ctrl+C, SIGTERM). The command line program records it from its
// signal handler; its long runs look at it at the points where they can end with the mailbox and
// the store whole, and end there by throwing Stopped.
namespace noctaris {

// Records a stop asked for by signal; safe to call from a signal handler.
void requestStop(int signal) noexcept;
// The signal that asked for a stop; 0 when none did.
int stopSignal() noexcept;
inline bool stopRequested() noexcept {
  return stopSignal() != 0;
}
// Forgets a stop asked for (tests that ask for one).
void clearStopRequest() noexcept;

// Ends a run at a safe point once a stop was asked for: what the run had begun in the store is
// rolled back, every file it replaced is whole.
class Stopped : public std::exception {
 public:
  const char* what() const noexcept override { return "stopped"; }
};

inline void stopIfRequested() {
  if (stopRequested()) throw Stopped();
}

}  // namespace noctaris
