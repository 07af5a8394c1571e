#include "cli/cli_prompter.h"

#include <istream>
#include <ostream>

namespace noctaris {

bool CliPrompter::askYesNo(std::string_view text) {
  if (presetAnswer_) return *presetAnswer_;
  if (!io_.inIsTerminal) return false;
  io_.err << terminalText(text, LineFeeds::Keep) << " [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(io_.in, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "はい";
}

int CliPrompter::finish(int status) {
  std::ostream& to = status == kExitDone ? io_.out : io_.err;
  for (const std::string& message : messages_) {
    to << terminalText(message, LineFeeds::Keep) << '\n';
  }
  messages_.clear();
  return status;
}

}  // namespace noctaris
