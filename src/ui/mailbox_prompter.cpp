#include "ui/mailbox_prompter.h"

#include <filesystem>
#include <system_error>

#include "common/messages.h"

namespace noctaris::ui {

void MailboxPrompter::inform(std::string_view text) {
  prompter_.inform(explained(text));
}

void MailboxPrompter::informFailure(std::string_view text, std::string_view cause) {
  prompter_.informFailure(explained(text), cause);
}

std::string MailboxPrompter::explained(std::string_view text) const {
  const bool notSet =
      text == msg::kMailboxNotSet || text == msg::restoreFailed(msg::kMailboxNotSet);
  if (!notSet) return std::string(text);
  // A folder that was never chosen reads as no absolute path: "not set up" is the right word.
  const std::filesystem::path folder(m_.mailboxFolder);
  std::error_code error;
  if (!folder.is_absolute() || std::filesystem::exists(folder, error) || error) {
    return std::string(text);
  }
  return msg::mailboxFolderMissing(m_.mailboxFolder);
}

}  // namespace noctaris::ui
