#pragma once

#include "common/prompter.h"
#include "store/store.h"
#include "ui/secondary_window.h"

class QCheckBox;
class QComboBox;

namespace noctaris::ui {

class DirListBox;

// "設定": the mailbox folder (the folder list, with the drive box choosing the volume), the
// interval of the automatic check (the timer box) and whether the check follows the mail
// provider's verdict on forged senders (the verdict box). Saving stores them and announces it;
// the main window then loads itself anew with them.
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
  QCheckBox* verdictBox_;
};

}  // namespace noctaris::ui
