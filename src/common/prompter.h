#pragma once

#include <string_view>

namespace noctaris {

class Error;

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
  // A failure of the core whose kind a front end may word in its own way (a mailbox folder that
  // is not there); shown as informFailure of its text and cause unless the prompter says more.
  virtual void informError(const Error& error);
  // True only for the answer Yes.
  virtual bool askYesNo(std::string_view text) = 0;
};

}  // namespace noctaris
