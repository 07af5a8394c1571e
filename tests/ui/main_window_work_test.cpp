#include <QAction>
#include <QBrush>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>

#include "app/app_state.h"
#include "common/messages.h"
#include "common/text.h"
#include "mailbox/cp932_text.h"
#include "store/schema.h"
#include "ui/application.h"
#include "ui/background_work.h"
#include "ui/junk_list_menu.h"
#include "ui/twips.h"
#include "ui_test_support.h"

namespace noctaris {
namespace {

using test::captionOf;
using test::control;
using test::entryLine;
using test::kSampleMails;
using test::readBytes;
using test::TestMail;
using test::writeBytes;

// Holds a work on its thread where a seam calls it, until the test lets it go (or a minute passed,
// so that a failing test ends).
class Hold {
 public:
  void operator()() {
    ++entered_;
    QDeadlineTimer deadline(60000);
    while (!released_ && !deadline.hasExpired()) QThread::yieldCurrentThread();
  }
  int entered() const { return entered_; }
  void release() { released_ = true; }

 private:
  std::atomic<int> entered_{0};
  std::atomic<bool> released_{false};
};

// The main window while a work runs off its thread: it keeps answering, shows that it is busy,
// starts no second work, and ends its work cleanly when it is stopped or closed.
class MainWindowWorkTest : public test::WindowTest {
  Q_OBJECT

  void prepare() override {
    f->writeMailbox(kSampleMails);
    f->registerAddress("taro@example.jp");
    hold = std::make_unique<Hold>();
  }
  void finish() override { hold->release(); }

 private slots:

  // A check held before it replaces the index files: the window's own timers keep running, it
  // says that it checks with its buttons disabled, and neither the button (through the tray),
  // nor the automatic check's timer starts a second check. Once the check ends, the list shows
  // its mails and the buttons take input again.
  void windowAnswersWhileTheCheckRuns() {
    f->setting(std::string(schema::kTimerKey), "1");
    f->session.beforeReplace = [this] { (*hold)(); };
    ui::MainWindow& mainWindow = f->startMainWindow();
    auto* checkButton = control<QPushButton>(&mainWindow, names::checkButton);
    QTest::mouseClick(checkButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(hold->entered(), 1, 60000);

    QTimer beat;
    int beats = 0;
    connect(&beat, &QTimer::timeout, [&] { ++beats; });
    beat.start(10);
    QSignalSpy ticks(control<QTimer>(&mainWindow, names::checkTimer), &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(beats >= 10 && ticks.count() >= 3, 60000);
    QTRY_VERIFY(!checkButton->isEnabled());
    auto* busy = control<QLabel>(&mainWindow, names::busyLabel);
    QVERIFY(busy->isVisible());
    QCOMPARE(busy->text(), QStringLiteral("チェック中…"));
    QVERIFY(!control(&mainWindow, names::settingsButton)->isEnabled());
    mainWindow.checkNow();
    QCOMPARE(hold->entered(), 1);
    QCOMPARE(captionOf(control(&mainWindow, names::countLabel)), QStringLiteral("0件"));

    hold->release();
    QVERIFY(test::workEnded(mainWindow));
    QCOMPARE(hold->entered(), 1);
    QCOMPARE(captionOf(control(&mainWindow, names::countLabel)), QStringLiteral("2件"));
    QCOMPARE(readBytes(f->inbox("ENTRY.LST")),
             Cp932Text::fromUtf8(entryLine(kSampleMails[0])).bytes() + "\r\n");
    QVERIFY(checkButton->isEnabled());
    QVERIFY(!busy->isVisible());
    QVERIFY(f->prompter.messages.empty());
  }

  // The restore asks on the window's thread, then returns the mail off it, the window answering
  // meanwhile; no check starts before it has ended.
  void restoreRunsOffTheWindowThread() {
    ui::MainWindow& mainWindow = f->startMainWindow();
    QTest::mouseClick(control<QPushButton>(&mainWindow, names::checkButton), Qt::LeftButton);
    QVERIFY(test::workEnded(mainWindow));
    f->session.beforeReplace = [this] { (*hold)(); };
    f->prompter.answers = {true};
    auto* view = control<QTableView>(&mainWindow, names::junkList);
    emit view->doubleClicked(view->model()->index(0, 0));
    QCOMPARE(f->prompter.questions.size(), std::size_t(1));
    QTRY_COMPARE_WITH_TIMEOUT(hold->entered(), 1, 60000);
    QTRY_COMPARE(captionOf(control(&mainWindow, names::busyLabel)),
                 QStringLiteral("メールを戻し中…"));
    mainWindow.checkNow();
    QCOMPARE(mainWindow.work().status(), std::string(msg::kRestoreRunning));
    hold->release();
    QVERIFY(test::workEnded(mainWindow));
    QVERIFY(f->session.junkList.row(0).restored);
    QCOMPARE(view->model()->index(0, 0).data(Qt::BackgroundRole).value<QBrush>().color(),
             QColor(0, 0, 255));
    QCOMPARE(f->registeredAddresses(),
             (std::vector<std::string>{"taro@example.jp", "sale@junk.example"}));
  }

  // The check off the window's thread follows the setting for the provider's verdict: a
  // registered sender's mail that the provider judged forged moves only while it is on.
  void checkFollowsTheProviderVerdictSetting_data() {
    QTest::addColumn<bool>("on");
    QTest::newRow("off") << false;
    QTest::newRow("on") << true;
  }
  void checkFollowsTheProviderVerdictSetting() {
    QFETCH(bool, on);
    std::vector<TestMail> mails = kSampleMails;
    mails[0].above = "Authentication-Results: mx.example; dmarc=fail header.from=example.jp\r\n";
    f->writeMailbox(mails);
    f->setting(std::string(schema::kProviderVerdictKey),
               std::string(on ? schema::kOn : schema::kOff));
    ui::MainWindow& mainWindow = f->startMainWindow();
    QTest::mouseClick(control<QPushButton>(&mainWindow, names::checkButton), Qt::LeftButton);
    QVERIFY(test::workEnded(mainWindow));
    std::vector<std::string> titles;
    for (const JunkMail& row : f->session.junkList.rows()) titles.push_back(row.title.utf8());
    std::vector<std::string> moved = {"特価セール", "無題"};
    if (on) moved.insert(moved.begin(), "会議のお知らせ");
    QCOMPARE(titles, moved);
  }

  // The import's progress window stops it: nothing of the file is registered (its one
  // transaction is rolled back), and a message says that it stopped.
  void cancelledImportRegistersNothing() {
    ui::MainWindow& mainWindow = f->startMainWindow();
    const std::filesystem::path file = f->dir / "list.csv";
    writeBytes(file, "a@example.jp\r\nb@example.jp\r\nc@example.jp\r\n");
    mainWindow.findChild<ui::JunkListMenu*>()->setImportFileChooser(
        [&](QWidget*) { return QString::fromStdString(file.string()); });
    // Held at the second record, once the first was registered in the transaction.
    std::atomic<int> questions{0};
    mainWindow.work().setStopQuestionSeam([&] {
      if (++questions == 2) (*hold)();
    });
    chooseImport(mainWindow);
    QTRY_COMPARE_WITH_TIMEOUT(hold->entered(), 1, 60000);
    auto* progress = control<QProgressDialog>(&mainWindow, names::importProgress);
    QTRY_VERIFY(progress->isVisible());
    QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
    QVERIFY(mainWindow.work().stopRequested());
    hold->release();
    QVERIFY(test::workEnded(mainWindow));
    QCOMPARE(f->registeredAddresses(), std::vector<std::string>{"taro@example.jp"});
    QCOMPARE(f->prompter.messages, std::vector<std::string>{std::string(msg::kStopped)});
    QVERIFY(!mainWindow.findChild<QProgressDialog*>());
  }

  // Closing the window (as the tray's 終了 does) while a check runs waits for the check: the
  // window goes once it has ended, with the mailbox and the window's settings written whole.
  void closingWaitsForTheWork() {
    f->session.beforeReplace = [this] { (*hold)(); };
    ui::MainWindow& mainWindow = f->startMainWindow();
    QTest::mouseClick(control<QPushButton>(&mainWindow, names::checkButton), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(hold->entered(), 1, 60000);
    mainWindow.move(40, 30);
    const QPoint place = mainWindow.pos();
    QVERIFY(!mainWindow.close());
    QVERIFY(mainWindow.isVisible());
    QCOMPARE(captionOf(control(&mainWindow, names::busyLabel)), QStringLiteral("終了しています…"));
    hold->release();
    QTRY_VERIFY_WITH_TIMEOUT(!mainWindow.isVisible(), 60000);
    QCOMPARE(readBytes(f->inbox("ENTRY.LST")),
             Cp932Text::fromUtf8(entryLine(kSampleMails[0])).bytes() + "\r\n");
    QCOMPARE(readSetting(*f->db, schema::kLeftKey),
             std::optional(shortestDecimal(ui::toTwips(place.x()))));
  }

 private:
  static void chooseImport(ui::MainWindow& mainWindow) {
    auto* menu = control<QMenu>(&mainWindow, names::junkListMenu);
    menu->popup(mainWindow.mapToGlobal(QPoint(20, 40)));
    QTRY_VERIFY(menu->isVisible());
    control<QAction>(menu, names::importAction)->trigger();
    menu->hide();
  }

  std::unique_ptr<Hold> hold;
};

}  // namespace
}  // namespace noctaris

QTEST_MAIN(noctaris::MainWindowWorkTest)
#include "main_window_work_test.moc"
