/*
 * Qt Test cases drive the address-deletion form Form3, opened through the main form's Command4
 * button, against a fresh fixture that holds three registered addresses. Each slot types into or
 * clicks the form's controls, then checks what the fixture's prompter recorded (messages,
 * questions) and which addresses stay registered. init builds the fixture before every test
 * function and cleanup drops it, so no registrations or open windows carry from one test to the
 * next. The _data functions feed geometry and deleteAll one row at a time.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "addresses/address_list.h"
#include "ui/application.h"
#include "ui_test_support.h"

namespace noctaris {
namespace {

using test::control;

class Form3Test : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { ui::setUpApplication(*qApp); }
  void init() {
    // Tests rely on exactly these three addresses, e.g. deleteAll expects 3 left after No and
    // patternIsFoundAndDeleted expects 3 after removing only the pattern.
    f = std::make_unique<test::UiFixture>();
    for (const char* address : {"taro@example.jp", "hanako@example.jp", "shop@store.example"}) {
      f->registerAddress(address);
    }
  }
  void cleanup() { f.reset(); }

  void geometry_data() {
    // Each row gives a control's name, caption and rectangle, with a font size for Label1 alone;
    // geometry() checks the opened form against them through verifyLayout.
    test::addLayoutColumns();
    using test::addLayoutRow;
    addLayoutRow("Form3", "メールアドレス削除", {0, 0, 3735, 1830});
    addLayoutRow("Text1", "", {120, 120, 2775, 270});
    addLayoutRow("Command1", "検 索", {2880, 60, 735, 375});
    addLayoutRow("Label1", "削除メールアドレス", {120, 600, 3495, 255}, 11.25);
    addLayoutRow("Combo1", "", {120, 840, 3495, 300});
    addLayoutRow("Command3", "全データ削除", {120, 1320, 1335, 375});
    addLayoutRow("Command2", "削 除", {2640, 1320, 975, 375});
  }
  void geometry() { test::verifyLayout(f->open("Command4", "Form3")); }

  void focusAndTabOrder() {
    QWidget* form3 = f->open("Command4", "Form3");
    QCOMPARE(form3->focusWidget()->objectName(), QStringLiteral("Text1"));
    // Command2 comes before Command3 in the tab order even though Command3 is listed first in the
    // layout rows.
    QCOMPARE(test::tabOrder(control(form3, "Text1")),
             QStringList({"Text1", "Command1", "Combo1", "Command2", "Command3"}));
    QVERIFY(control<QComboBox>(form3, "Combo1")->isEditable());
  }

  // Search fills Combo1 and shows the first address; delete removes the address shown there and
  // empties both boxes; every opening starts empty.
  void searchAndDelete() {
    QWidget* form3 = f->open("Command4", "Form3");
    auto* text1 = control<QLineEdit>(form3, "Text1");
    auto* combo1 = control<QComboBox>(form3, "Combo1");
    QTest::keyClicks(text1, "example.jp");
    QTest::mouseClick(control(form3, "Command1"), Qt::LeftButton);
    QCOMPARE(combo1->count(), 2);
    QCOMPARE(combo1->currentText(), QStringLiteral("taro@example.jp"));

    QTest::mouseClick(control(form3, "Command2"), Qt::LeftButton);
    QCOMPARE(f->prompter.messages, std::vector<std::string>{"taro@example.jp を削除しました。"});
    // A successful delete clears the search key as well as the combo.
    QCOMPARE(text1->text(), QString());
    QCOMPARE(combo1->count(), 0);
    QCOMPARE(combo1->currentText(), QString());
    QCOMPARE(f->registeredAddresses(),
             (std::vector<std::string>{"hanako@example.jp", "shop@store.example"}));

    // A typed address that is not registered changes nothing.
    QTest::keyClicks(combo1, "nobody@example.jp");
    QTest::mouseClick(control(form3, "Command2"), Qt::LeftButton);
    // The typed text stays in Combo1 after a refused delete.
    QCOMPARE(f->prompter.messages.back(), std::string("nobody@example.jp が登録されていません。"));
    QCOMPARE(combo1->currentText(), QStringLiteral("nobody@example.jp"));

    form3->close();
    // Closing Form3 gives input back to form1, which stays disabled while Form3 is open.
    QVERIFY(f->form1->isEnabled());
    QWidget* again = f->open("Command4", "Form3");
    QCOMPARE(control<QComboBox>(again, "Combo1")->currentText(), QString());
    QCOMPARE(control<QLineEdit>(again, "Text1")->text(), QString());
  }

  // Enter presses the focused button: 検 索 after the search key, then 削 除.
  void enterPressesTheFocusedButton() {
    QWidget* form3 = f->open("Command4", "Form3");
    QTest::keyClicks(control(form3, "Text1"), "taro@");
    // Each tab presses Tab on whatever has focus now: Text1 goes to Command1, then two more reach
    // Command2 through Combo1.
    auto tab = [&] { QTest::keyClick(form3->focusWidget(), Qt::Key_Tab); };
    tab();
    QTest::keyClick(form3->focusWidget(), Qt::Key_Return);
    QCOMPARE(control<QComboBox>(form3, "Combo1")->currentText(), QStringLiteral("taro@example.jp"));
    tab();
    tab();
    QCOMPARE(form3->focusWidget(), control(form3, "Command2"));
    // Keypad Enter must press the focused button just as Return did above.
    QTest::keyClick(form3->focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(f->prompter.messages, std::vector<std::string>{"taro@example.jp を削除しました。"});
  }

  // Patterns are found and deleted like addresses.
  void patternIsFoundAndDeleted() {
    // With the pattern added, "example.jp" finds three entries, the pattern at index 2; deleting
    // it leaves the three init addresses.
    registerEntry(*f->db, "*@example.jp", "");
    QWidget* form3 = f->open("Command4", "Form3");
    auto* combo1 = control<QComboBox>(form3, "Combo1");
    QTest::keyClicks(control(form3, "Text1"), "example.jp");
    QTest::mouseClick(control(form3, "Command1"), Qt::LeftButton);
    QCOMPARE(combo1->count(), 3);
    combo1->setCurrentIndex(2);
    QCOMPARE(combo1->currentText(), QStringLiteral("*@example.jp"));
    QTest::mouseClick(control(form3, "Command2"), Qt::LeftButton);
    QCOMPARE(f->prompter.messages, std::vector<std::string>{"*@example.jp を削除しました。"});
    QCOMPARE(f->registeredAddresses().size(), 3u);
  }

  void emptyInputIsRefused() {
    QWidget* form3 = f->open("Command4", "Form3");
    // With both boxes empty each click only prompts, and the form stays open.
    QTest::mouseClick(control(form3, "Command1"), Qt::LeftButton);
    QTest::mouseClick(control(form3, "Command2"), Qt::LeftButton);
    QCOMPARE(f->prompter.messages,
             (std::vector<std::string>{"検索キーを入力してください。",
                                       "削除メールアドレスを入力してください。"}));
    QVERIFY(form3->isVisible());
  }

  // Delete all asks; the window closes on either answer.
  void deleteAll_data() {
    QTest::addColumn<bool>("answer");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
  }
  void deleteAll() {
    QFETCH(bool, answer);
    QWidget* form3 = f->open("Command4", "Form3");
    // One queued answer for the single question: Yes removes all 3 addresses, No keeps them.
    f->prompter.answers = {answer};
    QTest::mouseClick(control(form3, "Command3"), Qt::LeftButton);
    QCOMPARE(f->prompter.questions, std::vector<std::string>{"全データを削除しますか。"});
    QCOMPARE(f->registeredAddresses().size(), answer ? 0u : 3u);
    QVERIFY(!test::window("Form3"));
    QVERIFY(f->form1->isEnabled());
  }

 private:
  // Owned by the test object; recreated in init and released in cleanup.
  std::unique_ptr<test::UiFixture> f;
};

}  // namespace
}  // namespace noctaris

QTEST_MAIN(noctaris::Form3Test)
#include "form3_test.moc"
