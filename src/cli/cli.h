#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/terminal_text.h"

namespace noctaris {

// What a command line run reads and writes; the program passes the process's streams, tests
// their own.
struct CliIo {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool inIsTerminal = false;
  bool errIsTerminal = false;
  // Polled by `watch` between ticks; true ends it.
  std::function<bool()> stopRequested = [] { return false; };
};

// Exit statuses.
inline constexpr int kExitDone = 0;
inline constexpr int kExitRefused = 1;  // refused or failed with one of the system's messages
inline constexpr int kExitUsage = 2;    // usage error or unusable store

// Runs noctaris-cli with the arguments after the program name.
int runCli(const std::vector<std::string>& args, CliIo& io);

}  // namespace noctaris
