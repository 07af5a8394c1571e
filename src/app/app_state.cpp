/*
 * Loads the shared state's mailbox folders, check interval and provider-verdict choice from the
 * store, and saves the settings window's folder and interval inside one transaction, so that both
 * are stored or neither is.
 */
#include "app/app_state.h"
#include "app/settings.h"

#include "mailbox/mailbox.h"

namespace noctaris {

void readSettings(AppState& appState) {
  appState.mailboxFolder = settings::kMailboxFolder.read(*appState.db);
  appState.inboxFolder = inboxPathOf(appState.mailboxFolder);
  appState.timer.interval = settings::kTimer.seconds(*appState.db);
  appState.providerVerdict = settings::kProviderVerdict.read(*appState.db);
}

void saveWindowSettings(Store& db, std::string_view folder, std::string_view timer) {
  Store::Transaction transaction(db);
  settings::kMailboxFolder.save(db, std::string(folder) + kSeparator);
  saveSetting(db, settings::kTimer.key, timer);
  transaction.commit();
}

}  // namespace noctaris
