/*
 * Replaces a missing-mailbox-folder error with a message naming the configured folder; others pass
 * on unchanged.
 */
#include "ui/mailbox_prompter.h"

#include "common/messages.h"

namespace noctaris::ui {

void MailboxPrompter::informError(const Error& error) {
  if (error.kind() == ErrorKind::MailboxFolderMissing) {
    prompter_.inform(msg::mailboxFolderMissing(appState_.mailboxFolder));
    return;
  }
  prompter_.informError(error);
}

}  // namespace noctaris::ui
