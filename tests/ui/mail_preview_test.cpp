#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "ui/application.h"
#include "ui/trash_window.h"
#include "ui_test_support.h"

namespace noctaris {
namespace {

using test::control;

class MailPreviewTest : public test::WindowTest {
  Q_OBJECT

  void prepare() override { f->writeMailbox(test::kSampleMails); }

 private slots:
  // Space on a listed mail shows its header decoded (the raw CP932 of the mail client too) and
  // its first lines, read-only; Escape closes the preview. The empty row below has no mail.
  void spaceShowsThePreviewOfAJunkListMail() {
    ui::MainWindow& mainWindow = f->startMainWindow();
    QTest::mouseClick(control(&mainWindow, names::checkButton), Qt::LeftButton);
    QVERIFY(test::workEnded(mainWindow));
    auto* view = control<QTableView>(&mainWindow, names::junkList);
    view->setCurrentIndex(view->model()->index(3, 0));
    QTest::keyClick(view, Qt::Key_Space);
    QVERIFY(!test::window(names::previewWindow));

    view->setCurrentIndex(view->model()->index(0, 0));
    QTest::keyClick(view, Qt::Key_Space);
    QPointer<QWidget> preview = test::window(names::previewWindow);
    QVERIFY(preview);
    QCOMPARE(preview->windowTitle(), QStringLiteral("メールのプレビュー"));
    auto* text = control<QPlainTextEdit>(preview, names::previewText);
    QVERIFY(text->isReadOnly());
    QCOMPARE(text->toPlainText(), QStringLiteral("日付: \n差出人: 山田 太郎 <taro@example.jp>\n"
                                                 "宛先: \n件名: 会議のお知らせ\n\nbody\n"));
    QTest::keyClick(text, Qt::Key_Escape);
    QTRY_VERIFY(!preview);
  }

  void spaceShowsThePreviewOfATrashWindowMail() {
    ui::MainWindow& mainWindow = f->startMainWindow();
    QTest::mouseClick(control(&mainWindow, names::checkButton), Qt::LeftButton);
    QVERIFY(test::workEnded(mainWindow));
    ui::TrashWindow trash(f->appState, f->session, f->prompter, mainWindow.work(),
                          ui::readTrashRows(f->appState));
    trash.show();
    auto* view = control<QTableView>(&trash, names::trashList);
    view->setCurrentIndex(view->model()->index(1, 0));  // newest first: 00000002
    QTest::keyClick(view, Qt::Key_Space);
    QWidget* preview = test::window(names::previewWindow);
    QVERIFY(preview);
    QVERIFY(control<QPlainTextEdit>(preview, names::previewText)
                ->toPlainText()
                .startsWith(QStringLiteral("日付: \n差出人: 激安ショップ <sale@junk.example>\n")));
    // A mail file gone since: the preview says so.
    std::filesystem::remove(f->inbox("00000003.ALM"));
    view->setCurrentIndex(view->model()->index(0, 0));
    QTest::keyClick(view, Qt::Key_Space);
    QVERIFY(control<QPlainTextEdit>(preview, names::previewText)
                ->toPlainText()
                .contains(QStringLiteral("00000003.ALM")));
  }

 private:
};

}  // namespace
}  // namespace noctaris

QTEST_MAIN(noctaris::MailPreviewTest)
#include "mail_preview_test.moc"
