#pragma once

#include <QObject>
#include <QPoint>
#include <functional>

#include "app/app_state.h"
#include "check/check.h"
#include "common/prompter.h"
#include "ui/file_dialog.h"

class QMenu;
class QTableView;

namespace noctaris::ui {

class BackgroundWork;
class MailPreviewPane;
class SecondaryWindow;

// The junk list's context menu, opened by a right click, the Menu key or Shift+F10 on the list:
// "以前に移動したメール…" opens the list of the mails a check moved that stand in the trash index,
// "アドレス　インポート…" registers the addresses of a CSV file off the window's thread (a progress
// window offers to stop it, which registers nothing) and shows the import's summary, and
// "試しにチェック（移動しない）" lists what a check would move without moving anything, the count
// marked as a trial; "プレビューを表示" opens and closes the preview pane below the list.
class JunkListMenu : public QObject {
  Q_OBJECT

 public:
  // What the menu needs of the main window: opening a secondary window as it opens its others,
  // running the trial as it runs its checks, and its preview pane.
  struct MainWindowHooks {
    std::function<void(SecondaryWindow* window)> open;
    std::function<void()> trialCheck;
    MailPreviewPane* preview = nullptr;
    std::function<void()> restoreSelected;
    std::function<void()> undo;
  };

  JunkListMenu(QTableView* junkView, AppState& appState, CheckSession& session, Prompter& prompter,
               BackgroundWork& work, MainWindowHooks hooks);

  // The import's open dialog; tests put a chooser of their own in its place.
  void setImportFileChooser(OpenFileChooser chooser) { chooseImportFile_ = std::move(chooser); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Opens the menu at a point of the screen, unless it is open already (the Menu key may come
  // both as a key and as a request for the menu).
  void popUp(QPoint globalPos);
  // Below the list's current cell, or at the list's corner without one.
  QPoint keyboardPlace() const;

  void openTrashList();
  void importAddressList();
  void runTrialCheck();

  QTableView* junkView_;
  AppState& appState_;
  CheckSession& session_;
  Prompter& prompter_;
  BackgroundWork& work_;
  MainWindowHooks hooks_;
  OpenFileChooser chooseImportFile_ = chooseCsvFileToOpen;
  QMenu* menu_;
};

}  // namespace noctaris::ui
