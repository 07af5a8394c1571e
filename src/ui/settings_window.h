#pragma once

#include "common/prompter.h"
#include "store/store.h"
#include "ui/secondary_window.h"

class QComboBox;

namespace noctaris::ui {

class DirListBox;
class OwnAddressesPanel;

// "設定": the mailbox folder (the folder list, with the drive box choosing the volume) and the
// interval of the automatic check (the timer box), and the own addresses (OwnAddressesPanel).
// Saving stores both and announces it; the main window then loads itself anew with them.
class SettingsWindow : public SecondaryWindow {
  Q_OBJECT

 public:
  SettingsWindow(Store& db, Prompter& prompter);

 signals:
  void saved();

 private:
  void load();
  void onDriveChange();
  void onOk();

  Store& db_;
  Prompter& prompter_;
  QComboBox* driveBox_;
  DirListBox* folderList_;
  QComboBox* timerBox_;
  OwnAddressesPanel* ownAddresses_;
};

}  // namespace noctaris::ui
