#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "app/settings.h"
#include "ui/application.h"
#include "ui/mail_preview.h"
#include "ui/trash_window.h"
#include "ui_test_support.h"

namespace noctaris {
namespace {

using test::control;

const QString kNoMail = QStringLiteral("（この行にはメールがありません）");

class MailPreviewTest : public test::WindowTest {
  Q_OBJECT

  void prepare() override { f->writeMailbox(test::kSampleMails); }

  // The main window after a check that listed the three mails (nobody is registered).
  ui::MainWindow& checkedMainWindow() {
    ui::MainWindow& mainWindow = f->startMainWindow();
    QTest::mouseClick(control(&mainWindow, names::checkButton), Qt::LeftButton);
    [&] { QVERIFY(test::workEnded(mainWindow)); }();
    return mainWindow;
  }
  static QString shown(QWidget* window) {
    return control<QPlainTextEdit>(window, names::previewText)->toPlainText();
  }

 private slots:
  // The pane below the list shows the current row's mail, decoded and read-only, and follows the
  // row wherever it goes: another mail, the empty last row, a list emptied by the clear.
  void paneFollowsTheCurrentRow() {
    f->prompter.answers = {true};  // the clear
    ui::MainWindow& mainWindow = checkedMainWindow();
    auto* view = control<QTableView>(&mainWindow, names::junkList);
    auto* pane = control(&mainWindow, names::previewPane);
    QVERIFY(pane->isHidden());
    view->setCurrentIndex(view->model()->index(1, 1));
    QTest::mouseClick(control(&mainWindow, names::previewButton), Qt::LeftButton);
    QVERIFY(!pane->isHidden());
    QVERIFY(control<QPlainTextEdit>(&mainWindow, names::previewText)->isReadOnly());
    QCOMPARE(shown(&mainWindow),
             QStringLiteral("日付: \n差出人: \"激安ショップ\" <sale@junk.example>\n"
                            "宛先: \n件名: 特価セール\n\nbody\n"));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Down);
    QVERIFY(shown(&mainWindow).contains(QStringLiteral("件名: 無題\n")));
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(shown(&mainWindow), kNoMail);
    QTest::keyClick(view, Qt::Key_Up);
    QVERIFY(shown(&mainWindow).contains(QStringLiteral("件名: 無題\n")));
    QTest::mouseClick(control(&mainWindow, names::clearListButton), Qt::LeftButton);
    QCOMPARE(shown(&mainWindow), kNoMail);
  }

  // Space on the list, the button and the list's menu entry open and close the one pane, and
  // each shows its state; a closed pane reads no mail.
  void spaceButtonAndMenuOpenThePane() {
    ui::MainWindow& mainWindow = checkedMainWindow();
    auto* view = control<QTableView>(&mainWindow, names::junkList);
    auto* pane = control(&mainWindow, names::previewPane);
    auto* button = control<QToolButton>(&mainWindow, names::previewButton);
    auto* action =
        control<QAction>(control(&mainWindow, names::junkListMenu), names::previewAction);
    view->setFocus();
    view->setCurrentIndex(view->model()->index(2, 0));
    QTest::keyClick(view, Qt::Key_Space);
    QVERIFY(!pane->isHidden() && button->isChecked() && action->isChecked());
    QVERIFY(shown(&mainWindow).contains(QStringLiteral("件名: 無題\n")));
    action->trigger();
    QVERIFY(pane->isHidden() && !button->isChecked() && !action->isChecked());
    view->setCurrentIndex(view->model()->index(1, 0));
    QVERIFY(shown(&mainWindow).contains(QStringLiteral("件名: 無題\n")));
    button->click();
    QVERIFY(!pane->isHidden() && action->isChecked());
    QVERIFY(shown(&mainWindow).contains(QStringLiteral("件名: 特価セール\n")));
  }

  // The handle the user drags sets the pane's height; the height and the open pane come back at
  // the next start. The window grows where the list would have no room beside the pane.
  void splitterIsRemembered() {
    ui::MainWindow& mainWindow = f->startMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    auto* splitter = control<QSplitter>(&mainWindow, names::junkListArea);
    auto* pane = control(&mainWindow, names::previewPane);
    const int designedHeight = mainWindow.height();
    control<QToolButton>(&mainWindow, names::previewButton)->click();
    QTRY_VERIFY(mainWindow.height() > designedHeight);
    QTRY_VERIFY(control(&mainWindow, names::junkList)->height() >= test::px(1500) - 2);
    QTRY_COMPARE(pane->height(), test::px(2400));

    QSplitterHandle* handle = splitter->handle(1);
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
      QMouseEvent event(type, at, handle->mapToGlobal(at), Qt::LeftButton, buttons, {});
      QApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, grip, Qt::LeftButton);
    send(QEvent::MouseMove, grip - QPoint(0, 30), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, grip - QPoint(0, 30), Qt::NoButton);
    const int dragged = pane->height();
    QVERIFY(dragged > test::px(2400) + 20);

    f->closeMainWindow();
    QVERIFY(settings::kPreviewOpen.read(*f->db));
    QCOMPARE(test::px(settings::kPreviewHeight.read(*f->db)), dragged);
    ui::MainWindow& again = f->startMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QVERIFY(!control(&again, names::previewPane)->isHidden());
    QTRY_COMPARE(control(&again, names::previewPane)->height(), dragged);
  }

  // The trash window has a pane of its own that follows its rows; a mail file gone since says so.
  void trashWindowPaneFollowsItsRows() {
    ui::MainWindow& mainWindow = checkedMainWindow();
    ui::TrashWindow trash(f->appState, f->session, f->prompter, mainWindow.work(),
                          ui::readTrashRows(f->appState));
    trash.show();
    auto* view = control<QTableView>(&trash, names::trashList);
    view->setFocus();
    view->setCurrentIndex(view->model()->index(1, 0));  // newest first: 00000002
    QTest::keyClick(view, Qt::Key_Space);
    QVERIFY(!control(&trash, names::previewPane)->isHidden());
    QVERIFY(control<QToolButton>(&trash, names::previewButton)->isChecked());
    QVERIFY(shown(&trash).startsWith(
        QStringLiteral("日付: \n差出人: \"激安ショップ\" <sale@junk.example>\n")));
    std::filesystem::remove(f->inbox("00000003.ALM"));
    QTest::keyClick(view, Qt::Key_Up);
    QVERIFY(shown(&trash).contains(QStringLiteral("00000003.ALM")));
  }
};

}  // namespace
}  // namespace noctaris

QTEST_MAIN(noctaris::MailPreviewTest)
#include "mail_preview_test.moc"
