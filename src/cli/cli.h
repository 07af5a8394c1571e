#pragma once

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
};

// Exit statuses.
inline constexpr int kExitDone = 0;
inline constexpr int kExitRefused = 1;  // refused or failed with one of the system's messages
inline constexpr int kExitUsage = 2;    // usage error or unusable store
// watch: a setting that no restart mends (no mailbox, the timer off); its unit does not restart it
inline constexpr int kExitSetting = 3;
// Stopped by a signal (Ctrl+C, SIGTERM): 128 + the signal, 130 and 143.
inline constexpr int kExitSignalBase = 128;

// Runs noctaris-cli with the arguments after the program name.
int runCli(const std::vector<std::string>& args, CliIo& io);

}  // namespace noctaris
