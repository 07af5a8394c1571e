#include "cli/store_opening.h"

#include <filesystem>
#include <ostream>

#include "app/store_path.h"
#include "cli/terminal_text.h"
#include "common/error.h"
#include "mailbox/mailbox.h"

namespace noctaris {

std::string absoluteFolder(const std::string& folder) {
  return withSeparator(std::filesystem::absolute(folder).lexically_normal().string());
}

bool openStore(AppState& state, const std::optional<std::string>& storeFile, StoreAccess access,
               const std::optional<std::string>& mailboxFolder, std::ostream& err) {
  try {
    state.db =
        Store::open(resolveStorePath(storeFile ? std::optional<std::filesystem::path>(*storeFile)
                                               : std::nullopt),
                    access);
    readSettings(state);
  } catch (const Error& e) {
    err << terminalText(e.what(), LineFeeds::Keep) << '\n';
    return false;
  }
  if (mailboxFolder) {
    state.mailboxFolder = absoluteFolder(*mailboxFolder);
    state.inboxFolder = inboxPathOf(state.mailboxFolder);
  }
  return true;
}

}  // namespace noctaris
