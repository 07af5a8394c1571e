#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "app/check_timer.h"
#include "app/settings.h"
#include "store/store.h"

namespace noctaris {

// The state that the operations share, one object passed by reference. A work off the window's
// thread gets a copy of every member but db (ui::workState): a new member is copied there too.
struct AppState {
  std::unique_ptr<Store> db;
  std::string inboxFolder;
  std::string mailboxFolder;
  CheckTimer timer;  // the automatic check's schedule; its interval is a setting
  // The check moves the mails whose mail provider judged the sender forged (ForgedSender).
  bool providerVerdict = true;
  // How long a check or a restore waits for the mailbox lock while another run holds it, before
  // it says the mailbox is busy. The desktop program's window waits meanwhile: a few seconds.
  std::chrono::milliseconds lockWait{3000};
};

// Reads the mailbox folder (mailboxFolder, inboxFolder), the check interval (timer.interval) and
// whether the check follows the provider's verdict from db. A missing folder reads as
// msg::kMissingSetting, which the main window shows as it is.
void readSettings(AppState& appState);

// The settings window's save: the mailbox folder with the separator appended (a volume's root,
// which ends with one already, is stored with two) and the interval as the list shows it (see
// TimerSetting::choiceOf; empty when none was chosen), both or neither.
void saveWindowSettings(Store& db, std::string_view folder, std::string_view timer);

}  // namespace noctaris
