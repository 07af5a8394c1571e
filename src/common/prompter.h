#pragma once

#include <string_view>

namespace noctaris {

// How the core talks to the user: a message box with an OK button, or a Yes/No question whose
// first button (Yes) is the default. The desktop program shows message boxes, the command line
// uses the terminal, tests script the answers.
class Prompter {
 public:
  virtual ~Prompter() = default;
  virtual void inform(std::string_view text) = 0;
  // A failure: the message the user reads, and the cause beneath it (empty when there is none),
  // which the desktop program shows in the message box's details and the command line on a line
  // of its own. A prompter that has no place for the cause shows the message alone.
  virtual void informFailure(std::string_view text, std::string_view cause) {
    static_cast<void>(cause);
    inform(text);
  }
  // True only for the answer Yes.
  virtual bool askYesNo(std::string_view text) = 0;
};

}  // namespace noctaris
