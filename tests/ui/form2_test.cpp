/*
 * Qt Test checks of the settings window Form2, opened through the main window's Command5. Each
 * test gets a fresh test::UiFixture holding one mail and a folder Other with subfolders b, A, c
 * and gone. They cover layout, focus, the timer interval in Combo1, and folder browsing in the
 * Dir1 list. They also check saving through Command1, which writes the folder and interval and
 * reloads the main window, whereas the close box writes nothing. One test runs the command-line
 * program next to the open window to check that the store stays shared.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <filesystem>

#include "app/module1.h"
#include "ui/application.h"
#include "ui/dir_list_box.h"
#include "ui_test_support.h"

namespace noctaris {
namespace {

namespace fs = std::filesystem;
using test::captionOf;
using test::control;
using test::px;

class Form2Test : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { ui::setUpApplication(*qApp); }
  // A new fixture for each test function, released in cleanup, so no window, setting or file
  // carries over between tests.
  void init() {
    f = std::make_unique<test::UiFixture>();
    f->writeMailbox({{"00000001", "特価", "sale@junk.example"}});
    for (const char* folder : {"Other/b", "Other/A", "Other/c", "Other/gone"}) {
      // "gone" exists here only so that folderList can delete it while it is still listed.
      fs::create_directories(f->dir / folder);
    }
  }
  void cleanup() { f.reset(); }

  void geometry_data() {
    test::addLayoutColumns();
    using test::addLayoutRow;
    addLayoutRow("Form2", "設定", {0, 0, 3135, 4470});
    addLayoutRow("Label1(0)", "メールボックス指定", {120, 60, 2295, 255}, 11.25);
    addLayoutRow("Drive1", "", {120, 360, 2895, 300});
    addLayoutRow("Dir1", "", {120, 720, 2895, 2820});
    addLayoutRow("Label1(1)", "タイマー指定", {120, 3720, 1335, 255}, 11.25);
    addLayoutRow("Combo1", "なし", {120, 4020, 855, 345}, 11.25);
    addLayoutRow("Label1(2)", "分", {1020, 4050, 255, 255}, 11.25);
    addLayoutRow("Command1", "Ｏ Ｋ", {2280, 3960, 735, 375});
  }
  void geometry() {
    QWidget* form2 = f->open("Command5", "Form2");
    // Only the Drive1 row passes Drive1's own caption to verifyLayout, while every other row
    // passes an empty string.
    const bool drive = QByteArray(QTest::currentDataTag()) == "Drive1";
    test::verifyLayout(form2, drive ? captionOf(control(form2, "Drive1")) : QString());
  }

  void windowAndFocus() {
    QWidget* form2 = f->open("Command5", "Form2");
    QVERIFY(form2->windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(form2->focusWidget()->objectName(), QStringLiteral("Dir1"));
    QCOMPARE(test::tabOrder(control(form2, "Dir1")),
             QStringList({"Dir1", "Command1", "Drive1", "Combo1"}));
    auto* combo1 = control<QComboBox>(form2, "Combo1");
    QVERIFY(!combo1->isEditable());
    // 31 items: なし followed by 1 through 30.
    QCOMPARE(combo1->count(), 31);
    QCOMPARE(combo1->itemText(0), QStringLiteral("なし"));
    QCOMPARE(combo1->itemText(1), QStringLiteral("1"));
    QCOMPARE(combo1->itemText(30), QStringLiteral("30"));
    QVERIFY(!control<QPushButton>(form2, "Command1")->autoDefault());
  }

  // The stored interval chooses its item; one outside the list chooses none, and saving then
  // stores an empty interval.
  void loadsTheStoredInterval_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("key");  // the key that presses Ｏ Ｋ after Tab; 0: a click
    QTest::newRow("15") << "15"
                        << "15" << 0;
    QTest::newRow("なし") << "なし"
                          << "なし" << int(Qt::Key_Return);
    // 45 is not among the items, so nothing is chosen and currentText is "". Saving then stores
    // that empty text.
    QTest::newRow("45") << "45"
                        << "" << 0;
  }
  void loadsTheStoredInterval() {
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(int, key);
    f->setting("timer", stored.toStdString());
    QWidget* form2 = f->open("Command5", "Form2");
    QCOMPARE(control<QComboBox>(form2, "Combo1")->currentText(), shown);
    // Dir1 opens at the stored mail folder, Mail under the fixture's folder.
    QCOMPARE(dir1(form2)->path(), folder("Mail"));
    if (key) {
      // Dir1 comes just before Command1 in the tab order, so one Tab puts focus on Ｏ Ｋ and the key
      // presses it.
      QTest::keyClick(dir1(form2), Qt::Key_Tab);
      QTest::keyClick(form2->focusWidget(), Qt::Key(key));
      QVERIFY(!test::window("Form2"));
    } else {
      QTest::mouseClick(control(form2, "Command1"), Qt::LeftButton);
    }
    // The click and the key both store exactly the text that was shown.
    QCOMPARE(readSetting(*f->db, "timer"), std::optional<std::string>(shown.toStdString()));
  }

  // Dir1: the chain down to the open folder, then its subfolders; a click only highlights, a
  // double click or Enter opens.
  void folderList() {
    // The stored folder ends in "/", and Dir1 must still open at Other.
    f->setting("フォルダ", (f->dir / "Other").string() + "/");
    QWidget* form2 = f->open("Command5", "Form2");
    ui::DirListBox* list = dir1(form2);
    QCOMPARE(list->path(), folder("Other"));
    QStringList names;
    for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
    QCOMPARE(names.first(), QStringLiteral("/"));
    // The last six entries are the chain down from the fixture folder to Other, then Other's four
    // subfolders.
    QCOMPARE(names.mid(names.size() - 6),
             QStringList({QString::fromStdString(f->dir.path().filename().string()), "Other", "A",
                          "b", "c", "gone"}));
    QCOMPARE(list->currentItem()->text(), QStringLiteral("Other"));

    QListWidgetItem* a = list->findItems("A", Qt::MatchExactly).first();
    // A single click moves the highlight to A, while the open folder stays Other.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(a).center());
    QCOMPARE(list->currentItem(), a);
    QCOMPARE(list->path(), folder("Other"));
    // The open folder stays marked while another is highlighted, and it alone.
    QCOMPARE(marked(list), QStringList({"Other"}));
    // The highlighted item's icon differs from the open item's icon.
    QVERIFY(a->icon().pixmap(16).toImage() != list->openItem()->icon().pixmap(16).toImage());
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(list->path(), folder("Other/A"));
    QCOMPARE(marked(list), QStringList({"A"}));

    // Up the chain by a double click.
    QListWidgetItem* other = list->findItems("Other", Qt::MatchExactly).first();
    // The double click goes to the window handle, at Other's centre mapped into form2's
    // coordinates.
    QTest::mouseDClick(form2->windowHandle(), Qt::LeftButton, {},
                       list->viewport()->mapTo(form2, list->visualItemRect(other).center()));
    QCOMPARE(list->path(), folder("Other"));

    // A folder that is gone by the time it is opened leaves the list as it was.
    fs::remove(f->dir / "Other" / "gone");
    list->setCurrentItem(list->findItems("gone", Qt::MatchExactly).first());
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(list->path(), folder("Other"));

    // Choosing a drive moves Dir1 to its root.
    auto* drive1 = control<QComboBox>(form2, "Drive1");
    QVERIFY(drive1->count() > 0);
    // Going through -1 makes setting index 0 a real change, so the combo reacts even if 0 was
    // already current.
    drive1->setCurrentIndex(-1);
    drive1->setCurrentIndex(0);
    QCOMPARE(list->path(), QDir::toNativeSeparators(drive1->itemData(0).toString()));
  }

  // Saving stores both settings and loads the main window anew in its first state.
  void saveReloadsTheMainWindow() {
    // The stored position is 1500,900. The window is then moved to 3000,1200, and saving must
    // store the position the window has at that point.
    f->setting("位置x", "1500");
    f->setting("位置y", "900");
    ui::Form1& form1 = f->startForm1();
    QTest::mouseClick(control(&form1, "Command1"), Qt::LeftButton);
    control<QCheckBox>(&form1, "Check1")->setChecked(true);
    QCOMPARE(captionOf(control(&form1, "Label5")), QStringLiteral("1件"));
    form1.move(px(3000), px(1200));
    QWidget* form2 = f->open("Command5", "Form2");
    dir1(form2)->setPath(folder("Other"));
    // Index 5 holds the item "5", since index 0 is なし. That stores "5", and m.interval becomes
    // 300, which is 5 × 60.
    control<QComboBox>(form2, "Combo1")->setCurrentIndex(5);
    QTest::mouseClick(control(form2, "Command1"), Qt::LeftButton);

    QVERIFY(!form2->isVisible());
    QVERIFY(form1.isEnabled());
    const std::string other = (f->dir / "Other").string() + "/";
    QCOMPARE(readSetting(*f->db, "フォルダ"), std::optional<std::string>(other));
    QCOMPARE(readSetting(*f->db, "timer"), std::optional<std::string>("5"));
    QCOMPARE(readSetting(*f->db, "位置x"), std::optional<std::string>("3000"));
    QCOMPARE(readSetting(*f->db, "位置y"), std::optional<std::string>("1200"));
    QCOMPARE(form1.pos(), QPoint(px(3000), px(1200)));
    // The reloaded main window is back in its first state: Label5 shows 0件, Label4 is empty,
    // Check1 is cleared, and Label2 shows the new folder after a space.
    QCOMPARE(control<QTableView>(&form1, "MSFlexGrid1")->model()->rowCount(), 1);
    QCOMPARE(captionOf(control(&form1, "Label5")), QStringLiteral("0件"));
    QCOMPARE(captionOf(control(&form1, "Label4")), QString());
    QVERIFY(!control<QCheckBox>(&form1, "Check1")->isChecked());
    QCOMPARE(captionOf(control(&form1, "Label2")), QString::fromStdString(" " + other));
    QCOMPARE(f->m.mailpath, other);
    QCOMPARE(f->m.interval, 300);
    QCOMPARE(f->m.checkcount, 0);
  }

  // After the restart the window shares the store with other programs as before: another program
  // that writes and ends leaves the WAL of the window's connection alone, and what both wrote is
  // kept once the window has closed.
  void storeIsSharedAfterTheRestart() {
    ui::Form1& form1 = f->startForm1();
    QWidget* form2 = f->open("Command5", "Form2");
    QTest::mouseClick(control(form2, "Command1"), Qt::LeftButton);
    QVERIFY(form1.isEnabled());
    const QString store = QString::fromStdString(f->storePath().string());
    auto cli = [&](const QStringList& args) {
      return QProcess::execute(QStringLiteral(NOCTARIS_CLI_PATH),
                               QStringList({QStringLiteral("--store"), store}) + args);
    };
    QCOMPARE(cli({"add", "cli1@example.jp"}), 0);
    // The command-line program has ended while the window's connection is still open, so the
    // store's -wal file must still exist.
    QVERIFY2(fs::exists(f->storePath().string() + "-wal"), "WAL removed under the open window");
    // This write goes through the window's own connection, between the two writes of the
    // command-line program.
    saveSetting(*f->m.db, "timer", "7");
    QCOMPARE(cli({"add", "cli2@example.jp"}), 0);
    f->closeForm1();
    // With every fixture connection closed, a new Store must read back the setting and both
    // addresses.
    f->db.reset();
    f->m.db.reset();
    auto store2 = Store::open(f->storePath());
    QCOMPARE(readSetting(*store2, "timer"), std::optional<std::string>("7"));
    for (const char* address : {"cli1@example.jp", "cli2@example.jp"}) {
      QVERIFY2(!store2->query("SELECT メール FROM メール WHERE メール = ? ;", {address}).eof(),
               address);
    }
  }

  // The close box writes nothing and leaves the main window as it was.
  void closeBoxKeepsEverything() {
    ui::Form1& form1 = f->startForm1();
    QTest::mouseClick(control(&form1, "Command1"), Qt::LeftButton);
    QWidget* form2 = f->open("Command5", "Form2");
    dir1(form2)->setPath(folder("Other"));
    control<QComboBox>(form2, "Combo1")->setCurrentIndex(5);
    // The close box is used instead of Ｏ Ｋ. The changed folder and interval are then absent from
    // the stored settings, and the main window keeps 1件.
    form2->close();
    QCOMPARE(readSetting(*f->db, "フォルダ"),
             std::optional<std::string>((f->dir / "Mail").string() + "/"));
    QCOMPARE(readSetting(*f->db, "timer"), std::optional<std::string>("なし"));
    QCOMPARE(captionOf(control(&form1, "Label5")), QStringLiteral("1件"));
    QVERIFY(form1.isEnabled());
  }

 private:
  static ui::DirListBox* dir1(QWidget* form2) { return control<ui::DirListBox>(form2, "Dir1"); }
  // The folders drawn as the open one: in bold on a tint.
  static QStringList marked(const ui::DirListBox* list) {
    QStringList names;
    for (int i = 0; i < list->count(); ++i) {
      const QListWidgetItem* item = list->item(i);
      // Only items that are both bold and filled with a background brush count as marked.
      if (item->font().bold() && item->background().style() != Qt::NoBrush) names << item->text();
    }
    return names;
  }
  QString folder(const char* name) const {
    // Native separators match the form in which the tests compare against DirListBox::path().
    return QDir::toNativeSeparators(QString::fromStdString((f->dir / name).string()));
  }

  std::unique_ptr<test::UiFixture> f;
};

}  // namespace
}  // namespace noctaris

QTEST_MAIN(noctaris::Form2Test)
#include "form2_test.moc"
