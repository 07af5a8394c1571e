/*
 * Puts the program into the desktop's tray. The constructor builds the menu and the icon, and
 * wires the menu's actions to MainWindow. It also wires the window's pause and state signals back
 * to the pause action and the tooltip. Moved-mail notices are hooked up through announceMovedMail.
 * showState rebuilds the tooltip from the session's listed count and the timer state, at
 * construction and whenever the window reports a change.
 */
#include "ui/tray_icon.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "check/moved_mail_notice.h"
#include "common/messages.h"
#include "ui/application.h"
#include "ui/desktop_notices.h"
#include "ui/main_window.h"
#include "ui/object_names.h"

namespace noctaris::ui {

namespace {

QAction* addAction(QMenu* menu, const char* name, std::string_view text) {
  QAction* action = menu->addAction(qText(text));
  action->setObjectName(QLatin1String(name));
  return action;
}

}  // namespace

TrayIcon::TrayIcon(MainWindow& window, const AppState& appState, const CheckSession& session,
                   DesktopNotices* notices)
    : window_(window), appState_(appState), session_(session), menu_(new QMenu) {
  menu_->setObjectName(QLatin1String(names::trayMenu));
  QAction* showAction = addAction(menu_, names::showWindowAction, msg::kShowWindow);
  QAction* checkAction = addAction(menu_, names::checkAction, msg::kCheckButton);
  pauseAction_ = addAction(menu_, names::pauseAction, msg::kTimerStop);
  pauseAction_->setCheckable(true);
  // Starts in the window's state, and checkPausedChanged keeps it in step. Setting an action to
  // the value it already has emits no toggled signal, so the two connections do not loop.
  pauseAction_->setChecked(window_.checkPaused());
  menu_->addSeparator();
  QAction* quitAction = addAction(menu_, names::quitAction, msg::kQuit);

  icon_ = new QSystemTrayIcon(QApplication::windowIcon(), this);
  icon_->setObjectName(QLatin1String(names::trayIcon));
  icon_->setContextMenu(menu_);
  // When no notices are given, a SystemNotices is made on the icon, owned by this object.
  notices_ = notices ? notices : new SystemNotices(icon_, this);

  connect(showAction, &QAction::triggered, &window_, &MainWindow::bringToFront);
  connect(checkAction, &QAction::triggered, &window_, &MainWindow::checkNow);
  connect(pauseAction_, &QAction::toggled, &window_, &MainWindow::setCheckPaused);
  connect(quitAction, &QAction::triggered, this, &TrayIcon::onQuit);
  connect(&window_, &MainWindow::checkPausedChanged, pauseAction_, &QAction::setChecked);
  connect(&window_, &MainWindow::checkPausedChanged, this, &TrayIcon::showState);
  connect(&window_, &MainWindow::checkStateShown, this, &TrayIcon::showState);
  announceMovedMail(window_, session_, *notices_);
  connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    // Only a plain click brings the window forward; the context menu comes from setContextMenu.
    if (why == QSystemTrayIcon::Trigger) window_.bringToFront();
  });
  showState();
}

TrayIcon::~TrayIcon() {
  delete menu_;
}

void TrayIcon::show() {
  icon_->show();
}

void TrayIcon::showState() {
  std::string_view timerState;
  // An interval of zero or less means the automatic check is off, and that takes precedence over
  // pausing. A running, unpaused timer leaves timerState empty.
  if (appState_.timer.interval <= 0) {
    timerState = msg::kAutomaticCheckOff;
  } else if (window_.checkPaused()) {
    timerState = msg::kTimerPaused;
  }
  icon_->setToolTip(qText(
      msg::trayToolTip(msg::listedCountText(session_.listedCount, session_.trial), timerState)));
}

void announceMovedMail(MainWindow& window, const CheckSession& session, DesktopNotices& notices) {
  QObject::connect(&window, &MainWindow::mailMovedAutomatically, &notices,
                   [&session, &notices](std::size_t moved) {
                     const MovedMailNotice notice = movedMailNotice(session.junkList, moved);
                     notices.showNotice(qText(notice.title), qText(notice.text));
                   });
  QObject::connect(&notices, &DesktopNotices::noticeClicked, &window, &MainWindow::bringToFront);
}

// Ends the program as the window's close box does; while a secondary window keeps the window
// open, that window is shown instead, so that nothing typed into it is lost unseen.
void TrayIcon::onQuit() {
  // close() returns false when the close is refused.
  if (!window_.close()) window_.bringToFront();
}

}  // namespace noctaris::ui
