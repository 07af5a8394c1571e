#include "ui/settings_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStorageInfo>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <filesystem>

#include "app/app_state.h"
#include "app/settings.h"
#include "common/messages.h"
#include "mailbox/mailbox.h"
#include "store/schema.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/folder_list_box.h"
#include "ui/object_names.h"
#include "ui/own_addresses_panel.h"
#include "ui/twips.h"

namespace noctaris::ui {

namespace {

// twips: the folder, the timer and the provider's verdict; the own addresses below
constexpr int kFolderPartHeight = 4830;
constexpr int kHeight = kFolderPartHeight + OwnAddressesPanel::kHeight;
constexpr int kFolderListHeight = 2820;  // twips

// The mounted volumes by their root (drive letters on Windows), the one holding `folder` chosen.
void fillDrives(QComboBox* drives, const QString& folder) {
  QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
  std::sort(volumes.begin(), volumes.end(), [](const QStorageInfo& a, const QStorageInfo& b) {
    return a.rootPath() < b.rootPath();
  });
  const QString current = QStorageInfo(folder).rootPath();
  for (const QStorageInfo& volume : volumes) {
    if (!volume.isValid()) continue;
    const QString root = QDir::toNativeSeparators(volume.rootPath());
    const QString name = volume.name();
    drives->addItem(name.isEmpty() || name == volume.rootPath() ? root : root + " [" + name + "]",
                    volume.rootPath());
    if (volume.rootPath() == current) drives->setCurrentIndex(drives->count() - 1);
  }
}

}  // namespace

SettingsWindow::SettingsWindow(Store& db, Prompter& prompter)
    : SecondaryWindow(names::settingsWindow, msg::kSettingsTitle, 3135, kHeight),
      db_(db),
      prompter_(prompter) {
  QLabel* folderCaption =
      newLabel(this, names::mailboxChoiceCaption, msg::kMailboxChoice, {120, 60, 2295, 255});
  driveBox_ = new QComboBox(this);
  place(driveBox_, names::driveBox, {120, 360, 2895, 300});
  folderList_ = new FolderListBox(this);
  place(folderList_, names::folderList, {120, 720, 2895, kFolderListHeight});
  QLabel* timerCaption =
      newLabel(this, names::timerCaption, msg::kTimerChoice, {120, 3720, 1335, 255});
  timerBox_ = new QComboBox(this);
  place(timerBox_, names::timerBox, {120, 4020, 855, 345});
  timerBox_->setFont(pGothic(11.25));
  newLabel(this, names::minutesCaption, msg::kMinutes, {1020, 4050, 255, 255});
  auto* okButton = newButton(this, names::okButton, msg::kOkButton, {2280, 3960, 735, 375});
  verdictBox_ = new QCheckBox(qText(msg::kProviderVerdictBox), this);
  place(verdictBox_, names::providerVerdictBox, {120, 4470, 2895, 255});
  ownAddresses_ = new OwnAddressesPanel(
      this, db_, prompter_, [this] { return withSeparator(utf8(folderList_->path())); });
  place(ownAddresses_, names::ownAddressesPanel,
        {0, kFolderPartHeight, 3135, OwnAddressesPanel::kHeight});

  labelBuddies({{folderCaption, folderList_}, {timerCaption, timerBox_}});
  for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (control->y() > folderList_->geometry().bottom()) {
      belowList_.append({control, control->geometry()});
    }
  }
  driveBox_->setAccessibleName(qText(msg::kDriveName));

  setTabOrder(folderList_, okButton);
  setTabOrder(okButton, driveBox_);
  setTabOrder(driveBox_, timerBox_);
  setTabOrder(timerBox_, verdictBox_);
  setTabOrder(verdictBox_, ownAddresses_);
  folderList_->setFocus();

  // Where the lists stand before the stored settings move them.
  folderList_->setPath(QDir::homePath());
  fillDrives(driveBox_, folderList_->path());
  load();
  connect(driveBox_, &QComboBox::currentIndexChanged, this, &SettingsWindow::onDriveChange);
  connect(okButton, &QPushButton::clicked, this, &SettingsWindow::onOk);
}

// Every step that fails is passed over. A stored folder that is missing (a drive not mounted)
// leaves the folder list on the nearest folder above it that exists, and is named once the window
// shows; the list stays the stored folder's stand-in until the user opens another.
void SettingsWindow::load() {
  timerBox_->addItem(qText(msg::kNoTimer));
  for (int minutes = TimerSetting::kFirstMinutes; minutes <= TimerSetting::kLastMinutes;
       ++minutes) {
    timerBox_->addItem(QString::number(minutes));
  }
  try {
    if (const std::optional<std::string> folder = readSetting(db_, schema::kFolderKey)) {
      showStoredFolder(*folder);
    }
  } catch (const std::exception&) {
  }
  try {
    timerBox_->setCurrentIndex(settings::kTimer.choiceOf(db_).value_or(-1));
  } catch (const std::exception&) {
    timerBox_->setCurrentIndex(0);
  }
  try {
    verdictBox_->setChecked(settings::kProviderVerdict.read(db_));
  } catch (const std::exception&) {
    verdictBox_->setChecked(true);
  }
}

void SettingsWindow::showStoredFolder(const std::string& folder) {
  const std::filesystem::path stored(folder);
  if (!stored.is_absolute()) return;  // never chosen ("False")
  if (folderList_->setPath(qText(folder))) return;
  missingFolder_ = folder;
  for (std::filesystem::path above = stored.parent_path(); !above.empty();
       above = above.parent_path()) {
    if (folderList_->setPath(qText(above.string())) || above == above.root_path()) break;
  }
  standIn_ = folderList_->path();
}

void SettingsWindow::showEvent(QShowEvent* event) {
  SecondaryWindow::showEvent(event);
  if (!missingFolder_ || missingNamed_) return;
  missingNamed_ = true;
  // Once the window stands, so that the message goes over it.
  QTimer::singleShot(0, this,
                     [this] { prompter_.inform(msg::storedFolderMissing(*missingFolder_)); });
}

// On a screen too small for the window (a high scale), the window is made smaller than designed:
// the folder list gives up the height, the controls below it move up with the window's bottom.
void SettingsWindow::resizeEvent(QResizeEvent* event) {
  SecondaryWindow::resizeEvent(event);
  const int dy = std::min(0, height() - toPixels(kHeight));
  folderList_->resize(folderList_->width(), toPixels(kFolderListHeight) + dy);
  for (const auto& [control, designed] : belowList_)
    control->move(designed.topLeft() + QPoint(0, dy));
}

void SettingsWindow::onDriveChange() {
  folderList_->setPath(driveBox_->currentData().toString());
}

void SettingsWindow::onOk() {
  if (!ownAddresses_->acceptable()) return;
  const std::string timer = utf8(timerBox_->currentText());
  bool stored = false;
  if (missingFolder_ && folderList_->path() == standIn_) {
    // No other folder chosen: the stored one stays, to be found again once its drive is back.
    showingFailures(prompter_, [&] {
      saveSetting(db_, settings::kTimer.key, timer);
      settings::kProviderVerdict.save(db_, verdictBox_->isChecked());
      ownAddresses_->save();
      stored = true;
    });
  } else {
    const std::string folder = utf8(folderList_->path());
    const bool inbox = std::filesystem::is_directory(inboxPathOf(folder + kSeparator));
    if (!inbox && !prompter_.askYesNo(msg::noInboxQuestion(folder))) return;
    showingFailures(prompter_, [&] {
      saveWindowSettings(db_, folder, timer);
      settings::kProviderVerdict.save(db_, verdictBox_->isChecked());
      ownAddresses_->save();
      stored = true;
    });
  }
  if (!stored) return;
  close();
  emit saved();
}

}  // namespace noctaris::ui
