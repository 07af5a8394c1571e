/*
 * Implements the command line's prompter: a question takes the --yes answer or is asked on stderr
 * only when input is a terminal, and finish prints the collected messages, to stdout on success
 * and to stderr otherwise, then empties them.
 */
#include "cli/cli_prompter.h"

#include <istream>
#include <ostream>

#include "common/messages.h"

namespace noctaris {

bool CliPrompter::askYesNo(std::string_view text) {
  if (presetAnswer_) return *presetAnswer_;
  if (!io_.inIsTerminal) return false;
  io_.err << terminalText(text, LineFeeds::Keep) << " [y/N] " << std::flush;
  std::string answer;
  // End of input counts as no.
  if (!std::getline(io_.in, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "はい";
}

int CliPrompter::finish(int status) {
  std::ostream& to = status == kExitDone ? io_.out : io_.err;
  for (const Message& message : messages_) {
    to << terminalText(message.text, LineFeeds::Keep) << '\n';
    // The cause is for whoever looks into the failure: always on stderr, one line.
    if (!message.cause.empty()) {
      // Flushing first keeps a message ahead of its cause when both streams reach the same screen.
      to << std::flush;
      io_.err << terminalText(msg::causeLine(message.cause)) << '\n';
    }
  }
  messages_.clear();
  return status;
}

}  // namespace noctaris
