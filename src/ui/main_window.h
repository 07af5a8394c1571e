#pragma once

#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "check/check.h"
#include "common/prompter.h"
#include "harvest/sent_mail_watch.h"
#include "ui/background_work.h"
#include "ui/controls.h"
#include "ui/file_dialog.h"
#include "ui/mailbox_prompter.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;
class QTimer;

namespace noctaris::ui {

class JunkListModel;
class MailPreviewPane;
class PreviewSplit;
class SecondaryWindow;

// The main window "ノクタリス Ver1.30": the junk list with its count and the mailbox folder, one
// button for each operation, and the timer, which runs the automatic check every 500 ms for as long
// as the window is loaded, also while a secondary window is open.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  MainWindow(AppState& appState, CheckSession& session, Prompter& prompter,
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

  // For the tray icon: the check as its button runs it (nothing while a work runs), and the
  // "タイマー停止" box.
  void checkNow();
  bool checkPaused() const;
  void setCheckPaused(bool paused);

  // The work that runs off the window's thread, one at a time.
  BackgroundWork& work() { return *work_; }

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
  // The controls that the constructor's steps share besides the members.
  struct Controls {
    QLabel* junkListCaption = nullptr;
    QLabel* mailboxCaption = nullptr;
    QPushButton* harvestButton = nullptr;
    QPushButton* clearListButton = nullptr;
    QPushButton* checkButton = nullptr;
    QPushButton* addAddressButton = nullptr;
    QPushButton* deleteAddressButton = nullptr;
    QPushButton* exportButton = nullptr;
    QPushButton* settingsButton = nullptr;
  };
  // The constructor's steps: the controls in their designed places (the junk list with its
  // model and context menu among them), their edges' pins, the tab order, the connections.
  Controls addControls();
  void addJunkList();
  void layOut(const Controls& controls);
  void orderTabs(const Controls& controls);
  void connectControls(const Controls& controls);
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

  // A check of the mailbox on the work's thread, on a copy of the session that replaces the
  // window's once it ended; its messages are then shown with the session marked running (and, for
  // the timer's, its message open), and `after` runs. False when a work or a check runs.
  using SessionRun = std::function<std::optional<CheckResult>(AppState&, CheckSession&, Prompter&)>;
  using AfterRun = std::function<void(const std::optional<CheckResult>&)>;
  bool runOnSession(std::string_view status, SessionRun run, bool automatic, AfterRun after = {});
  // True when no work runs: the handlers that use the store or the list do nothing otherwise.
  bool idle() const;
  // While a work runs: the buttons that start work disabled, the busy pointer and its status
  // text, shown once it lasts longer than a moment.
  void showBusy(bool busy);
  void onWorkFinished();

  void onCheck();
  void onAddAddress();
  void onDeleteAddress();
  void onSettings();
  void onClearList();
  void onHarvest();
  void onExport();
  void onJunkListDoubleClick(const QModelIndex& index);
  // Returns the selected mails (the current row's when none is selected): one mail as a double
  // click returns it, several in one step after one question naming how many.
  void onRestoreSelected();
  // 元に戻す: brings back the list that the clear emptied while it stays empty, else returns every
  // mail the last check moved, registering nobody.
  void onUndo();
  void onCheckTimer();
  // The preview pane opened or closed: the window grows for it where the list has no room.
  void onPreviewOpened(bool open);

  AppState& appState_;
  CheckSession& session_;
  MailboxPrompter prompter_;
  std::filesystem::path storePath_;
  SaveFileChooser chooseCsvFile_;
  bool loaded_ = false;

  JunkListModel* model_ = nullptr;
  QTableView* junkView_ = nullptr;
  PreviewSplit* previewSplit_ = nullptr;
  QWidget* previewButton_ = nullptr;
  int grownForPreview_ = 0;  // pixels the window grew when the pane opened
  // The list as the clear found it, for its undo.
  struct ClearedList {
    std::vector<JunkMail> rows;
    std::size_t listedCount = 0;
    bool trial = false;
  };
  std::optional<ClearedList> cleared_;
  QLabel* mailboxLabel_ = nullptr;
  QLabel* lastCountLabel_ = nullptr;
  QLabel* countLabel_ = nullptr;
  QCheckBox* pauseBox_ = nullptr;
  QLabel* busyLabel_ = nullptr;
  QTimer* busyShown_ = nullptr;
  std::vector<QWidget*> workButtons_;
  QPointer<QWidget> focusBeforeBusy_;
  BackgroundWork* work_ = nullptr;
  // Asked while a work ran: carried out once it has ended.
  bool closeAfterWork_ = false;
  bool reloadAfterWork_ = false;
  QTimer* checkTimer_ = nullptr;
  EdgeLayout layout_{6735, 4335};
  QPointer<SecondaryWindow> secondary_;
  QPointer<QWidget> focusBeforeSecondary_;
  // After each automatic check: the recipients of mail sent since the one before.
  SentMailWatch sentMailWatch_;
};

}  // namespace noctaris::ui
