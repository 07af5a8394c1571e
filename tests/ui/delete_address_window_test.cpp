/*
 * Qt Test checks of the delete-address window on the test::WindowTest fixture f, with three
 * addresses registered in prepare(). The checks cover layout, focus and tab order, searching then
 * deleting, Enter on the focused button, deleting a pattern, refusing empty input, and delete-all
 * with either answer. The fixture's prompter records every message and question and answers from
 * its script. This lets the tests read back what the window told the user and choose the reply to
 * the delete-all question.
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

class DeleteAddressWindowTest : public test::WindowTest {
  Q_OBJECT

  void prepare() override {
    // Two of these addresses end in example.jp and one does not, so searching "example.jp" finds
    // two.
    for (const char* address : {"taro@example.jp", "hanako@example.jp", "shop@store.example"}) {
      f->registerAddress(address);
    }
  }

 private slots:
  void geometry_data() {
    test::layoutTable({
        {names::deleteAddressWindow, "メールアドレス削除", {0, 0, 3735, 1830}},
        {names::searchText, "", {120, 120, 2775, 270}},
        {names::searchButton, "検 索", {2880, 60, 735, 375}},
        {names::deleteCaption, "削除メールアドレス", {120, 600, 3495, 255}, 11.25},
        {names::addressBox, "", {120, 840, 3495, 300}},
        {names::deleteAllButton, "全データ削除", {120, 1320, 1335, 375}},
        {names::deleteButton, "削 除", {2640, 1320, 975, 375}},
    });
  }
  void geometry() {
    test::verifyLayout(f->open(names::deleteAddressButton, names::deleteAddressWindow));
  }

  void focusAndTabOrder() {
    QWidget* deleteWindow = f->open(names::deleteAddressButton, names::deleteAddressWindow);
    QCOMPARE(deleteWindow->focusWidget()->objectName(), QLatin1String(names::searchText));
    QCOMPARE(test::tabOrder(control(deleteWindow, names::searchText)),
             QStringList({names::searchText, names::searchButton, names::addressBox,
                          names::deleteButton, names::deleteAllButton}));
    // The box is editable, which later lets an unregistered address be typed into it.
    QVERIFY(control<QComboBox>(deleteWindow, names::addressBox)->isEditable());
  }

  // Search fills the timer box and shows the first address; delete removes the address shown there
  // and empties both boxes; every opening starts empty.
  void searchAndDelete() {
    QWidget* deleteWindow = f->open(names::deleteAddressButton, names::deleteAddressWindow);
    auto* searchText = control<QLineEdit>(deleteWindow, names::searchText);
    auto* addressBox = control<QComboBox>(deleteWindow, names::addressBox);
    QTest::keyClicks(searchText, "example.jp");
    QTest::mouseClick(control(deleteWindow, names::searchButton), Qt::LeftButton);
    QCOMPARE(addressBox->count(), 2);
    QCOMPARE(addressBox->currentText(), QStringLiteral("taro@example.jp"));

    QTest::mouseClick(control(deleteWindow, names::deleteButton), Qt::LeftButton);
    QCOMPARE(f->prompter.messages, std::vector<std::string>{"taro@example.jp を削除しました。"});
    QCOMPARE(searchText->text(), QString());
    QCOMPARE(addressBox->count(), 0);
    QCOMPARE(addressBox->currentText(), QString());
    // Only the shown address is removed, and the other two remain.
    QCOMPARE(f->registeredAddresses(),
             (std::vector<std::string>{"hanako@example.jp", "shop@store.example"}));

    // A typed address that is not registered changes nothing.
    QTest::keyClicks(addressBox, "nobody@example.jp");
    QTest::mouseClick(control(deleteWindow, names::deleteButton), Qt::LeftButton);
    QCOMPARE(f->prompter.messages.back(), std::string("nobody@example.jp が登録されていません。"));
    // After the refusal, the typed text stays in the box.
    QCOMPARE(addressBox->currentText(), QStringLiteral("nobody@example.jp"));

    deleteWindow->close();
    QVERIFY(f->mainWindow->isEnabled());
    // Reopening after closing must show both boxes empty again.
    QWidget* again = f->open(names::deleteAddressButton, names::deleteAddressWindow);
    QCOMPARE(control<QComboBox>(again, names::addressBox)->currentText(), QString());
    QCOMPARE(control<QLineEdit>(again, names::searchText)->text(), QString());
  }

  // Enter presses the focused button: 検 索 after the search key, then 削 除.
  void enterPressesTheFocusedButton() {
    QWidget* deleteWindow = f->open(names::deleteAddressButton, names::deleteAddressWindow);
    QTest::keyClicks(control(deleteWindow, names::searchText), "taro@");
    // Each Tab is sent to whatever widget has focus at that moment, so the steps follow the
    // window's real tab order.
    auto tab = [&] { QTest::keyClick(deleteWindow->focusWidget(), Qt::Key_Tab); };
    tab();
    QTest::keyClick(deleteWindow->focusWidget(), Qt::Key_Return);
    QCOMPARE(control<QComboBox>(deleteWindow, names::addressBox)->currentText(),
             QStringLiteral("taro@example.jp"));
    tab();
    // Two more Tabs move focus from 検 索 through the address box to 削 除.
    tab();
    QCOMPARE(deleteWindow->focusWidget(), control(deleteWindow, names::deleteButton));
    QTest::keyClick(deleteWindow->focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(f->prompter.messages, std::vector<std::string>{"taro@example.jp を削除しました。"});
  }

  // Patterns are found and deleted like addresses.
  void patternIsFoundAndDeleted() {
    // A fourth entry, a pattern with an empty name, so the search now matches three entries.
    registerEntry(*f->db, "*@example.jp", "");
    QWidget* deleteWindow = f->open(names::deleteAddressButton, names::deleteAddressWindow);
    auto* addressBox = control<QComboBox>(deleteWindow, names::addressBox);
    QTest::keyClicks(control(deleteWindow, names::searchText), "example.jp");
    QTest::mouseClick(control(deleteWindow, names::searchButton), Qt::LeftButton);
    // The count is two addresses plus the pattern, and the pattern sits at index 2.
    QCOMPARE(addressBox->count(), 3);
    addressBox->setCurrentIndex(2);
    QCOMPARE(addressBox->currentText(), QStringLiteral("*@example.jp"));
    QTest::mouseClick(control(deleteWindow, names::deleteButton), Qt::LeftButton);
    QCOMPARE(f->prompter.messages, std::vector<std::string>{"*@example.jp を削除しました。"});
    // Four entries minus the deleted pattern leave 3.
    QCOMPARE(f->registeredAddresses().size(), 3u);
  }

  void emptyInputIsRefused() {
    QWidget* deleteWindow = f->open(names::deleteAddressButton, names::deleteAddressWindow);
    QTest::mouseClick(control(deleteWindow, names::searchButton), Qt::LeftButton);
    QTest::mouseClick(control(deleteWindow, names::deleteButton), Qt::LeftButton);
    // Both empty inputs are refused in order, first the missing search key and then the missing
    // address. The window stays open.
    QCOMPARE(f->prompter.messages,
             (std::vector<std::string>{"検索キーを入力してください。",
                                       "削除メールアドレスを入力してください。"}));
    QVERIFY(deleteWindow->isVisible());
  }

  // Delete all asks; the window closes on either answer.
  void deleteAll_data() {
    QTest::addColumn<bool>("answer");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
  }
  void deleteAll() {
    QFETCH(bool, answer);
    QWidget* deleteWindow = f->open(names::deleteAddressButton, names::deleteAddressWindow);
    // One scripted answer is given for the single question the button asks.
    f->prompter.answers = {answer};
    QTest::mouseClick(control(deleteWindow, names::deleteAllButton), Qt::LeftButton);
    QCOMPARE(f->prompter.questions, std::vector<std::string>{"全データを削除しますか。"});
    // Yes removes all three addresses and No keeps them. Either way the window has closed and the
    // main window is enabled again.
    QCOMPARE(f->registeredAddresses().size(), answer ? 0u : 3u);
    QVERIFY(!test::window(names::deleteAddressWindow));
    QVERIFY(f->mainWindow->isEnabled());
  }

 private:
};

}  // namespace
}  // namespace noctaris

QTEST_MAIN(noctaris::DeleteAddressWindowTest)
#include "delete_address_window_test.moc"
