#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include "ui/application.h"
#include "ui/desktop_notices.h"
#include "ui/tray_icon.h"
#include "ui_test_support.h"

namespace noctaris {
namespace {

using test::control;
using test::TestMail;

// Notices as they would have been shown; a test clicks them.
class RecordingNotices : public ui::DesktopNotices {
 public:
  void showNotice(const QString& title, const QString& text) override {
    shown << title + "\n" + text;
  }
  QStringList shown;
};

const std::vector<TestMail>& kMails = test::kSampleMails;

class TrayIconTest : public test::WindowTest {
  Q_OBJECT

  void prepare() override {
    f->writeMailbox(kMails);
    f->registerAddress("taro@example.jp");
    notices.shown.clear();
  }
  void finish() override { tray.reset(); }

 private slots:
  void menu() {
    start();
    QStringList captions;
    for (QAction* action : tray->menu().actions()) {
      captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    QCOMPARE(captions,
             QStringList({"ウィンドウを表示", "迷惑メールチェック", "タイマー停止", "-", "終了"}));
    QVERIFY(action(names::pauseAction)->isCheckable());
    QCOMPARE(tray->icon().contextMenu(), &tray->menu());
    QVERIFY(!tray->icon().icon().isNull());
  }

  // The tooltip follows the list's count and the automatic check's state.
  void toolTip_data() {
    QTest::addColumn<QString>("timer");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QString>("shown");
    QTest::newRow("running") << "1" << false << "ノクタリス: 迷惑メールリスト 2件";
    QTest::newRow("paused") << "1" << true << "ノクタリス: 迷惑メールリスト 2件（タイマー停止中）";
    QTest::newRow("no interval") << "なし" << false
                                 << "ノクタリス: 迷惑メールリスト 2件（自動チェックなし）";
  }
  void toolTip() {
    QFETCH(QString, timer);
    QFETCH(bool, paused);
    QFETCH(QString, shown);
    f->setting("timer", timer.toStdString());
    start();
    QVERIFY(tray->icon().toolTip().contains(QStringLiteral(" 0件")));
    control<QCheckBox>(f->mainWindow.get(), names::pauseBox)->setChecked(paused);
    action(names::checkAction)->trigger();
    QVERIFY(test::workEnded(*f->mainWindow));
    QCOMPARE(tray->icon().toolTip(), shown);
  }

  // The menu's check is the button's: it lists the mails, and says nothing outside the window.
  void checkFromTheMenu() {
    start();
    action(names::checkAction)->trigger();
    QVERIFY(test::workEnded(*f->mainWindow));
    QCOMPARE(test::captionOf(control(f->mainWindow.get(), names::countLabel)),
             QStringLiteral("2件"));
    QCOMPARE(f->session.junkList.count(), std::size_t(2));
    QVERIFY(notices.shown.isEmpty());
  }

  // "タイマー停止" in the menu and the window's box are one state, whichever is changed.
  void pauseInStepWithTheBox() {
    start();
    auto* box = control<QCheckBox>(f->mainWindow.get(), names::pauseBox);
    QAction* pause = action(names::pauseAction);
    QVERIFY(!pause->isChecked());
    pause->trigger();
    QVERIFY(box->isChecked());
    box->click();
    QVERIFY(!pause->isChecked());
    box->click();
    QVERIFY(pause->isChecked());
    pause->trigger();
    QVERIFY(!box->isChecked());
  }

  // An automatic check that moves mail tells how many and from whom, once; one that moves
  // nothing, or one that the pause box stops, tells nothing.
  void noticeAfterAnAutomaticCheck_data() {
    QTest::addColumn<bool>("paused");
    QTest::newRow("running") << false;
    QTest::newRow("paused") << true;
  }
  void noticeAfterAnAutomaticCheck() {
    QFETCH(bool, paused);
    f->setting("timer", "1");
    start();
    control<QCheckBox>(f->mainWindow.get(), names::pauseBox)->setChecked(paused);
    // The window's slot runs before the spy's: a tick counted is a tick handled.
    QSignalSpy ticks(f->mainWindow->findChild<QTimer*>(names::checkTimer), &QTimer::timeout);
    f->appState.timer.startSecond -= 60;  // the first interval is over
    if (paused) {
      QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 2, 30000);
      QCOMPARE(f->session.junkList.count(), std::size_t(0));
      QVERIFY(notices.shown.isEmpty());
      return;
    }
    QTRY_COMPARE(notices.shown.size(), 1);
    QCOMPARE(
        notices.shown[0],
        QStringLiteral("2件のメールをごみ箱に移動しました\n差出人: 激安ショップ、（差出人なし）"));

    // The next interval's check finds nothing more to move.
    const int checks = f->appState.timer.ticksHandled;
    f->appState.timer.startSecond -= 60;
    QTRY_VERIFY(f->appState.timer.ticksHandled > checks);
    const int handled = static_cast<int>(ticks.count());
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() > handled, 30000);
    QCOMPARE(notices.shown.size(), 1);
  }

  // A click on the notice, the menu's first entry and a click on the icon bring the window to
  // the front, restored and active.
  void windowComesToTheFront_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("notice clicked") << "notice";
    QTest::newRow("menu") << "menu";
    QTest::newRow("icon clicked") << "icon";
  }
  void windowComesToTheFront() {
    QFETCH(QString, how);
    start();
    ui::MainWindow& mainWindow = *f->mainWindow;
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    mainWindow.showMinimized();
    if (how == "notice") {
      emit notices.noticeClicked();
    } else if (how == "menu") {
      action(names::showWindowAction)->trigger();
    } else {
      emit tray->icon().activated(QSystemTrayIcon::Trigger);
    }
    QTRY_VERIFY(mainWindow.isActiveWindow());
    QVERIFY(!mainWindow.isMinimized());
  }

  // "終了" closes the window as its close box does: the program ends with it. While a secondary
  // window is open it stays, and that window is shown.
  void quit() {
    start();
    QWidget* settings = f->open(names::settingsButton, names::settingsWindow);
    QVERIFY(settings);
    action(names::quitAction)->trigger();
    QVERIFY(f->mainWindow->isVisible());
    QTRY_VERIFY(settings->isActiveWindow());
    settings->close();

    action(names::quitAction)->trigger();
    QVERIFY(!f->mainWindow->isVisible());
    QVERIFY(!control<QTimer>(f->mainWindow.get(), names::checkTimer)->isActive());
  }

 private:
  void start() {
    f->startMainWindow();
    tray = std::make_unique<ui::TrayIcon>(*f->mainWindow, f->appState, f->session, &notices);
  }
  QAction* action(const char* name) { return control<QAction>(&tray->menu(), name); }

  RecordingNotices notices;
  std::unique_ptr<ui::TrayIcon> tray;
};

}  // namespace
}  // namespace noctaris

QTEST_MAIN(noctaris::TrayIconTest)
#include "tray_icon_test.moc"
