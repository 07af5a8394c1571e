#pragma once

#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <filesystem>

#include "app/app_state.h"
#include "check/check.h"
#include "common/prompter.h"
#include "harvest/sent_mail_watch.h"
#include "ui/file_dialog.h"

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

 private:
  // Unloads the window and loads it anew in its first state, after the settings were saved.
  void reload();
  void showDesignedState();
  void showCheckState();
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
  Prompter& prompter_;
  std::filesystem::path storePath_;
  SaveFileChooser chooseCsvFile_;
  bool loaded_ = false;

  JunkListModel* model_;
  QTableView* junkView_;
  QLabel* mailboxLabel_;
  QLabel* lastCountLabel_;
  QLabel* countLabel_;
  QCheckBox* pauseBox_;
  QTimer* checkTimer_;
  QPointer<SecondaryWindow> secondary_;
  QPointer<QWidget> focusBeforeSecondary_;
  // After each automatic check: the recipients of mail sent since the one before.
  SentMailWatch sentMailWatch_;
};

}  // namespace noctaris::ui
