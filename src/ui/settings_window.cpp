#include "ui/settings_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QStorageInfo>
#include <algorithm>
#include <exception>

#include "app/app_state.h"
#include "common/messages.h"
#include "mailbox/mailbox.h"
#include "store/schema.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/dir_list_box.h"
#include "ui/object_names.h"

namespace noctaris::ui {

namespace {

constexpr int kMaxMinutes = 30;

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
    : SecondaryWindow(names::settingsWindow, msg::kSettingsTitle, 3135, 4830),
      db_(db),
      prompter_(prompter) {
  newLabel(this, names::mailboxChoiceCaption, msg::kMailboxChoice, {120, 60, 2295, 255});
  driveBox_ = new QComboBox(this);
  place(driveBox_, names::driveBox, {120, 360, 2895, 300});
  folderList_ = new DirListBox(this);
  place(folderList_, names::folderList, {120, 720, 2895, 2820});
  newLabel(this, names::timerCaption, msg::kTimerChoice, {120, 3720, 1335, 255});
  timerBox_ = new QComboBox(this);
  place(timerBox_, names::timerBox, {120, 4020, 855, 345});
  timerBox_->setFont(pGothic(11.25));
  newLabel(this, names::minutesCaption, msg::kMinutes, {1020, 4050, 255, 255});
  auto* okButton = newButton(this, names::okButton, msg::kOkButton, {2280, 3960, 735, 375});
  verdictBox_ = new QCheckBox(qText(msg::kProviderVerdictBox), this);
  place(verdictBox_, names::verdictBox, {120, 4470, 2895, 255});

  setTabOrder(folderList_, okButton);
  setTabOrder(okButton, driveBox_);
  setTabOrder(driveBox_, timerBox_);
  setTabOrder(timerBox_, verdictBox_);
  folderList_->setFocus();

  // Where the lists stand before the stored settings move them.
  folderList_->setPath(QDir::homePath());
  fillDrives(driveBox_, folderList_->path());
  load();
  connect(driveBox_, &QComboBox::currentIndexChanged, this, &SettingsWindow::onDriveChange);
  connect(okButton, &QPushButton::clicked, this, &SettingsWindow::onOk);
}

// Every step that fails is passed over: a folder that is missing leaves the folder list where it
// is.
void SettingsWindow::load() {
  timerBox_->addItem(qText(msg::kNoTimer));
  for (int minutes = 1; minutes <= kMaxMinutes; ++minutes) {
    timerBox_->addItem(QString::number(minutes));
  }
  try {
    const std::optional<std::string> folder = readSetting(db_, schema::kFolderKey);
    if (folder && isMailboxFolder(*folder)) folderList_->setPath(qText(*folder));
  } catch (const std::exception&) {
  }
  try {
    timerBox_->setCurrentIndex(timerChoiceIndex(db_).value_or(-1));
  } catch (const std::exception&) {
    timerBox_->setCurrentIndex(0);
  }
  try {
    verdictBox_->setChecked(providerVerdictFrom(db_));
  } catch (const std::exception&) {
    verdictBox_->setChecked(true);
  }
}

void SettingsWindow::onDriveChange() {
  folderList_->setPath(driveBox_->currentData().toString());
}

void SettingsWindow::onOk() {
  bool stored = false;
  showingFailures(prompter_, [&] {
    saveWindowSettings(db_, utf8(folderList_->path()), utf8(timerBox_->currentText()),
                       verdictBox_->isChecked());
    stored = true;
  });
  if (!stored) return;
  close();
  emit saved();
}

}  // namespace noctaris::ui
