/*
 * Qt Test checks of the add-address window, run on the fixture that test::WindowTest provides as
 * f. They check the window's layout against a table, its focus and tab order, and what pressing 登録
 * stores or refuses. Each addRegisters row types an address, sets a name, and presses 登録 by click,
 * Return or keypad Enter. The row's outcome is then checked: whether the window closed, whether
 * the main window is enabled again, and either the single stored row or the single refusal
 * message.
 */
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <array>
#include <string>
#include <vector>

#include "addresses/address_list.h"
#include "common/messages.h"
#include "ui/application.h"
#include "ui_test_support.h"

namespace noctaris {
namespace {

using test::control;

class AddAddressWindowTest : public test::WindowTest {
  Q_OBJECT

 private slots:
  void geometry_data() {
    test::layoutTable({
        {names::addAddressWindow, "メールアドレス追加", {0, 0, 3735, 1815}},
        {names::addressCaption, "メールアドレス", {120, 120, 3495, 255}, 11.25},
        {names::addressText, "", {120, 360, 3495, 270}},
        {names::nameCaption, "フルネーム", {120, 720, 3495, 255}, 11.25},
        {names::nameText, "", {120, 960, 3495, 270}},
        {names::registerButton, "登録", {2880, 1320, 735, 375}},
    });
  }
  // Qt Test runs geometry once for each row that geometry_data adds.
  void geometry() { test::verifyLayout(f->open(names::addAddressButton, names::addAddressWindow)); }

  void focusAndTabOrder() {
    QWidget* addWindow = f->open(names::addAddressButton, names::addAddressWindow);
    // Focus starts in the address box, and Tab goes from there to the name box and then to 登録.
    QCOMPARE(addWindow->focusWidget()->objectName(), QLatin1String(names::addressText));
    QCOMPARE(test::tabOrder(control(addWindow, names::addressText)),
             QStringList({names::addressText, names::nameText, names::registerButton}));
    // No default button: Enter in a text box stores nothing.
    QTest::keyClicks(control(addWindow, names::addressText), "taro@example.jp");
    QTest::keyClick(control(addWindow, names::addressText), Qt::Key_Return);
    // The window is still open after Return, and no entry was registered.
    QVERIFY(test::window(names::addAddressWindow));
    QVERIFY(f->registeredAddresses().empty());
  }

  // A stored address closes the window and gives the main window back; an empty one, and a pattern
  // too broad in any spelling, is refused with its reason and the window stays.
  void addRegisters_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("kind");  // "1" for a pattern, "0" for an address
    QTest::addColumn<int>("key");       // the key that presses 登録 after Tab; 0: a click
    QTest::addColumn<QString>("refusal");
    QTest::newRow("with a name") << "taro@example.jp"
                                 << "山田 太郎" << true << "0" << 0 << QString();
    QTest::newRow("a pattern") << "*@example.co.jp"
                               << "株式会社 例" << true << "1" << 0 << QString();
    QTest::newRow("a pattern of subdomains") << "*@*.example.co.jp"
                                             << "株式会社 例" << true << "1" << 0 << QString();
    QTest::newRow("empty") << ""
                           << "山田 太郎" << false << "" << 0
                           << QString::fromStdString(std::string(msg::kAddressMissing));
    // The trailing dot makes this spelling differ from plain *@*, and it must still be refused as
    // every sender.
    QTest::newRow("every sender, with the trailing dot")
        << "*@*."
        << "" << false << "" << 0 << QString::fromStdString(std::string(msg::kEverySenderRefused));
    QTest::newRow("a public suffix")
        << "*@*.co.jp"
        << "" << false << "" << 0
        << QString::fromStdString(msg::publicSuffixRefused("*@*.co.jp", "co.jp"));
    QTest::newRow("Return on 登録")
        << "taro@example.jp"
        << "山田 太郎" << true << "0" << int(Qt::Key_Return) << QString();
    QTest::newRow("keypad Enter on 登録")
        << "taro@example.jp"
        << "山田 太郎" << true << "0" << int(Qt::Key_Enter) << QString();
  }
  void addRegisters() {
    QFETCH(QString, address);
    QFETCH(QString, name);
    QFETCH(bool, closes);
    QFETCH(QString, kind);
    QFETCH(int, key);
    QFETCH(QString, refusal);
    QWidget* addWindow = f->open(names::addAddressButton, names::addAddressWindow);
    QTest::keyClicks(control(addWindow, names::addressText), address);
    // Japanese text comes through an input method, not key by key.
    control<QLineEdit>(addWindow, names::nameText)->setText(name);
    // With a key, Tab from the name box must land on 登録 before the key is sent. Key_Enter goes
    // with KeypadModifier so that it arrives as the keypad's Enter rather than Return.
    if (key) {
      control(addWindow, names::nameText)->setFocus();
      QTest::keyClick(control(addWindow, names::nameText), Qt::Key_Tab);
      QCOMPARE(addWindow->focusWidget(), control(addWindow, names::registerButton));
      QTest::keyClick(addWindow->focusWidget(), Qt::Key(key),
                      key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    } else {
      QTest::mouseClick(control(addWindow, names::registerButton), Qt::LeftButton);
    }
    // The window is gone exactly when the row expects it to close. The main window stays disabled
    // while the window is open.
    QCOMPARE(test::window(names::addAddressWindow) != nullptr, !closes);
    QCOMPARE(f->mainWindow->isEnabled(), closes);
    if (closes) {
      std::vector<std::array<std::string, 3>> rows;
      // Each registered entry becomes (name, entry, "1" for a pattern or "0"), and a missing name
      // becomes "". This lets the row's name, address and kind columns be compared directly.
      forEachRegisteredAddress(*f->db, [&](auto shownName, std::string_view entry, bool pattern) {
        rows.push_back(
            {std::string(shownName.value_or("")), std::string(entry), pattern ? "1" : "0"});
      });
      // Exactly one row shows the entry was stored once.
      QCOMPARE(rows.size(), 1u);
      QCOMPARE(rows[0][0], name.toStdString());
      QCOMPARE(rows[0][1], address.toStdString());
      QCOMPARE(rows[0][2], kind.toStdString());
      // A successful registration shows no message at all.
      QVERIFY(f->prompter.messages.empty());
    } else {
      // A refusal shows exactly its one reason and stores nothing.
      QCOMPARE(f->prompter.messages, std::vector<std::string>{refusal.toStdString()});
      QVERIFY(f->registeredAddresses().empty());
    }
  }

 private:
};

}  // namespace
}  // namespace noctaris

QTEST_MAIN(noctaris::AddAddressWindowTest)
#include "add_address_window_test.moc"
