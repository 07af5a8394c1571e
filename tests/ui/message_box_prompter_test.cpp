#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "common/messages.h"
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
  int defaultButton = QMessageBox::NoButton;
  QRect geometry;
  bool textFits = false;  // no word of the text is wider than the text's place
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

  // A question whose Yes throws away what cannot be had back defaults to No.
  void defaultAnswer_data() {
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("yesFirst");
    QTest::newRow("delete all") << ui::qText(msg::kDeleteAllQuestion) << false;
    QTest::newRow("clear the junk list") << ui::qText(msg::kClearQuestion) << false;
    QTest::newRow("return a mail") << "メールを戻しますか？" << true;
  }
  void defaultAnswer() {
    QFETCH(QString, question);
    QFETCH(bool, yesFirst);
    ui::MessageBoxPrompter prompter;
    answer(QMessageBox::No);
    QVERIFY(!prompter.askYesNo(question.toStdString()));
    QCOMPARE(box_.defaultButton, int(yesFirst ? QMessageBox::Yes : QMessageBox::No));
  }

  // A question with a title too long for one line wraps, so that the address after it is seen.
  void longTitleWraps() {
    const std::string question =
        "メールを戻しますか？\nタイトル: " + std::string(300, 'A') + "\n差出人: sale@junk.example";
    ui::MessageBoxPrompter prompter;
    answer(QMessageBox::No);
    prompter.askYesNo(question);
    QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(box_.geometry));
    QVERIFY(box_.textFits);
    QVERIFY(box_.text.endsWith(QStringLiteral("sale@junk.example")));
    QCOMPARE(QString(box_.text).remove(QChar(0x200B)), QString::fromStdString(question));
  }

  // A message of more lines than the screen holds shows its first lines in a box that fits, and
  // every line in the details, before the cause.
  void longMessageFitsTheScreen() {
    QStringList lines;
    for (int i = 1; i <= 150; ++i) lines << QStringLiteral("%1 行目: 読み取れない行です").arg(i);
    const QString text = lines.join('\n');
    ui::MessageBoxPrompter prompter;
    answer(QMessageBox::Ok);
    prompter.informFailure(text.toStdString(), "原因");
    QVERIFY(box_.text.startsWith(lines.first().left(20)));
    QVERIFY(box_.text.endsWith(ui::qText(msg::kMoreInDetails)));
    QCOMPARE(box_.details, text + "\n\n原因");
    QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(box_.geometry));
  }

 private:
  // Answers the next box once it is open, noting what it showed.
  void answer(QMessageBox::StandardButton button) {
    box_ = {};
    QTimer::singleShot(0, this, [this, button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      box_ = {box->parentWidget(),      box->isModal(),
              box->geometry().center(), box->text(),
              box->detailedText(),      int(box->standardButton(box->defaultButton())),
              box->frameGeometry()};
      if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        box_.textFits = label->minimumSizeHint().width() <= label->width();
      }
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
