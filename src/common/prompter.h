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
  // True only for the answer Yes.
  virtual bool askYesNo(std::string_view text) = 0;
};

}  // namespace noctaris
