#pragma once

#include "app/app_state.h"
#include "common/error.h"
#include "common/prompter.h"

namespace noctaris::ui {

// The main window's prompter: passes every message on, but says that the mailbox folder is not
// there where the core says only that the mailbox is not set up, so that a user whose drive is
// not mounted is not sent to choose another folder.
class MailboxPrompter : public Prompter {
 public:
  MailboxPrompter(Prompter& prompter, const AppState& appState)
      : prompter_(prompter), appState_(appState) {}

  void inform(std::string_view text) override { prompter_.inform(text); }
  void informFailure(std::string_view text, std::string_view cause) override {
    prompter_.informFailure(text, cause);
  }
  void informError(const Error& error) override;
  bool askYesNo(std::string_view text) override { return prompter_.askYesNo(text); }

 private:
  Prompter& prompter_;
  const AppState& appState_;
};

}  // namespace noctaris::ui
