#pragma once

#include <QObject>
#include <cstddef>

#include "app/app_state.h"
#include "check/check.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace noctaris::ui {

class DesktopNotices;
class MainWindow;

// The icon in the desktop's tray: its tooltip tells the junk list's count and whether the
// automatic check runs; its menu shows the window, runs the check, pauses the timer (the window's
// "タイマー停止" box, either way) and ends the program as closing the window does. An automatic
// check that moves mail says so in a desktop notice; a click on the notice shows the window.
// The window stays the program: closing it ends the program, tray icon and all.
class TrayIcon : public QObject {
  Q_OBJECT

 public:
  // notices: where the notices go; none: the desktop's notification server.
  TrayIcon(MainWindow& window, const AppState& appState, const CheckSession& session,
           DesktopNotices* notices = nullptr);
  ~TrayIcon() override;

  // Puts the icon into the tray (once the desktop has one).
  void show();

  QSystemTrayIcon& icon() { return *icon_; }
  QMenu& menu() { return *menu_; }

 private:
  void showState();
  void onQuit();

  MainWindow& window_;
  const AppState& appState_;
  const CheckSession& session_;
  QMenu* menu_;  // no parent: a menu is a window of its own
  QAction* pauseAction_;
  QSystemTrayIcon* icon_;
  DesktopNotices* notices_;
};

// The notice of an automatic check that moved mail, and the window shown by a click on it; with
// the tray icon or, where the desktop has no tray, alone.
void announceMovedMail(MainWindow& window, const CheckSession& session, DesktopNotices& notices);

}  // namespace noctaris::ui
