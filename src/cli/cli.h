#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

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

// A text as noctaris-cli prints it. The backslash and every control character (C0, DEL, C1) are
// written as C-style escapes: \\, \t, \r, \n, and \xHH for the others and for every byte that is
// not UTF-8 (a C1 character is two UTF-8 bytes: \xc2\x9b). Nothing from a mail can then steer
// the terminal, and each output line holds exactly its fields. A message keeps its line feeds
// as line breaks.
enum class LineFeeds { Escape, Keep };
std::string terminalText(std::string_view text, LineFeeds lineFeeds = LineFeeds::Escape);
void appendTerminalText(std::string& out, std::string_view text,
                        LineFeeds lineFeeds = LineFeeds::Escape);

// Runs noctaris-cli with the arguments after the program name.
int runCli(const std::vector<std::string>& args, CliIo& io);

}  // namespace noctaris
