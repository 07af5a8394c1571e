#pragma once

#include <functional>

#include "common/prompter.h"

class QWidget;

namespace noctaris::ui {

// The system's message boxes: title "メッセージ", no icon, the text as it stands (line feeds start
// new lines), one OK button or Yes and No with Yes the default (No for clearing the junk list and
// deleting every address). A text of more lines than half the screen holds shows its first lines
// and the whole in the details. Each box is centred over the window that asks and modal to it,
// whether or not that window is active as the box opens.
class MessageBoxPrompter : public Prompter {
 public:
  // The window that asks, at the moment a box opens; none centres the box on the screen.
  using AskingWindow = std::function<QWidget*()>;

  void setAskingWindow(AskingWindow askingWindow) { askingWindow_ = std::move(askingWindow); }

  void inform(std::string_view text) override;
  // The cause goes into the box's details, which the user opens with a button of the box.
  void informFailure(std::string_view text, std::string_view cause) override;
  bool askYesNo(std::string_view text) override;

 private:
  int show(std::string_view text, int buttons, int defaultButton, std::string_view details = {});

  AskingWindow askingWindow_;
};

}  // namespace noctaris::ui
