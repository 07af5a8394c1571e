/*
 * Turns a folder given on the command line into an absolute, normalized path and opens the store
 * into AppState. openStore reads the settings first, so a mailbox folder given for this run
 * replaces the one that was read.
 */
#include "cli/store_opening.h"

#include <filesystem>
#include <ostream>

#include "app/store_path.h"
#include "cli/terminal_text.h"
#include "common/error.h"
#include "common/messages.h"
#include "mailbox/mailbox.h"

namespace noctaris {

std::string absoluteFolder(const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  // The Error keeps the system's message as its cause, which openStore prints on its own line.
  if (ec) throw Error(msg::cannotResolveFolder(folder), ErrorKind::Failure, ec.message());
  // Example: "mail/../box" run from /home/u becomes /home/u/box, then gets its separator from
  // withSeparator.
  return withSeparator(absolute.lexically_normal().string());
}

bool openStore(AppState& state, const std::optional<std::string>& storeFile, StoreAccess access,
               const std::optional<std::string>& mailboxFolder, std::ostream& err) {
  try {
    state.db =
        Store::open(resolveStorePath(storeFile ? std::optional<std::filesystem::path>(*storeFile)
                                               : std::nullopt),
                    access);
    readSettings(state);
    if (mailboxFolder) {
      state.mailboxFolder = absoluteFolder(*mailboxFolder);
      state.inboxFolder = inboxPathOf(state.mailboxFolder);
    }
  } catch (const Error& e) {
    // A message keeps its line feeds as line breaks; the cause below has them escaped.
    err << terminalText(e.text(), LineFeeds::Keep) << '\n';
    if (!e.cause().empty()) err << terminalText(msg::causeLine(e.cause())) << '\n';
    return false;
  }
  return true;
}

}  // namespace noctaris
