#pragma once

#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <filesystem>

#include "app/app_state.h"
#include "check/check.h"
#include "common/prompter.h"
#include "harvest/sent_mail_watch.h"
#include "ui/controls.h"
#include "ui/file_dialog.h"
#include "ui/mailbox_prompter.h"

class QCheckBox;
class QLabel;
class QTableView;
class QTimer;

namespace noctaris::ui {

class JunkListModel;
class SecondaryWindow;

// The main window "ノクタリス Ver1.30": the junk list with its count and the mailbox folder, one
// button for each operation, and the timer, which runs the automatic check every 500 ms for as long
// as the window is loaded, also while a secondary window is open.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  MainWindow(AppState& m, CheckSession& session, Prompter& prompter,
             std::filesystem::path storePath, SaveFileChooser chooseCsvFile = ui::chooseCsvFile);
  ~MainWindow() override;

  // Start-up: opens the store, places the window and sets up the list from the settings, and
  // starts the timer. Throws Error (naming the file and the reason) when the store cannot be
  // opened.
  void load();
  // Shut-down: stores the window's place and the first column's width; stops the timer.
  void unload();

  // The window that takes input: the open secondary window, else this one once shown; none
  // before the window is shown.
  QWidget* frontWindow();
  // Shows the window in front of the others (restored when minimized), and the secondary window
  // in front of it, as when another start of the program finds this one running.
  void bringToFront();

  // For the tray icon: the check as its button runs it, and the "タイマー停止" box.
  void checkNow();
  bool checkPaused() const;
  void setCheckPaused(bool paused);

 signals:
  // The junk list and its count were shown anew.
  void checkStateShown();
  void checkPausedChanged(bool paused);
  // An automatic check moved mails: they are the last `moved` rows of the junk list.
  void mailMovedAutomatically(std::size_t moved);

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Start-up without the list: opens the store, reads the settings, places the window on the
  // screens and starts the timer.
  void start();
  // After the settings were saved: stores the window's place and starts anew with the settings.
  // The junk list, its count and the "タイマー停止" box stay, unless the mailbox folder changed.
  void reload();
  // Takes the mailbox folder and the interval that another program (the command line) stored.
  void followStoredSettings();
  // Empties the list without asking, after the mailbox folder changed.
  void forgetListedMails();
  void showDesignedState();
  void showCheckState();
  void showMailboxFolder();
  // Shows a secondary window without blocking; this window takes no input until it unloads.
  void open(SecondaryWindow* window, bool disableFirst);

  void onCheck();
  void onAddAddress();
  void onDeleteAddress();
  void onSettings();
  void onClearList();
  void onHarvest();
  void onExport();
  void onJunkListDoubleClick(const QModelIndex& index);
  void onCheckTimer();

  AppState& m_;
  CheckSession& session_;
  MailboxPrompter prompter_;
  std::filesystem::path storePath_;
  SaveFileChooser chooseCsvFile_;
  bool loaded_ = false;

  JunkListModel* model_ = nullptr;
  QTableView* junkView_ = nullptr;
  QLabel* mailboxLabel_ = nullptr;
  QLabel* lastCountLabel_ = nullptr;
  QLabel* countLabel_ = nullptr;
  QCheckBox* pauseBox_ = nullptr;
  QTimer* checkTimer_ = nullptr;
  EdgeLayout layout_{6735, 4335};
  QPointer<SecondaryWindow> secondary_;
  QPointer<QWidget> focusBeforeSecondary_;
  // After each automatic check: the recipients of mail sent since the one before.
  SentMailWatch sentMailWatch_;
};

}  // namespace noctaris::ui
