/*
 * Edits the mailbox folder and the check interval in minutes. The constructor starts the folder
 * list at the home directory and fills the volume box from it. It then lets load() apply the
 * stored values before any handler is connected. Picking a volume moves the folder list to that
 * volume's root; OK stores both values, closes the window and emits saved.
 */
#include "ui/form2.h"

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QStorageInfo>
#include <algorithm>
#include <exception>

#include "app/module1.h"
#include "common/messages.h"
#include "mailbox/mailbox.h"
#include "store/schema.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/dir_list_box.h"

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

Form2::Form2(Store& db, Prompter& prompter)
    : SecondaryWindow("Form2", msg::kSettingsTitle, 3135, 4470), db_(db), prompter_(prompter) {
  newLabel(this, "Label1(0)", msg::kMailboxChoice, {120, 60, 2295, 255});
  drive1_ = new QComboBox(this);
  place(drive1_, "Drive1", {120, 360, 2895, 300});
  dir1_ = new DirListBox(this);
  place(dir1_, "Dir1", {120, 720, 2895, 2820});
  newLabel(this, "Label1(1)", msg::kTimerChoice, {120, 3720, 1335, 255});
  combo1_ = new QComboBox(this);
  place(combo1_, "Combo1", {120, 4020, 855, 345});
  combo1_->setFont(pGothic(11.25));
  newLabel(this, "Label1(2)", msg::kMinutes, {1020, 4050, 255, 255});
  auto* command1 = newButton(this, "Command1", msg::kOkButton, {2280, 3960, 735, 375});

  setTabOrder(dir1_, command1);
  setTabOrder(command1, drive1_);
  setTabOrder(drive1_, combo1_);
  dir1_->setFocus();

  // Where the lists stand before the stored settings move them.
  dir1_->setPath(QDir::homePath());
  // The box is filled from the home path before load(), so the chosen volume follows the home
  // directory rather than a stored folder.
  fillDrives(drive1_, dir1_->path());
  load();
  // This is connected last so that the index set while filling the box does not move the folder
  // list.
  connect(drive1_, &QComboBox::currentIndexChanged, this, &Form2::drive1Change);
  connect(command1, &QPushButton::clicked, this, &Form2::command1Click);
}

// Every step that fails is passed over: a folder that is missing leaves Dir1 where it is.
void Form2::load() {
  combo1_->addItem(qText(msg::kNoTimer));
  // Index n holds n minutes and index 0 holds the no-timer text, so a stored index maps straight
  // to an entry.
  for (int minutes = 1; minutes <= kMaxMinutes; ++minutes) {
    combo1_->addItem(QString::number(minutes));
  }
  try {
    const std::optional<std::string> folder = readSetting(db_, schema::kFolderKey);
    if (folder && isMailboxFolder(*folder)) dir1_->setPath(qText(*folder));
  } catch (const std::exception&) {
  }
  try {
    // No stored index gives -1, which leaves no entry chosen and an empty currentText for saving.
    combo1_->setCurrentIndex(timerItem(db_).value_or(-1));
  } catch (const std::exception&) {
    combo1_->setCurrentIndex(0);
  }
}

void Form2::drive1Change() {
  dir1_->setPath(drive1_->currentData().toString());
}

void Form2::command1Click() {
  bool stored = false;
  showingFailures(prompter_, [&] {
    saveWindowSettings(db_, utf8(dir1_->path()), utf8(combo1_->currentText()));
    stored = true;
  });
  // stored turns true only once saveWindowSettings returns, so a failed save keeps the window open
  // and emits nothing.
  if (!stored) return;
  close();
  emit saved();
}

}  // namespace noctaris::ui
