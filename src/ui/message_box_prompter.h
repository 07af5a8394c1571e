#pragma once

#include "common/prompter.h"

namespace noctaris::ui {

// The system's message boxes: title "メッセージ", no icon, the text as it stands (line feeds start
// new lines), one OK button or Yes and No with Yes the default. The box belongs to the window
// that is active when it opens.
class MessageBoxPrompter : public Prompter {
 public:
  void inform(std::string_view text) override;
  bool askYesNo(std::string_view text) override;
};

}  // namespace noctaris::ui
