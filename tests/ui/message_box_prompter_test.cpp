#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "ui/application.h"
#include "ui/message_box_prompter.h"

namespace noctaris {
namespace {

// What a box showed while it was open.
struct SeenBox {
  QWidget* parent = nullptr;
  bool modal = false;
  QPoint centre;
  QString text;
  QString details;
};

class MessageBoxPrompterTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { ui::setUpApplication(*qApp); }

  // The box is centred over the window that asks and modal to it, also when another window is
  // the active one as it opens.
  void boxBelongsToTheAskingWindow_data() {
    QTest::addColumn<bool>("askerActive");
    QTest::newRow("asking window active") << true;
    QTest::newRow("another window active") << false;
  }
  void boxBelongsToTheAskingWindow() {
    QFETCH(bool, askerActive);
    QWidget asker;
    asker.setGeometry(500, 300, 400, 300);
    asker.show();
    QWidget other;
    other.setGeometry(0, 0, 200, 100);
    other.show();
    QWidget& active = askerActive ? asker : other;
    active.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&active));

    ui::MessageBoxPrompter prompter;
    prompter.setAskingWindow([&] { return &asker; });
    for (const bool question : {false, true}) {
      answer(QMessageBox::Yes);
      if (question) {
        QVERIFY(prompter.askYesNo("よろしいですか？"));
      } else {
        prompter.inform("エクスポートしました。");
      }
      QCOMPARE(box_.parent, &asker);
      QVERIFY(box_.modal);
      QVERIFY((box_.centre - asker.geometry().center()).manhattanLength() < 40);
    }
  }

  // A failure's cause goes into the box's details, under the message as it stands; a failure
  // without a cause shows no details.
  void failureShowsItsCauseInTheDetails() {
    ui::MessageBoxPrompter prompter;
    answer(QMessageBox::Ok);
    prompter.informFailure("チェックに失敗しました。", "no such table: メール");
    QCOMPARE(box_.text, QStringLiteral("チェックに失敗しました。"));
    QCOMPARE(box_.details, QStringLiteral("no such table: メール"));
    answer(QMessageBox::Ok);
    prompter.informFailure("チェックに失敗しました。", "");
    QCOMPARE(box_.details, QString());
  }

 private:
  // Answers the next box once it is open, noting what it showed.
  void answer(QMessageBox::StandardButton button) {
    box_ = {};
    QTimer::singleShot(0, this, [this, button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      box_ = {box->parentWidget(), box->isModal(), box->geometry().center(), box->text(),
              box->detailedText()};
      QAbstractButton* chosen = box->button(button) ? box->button(button) : box->buttons().first();
      chosen->click();
    });
  }

  SeenBox box_;
};

}  // namespace
}  // namespace noctaris

QTEST_MAIN(noctaris::MessageBoxPrompterTest)
#include "message_box_prompter_test.moc"
