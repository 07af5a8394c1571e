#pragma once

#include <optional>
#include <string>

#include "common/prompter.h"
#include "store/store.h"
#include "ui/secondary_window.h"

class QCheckBox;
class QComboBox;

namespace noctaris::ui {

class FolderListBox;
class OwnAddressesPanel;

// "設定": the mailbox folder (the folder list, with the drive box choosing the volume), the
// interval of the automatic check (the timer box), whether the check follows the mail provider's
// verdict on forged senders (the verdict box), and the own addresses (OwnAddressesPanel).
// Saving stores them and announces it; the main window then takes them. A folder without an inbox
// is stored only after the user agreed.
class SettingsWindow : public SecondaryWindow {
  Q_OBJECT

 public:
  SettingsWindow(Store& db, Prompter& prompter);

 signals:
  void saved();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void load();
  void showStoredFolder(const std::string& folder);
  void onDriveChange();
  void onOk();

  Store& db_;
  Prompter& prompter_;
  QComboBox* driveBox_;
  FolderListBox* folderList_;
  QComboBox* timerBox_;
  QCheckBox* verdictBox_;
  OwnAddressesPanel* ownAddresses_;
  std::optional<std::string> missingFolder_;  // the stored folder, when it is not there
  QString standIn_;                           // the folder the list shows in its place
  bool missingNamed_ = false;
  QList<QPair<QWidget*, QRect>> belowList_;  // the controls below the folder list, as designed
};

}  // namespace noctaris::ui
