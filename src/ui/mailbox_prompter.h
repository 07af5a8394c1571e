#pragma once

#include <string>

#include "app/app_state.h"
#include "common/prompter.h"

namespace noctaris::ui {

// The main window's prompter: passes every message on, but says that the mailbox folder is not
// there where the core says only that the mailbox is not set up, so that a user whose drive is
// not mounted is not sent to choose another folder.
class MailboxPrompter : public Prompter {
 public:
  MailboxPrompter(Prompter& prompter, const AppState& m) : prompter_(prompter), m_(m) {}

  void inform(std::string_view text) override;
  void informFailure(std::string_view text, std::string_view cause) override;
  bool askYesNo(std::string_view text) override { return prompter_.askYesNo(text); }

 private:
  std::string explained(std::string_view text) const;

  Prompter& prompter_;
  const AppState& m_;
};

}  // namespace noctaris::ui
