#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <algorithm>

#include "common/messages.h"
#include "mailbox/cp932_text.h"
#include "mailbox/mailbox.h"
#include "ui/application.h"
#include "ui/junk_list_menu.h"
#include "ui_test_support.h"

namespace noctaris {
namespace {

using test::captionOf;
using test::control;
using test::readBytes;
using test::TestMail;
using test::writeBytes;

const std::string kEncoded = "=?ISO-2022-JP?B?GyRCJU4lLyU/JWolOURMPy4bKEI=?=";

const std::vector<TestMail>& kMails = test::kSampleMails;
// A mail that a check moved before this start: it stands in Trash.box alone.
const TestMail kMovedBefore = {"00000004", "以前のお知らせ", kEncoded + " <news@example.jp>"};

std::string cp932(const std::string& utf8) {
  return Cp932Text::fromUtf8(utf8).bytes();
}
std::string trashLine(const TestMail& mail) {
  return trashLineOf(Cp932Text::fromUtf8(test::entryLine(mail))).bytes();
}

class JunkListMenuTest : public test::WindowTest {
  Q_OBJECT

  void prepare() override {
    std::vector<TestMail> mails = kMails;
    mails.push_back(kMovedBefore);
    f->writeMailbox(mails);
    std::string entries;
    for (const TestMail& mail : kMails) entries += cp932(test::entryLine(mail)) + "\r\n";
    writeBytes(f->inbox("ENTRY.LST"), entries);
    writeBytes(f->trashIndex(), "client line\r\n" + trashLine(kMovedBefore) + "\r\n");
    f->registerAddress("taro@example.jp");
  }

 private slots:
  // A right click on the list, the Menu key and Shift+F10 open the menu, with its entries.
  void menuOpens_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("right click") << "right click";
    QTest::newRow("Menu key") << "Menu";
    QTest::newRow("Shift+F10") << "Shift+F10";
  }
  void menuOpens() {
    QFETCH(QString, how);
    ui::MainWindow& mainWindow = f->startMainWindow();
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow));
    auto* menu = control<QMenu>(&mainWindow, names::junkListMenu);
    QVERIFY(!menu->isVisible());
    if (how == "right click") {
      rightClickList(mainWindow);
    } else {
      view(mainWindow)->setFocus();
      QTest::keyClick(view(mainWindow), how == "Menu" ? Qt::Key_Menu : Qt::Key_F10,
                      how == "Menu" ? Qt::NoModifier : Qt::ShiftModifier);
    }
    QTRY_VERIFY(menu->isVisible());
    QStringList captions;
    for (QAction* action : menu->actions()) {
      if (!action->isSeparator()) captions << action->text();
    }
    QCOMPARE(captions, QStringList({"プレビューを表示", "選んだメールを郵便受けに戻す", "元に戻す",
                                    "以前に移動したメール…", "アドレス\u3000インポート…",
                                    "試しにチェック（移動しない）"}));
    menu->hide();
  }

  // The trash window lists the mails a check moved that stand in Trash.box, newest first, the
  // sender decoded (a mail without a From field marked so); it stays in front of the main window
  // and Escape closes it.
  void trashWindowListsNewestFirst() {
    ui::MainWindow& mainWindow = f->startMainWindow();
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow));
    QTest::mouseClick(control(&mainWindow, names::checkButton), Qt::LeftButton);
    QVERIFY(test::workEnded(mainWindow));
    const auto before = test::treeBytes(f->mailbox());
    QWidget* trash = openTrashWindow(mainWindow);
    QVERIFY(trash);
    QCOMPARE(trash->windowTitle(), QStringLiteral("以前に移動したメール"));
    QCOMPARE(trash->windowHandle()->transientParent(), mainWindow.windowHandle());
    QVERIFY(!mainWindow.isEnabled());
    QCOMPARE(captionOf(control(trash, names::trashCountLabel)), QStringLiteral("3件"));
    QAbstractItemModel* rows = trashView(trash)->model();
    QCOMPARE(rows->headerData(0, Qt::Horizontal).toString(), QStringLiteral("名前"));
    QCOMPARE(rows->headerData(1, Qt::Horizontal).toString(), QStringLiteral("タイトル"));
    QCOMPARE(rows->headerData(2, Qt::Horizontal).toString(), QStringLiteral("差出人アドレス"));
    QCOMPARE(shownRows(rows),
             QStringList({"00000003|無題|（有効な差出人なし）",
                          "00000002|特価セール| \"激安ショップ\" <sale@junk.example>",
                          "00000004|以前のお知らせ| ノクタリス通信 <news@example.jp>"}));
    QCOMPARE(test::treeBytes(f->mailbox()), before);

    QTest::keyClick(trashView(trash), Qt::Key_Escape);
    QVERIFY(!test::window(names::trashWindow));
    QVERIFY(mainWindow.isEnabled());
  }

  // A double click asks as the junk list's does; Yes returns the mail to ENTRY.LST byte for
  // byte, drops its trash line, registers the sender as read and marks the row (and the junk
  // list's row of the same mail); No changes nothing.
  void trashWindowRestores_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("mail");  // index into moved() below
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("key");  // 0: a double click
    QTest::newRow("listed too, Yes") << 1 << true << 0 << "sale@junk.example" << 0;
    QTest::newRow("listed too, No") << 1 << false << 0 << "sale@junk.example" << 0;
    QTest::newRow("moved before, Yes") << 2 << true << 1 << "news@example.jp" << 0;
    QTest::newRow("by Return") << 2 << true << 1 << "news@example.jp" << int(Qt::Key_Return);
    QTest::newRow("by Enter") << 1 << false << 0 << "sale@junk.example" << int(Qt::Key_Enter);
  }
  void trashWindowRestores() {
    QFETCH(int, row);
    QFETCH(bool, answer);
    QFETCH(int, mail);
    QFETCH(QString, address);
    QFETCH(int, key);
    const TestMail& restored = mail == 0 ? kMails[1] : kMovedBefore;
    ui::MainWindow& mainWindow = f->startMainWindow();
    QTest::mouseClick(control(&mainWindow, names::checkButton), Qt::LeftButton);
    QVERIFY(test::workEnded(mainWindow));
    const std::string entries = readBytes(f->inbox("ENTRY.LST"));
    const std::string trashBefore = readBytes(f->trashIndex());
    QWidget* trash = openTrashWindow(mainWindow);
    QVERIFY(trash);

    f->prompter.answers = {answer};
    if (key) {
      QTableView* table = trashView(trash);
      table->setFocus();
      table->setCurrentIndex(table->model()->index(row, 0));
      QTest::keyClick(table, Qt::Key(key));
    } else {
      doubleClick(trashView(trash), row);
    }
    QVERIFY(test::workEnded(mainWindow));
    const QString sender = trashView(trash)->model()->index(row, 2).data().toString();
    QCOMPARE(f->prompter.questions,
             std::vector<std::string>{msg::restoreQuestion(restored.title, sender.toStdString())});

    const std::string line = cp932(test::entryLine(restored));
    std::string trashAfter = trashBefore;
    if (answer)
      trashAfter.erase(trashAfter.find(trashLine(restored)), trashLine(restored).size() + 2);
    QCOMPARE(readBytes(f->inbox("ENTRY.LST")), answer ? entries + line + "\r\n" : entries);
    QCOMPARE(readBytes(f->trashIndex()), trashAfter);
    const auto registered = f->registeredAddresses();
    QCOMPARE(std::ranges::count(registered, address.toStdString()), std::ptrdiff_t(answer ? 1 : 0));
    QCOMPARE(isBlue(trashView(trash)->model()->index(row, 0)), answer);
    // The junk list lists the mail of the first rows: its row is marked too.
    QCOMPARE(isBlue(view(mainWindow)->model()->index(0, 0)), answer && mail == 0);
    QVERIFY(!isBlue(view(mainWindow)->model()->index(1, 0)));
    if (answer && mail == 1) {
      // The name is registered as read, its encoded word kept.
      ResultSet names =
          f->db->query("SELECT 予備１ FROM メール WHERE メール = ? ;", {"news@example.jp"});
      QVERIFY(!names.eof());
      QCOMPARE(names.text(0), kEncoded);
    }

    // A marked row does nothing more.
    doubleClick(trashView(trash), row);
    QCOMPARE(f->prompter.questions.size(), std::size_t(answer ? 1 : 2));
  }

  // A mail whose file went away since the window opened is named and stays in the trash, as
  // the command line's restore leaves it: its entry would name no mail.
  void trashWindowLeavesAMailWithoutFile() {
    ui::MainWindow& mainWindow = f->startMainWindow();
    QWidget* trash = openTrashWindow(mainWindow);
    QVERIFY(trash);
    std::filesystem::remove(f->inbox(kMovedBefore.name + ".ALM"));
    const auto before = test::treeBytes(f->mailbox());
    f->prompter.answers = {true};
    doubleClick(trashView(trash), 0);
    QVERIFY(f->prompter.questions.empty());
    QCOMPARE(f->prompter.messages.size(), std::size_t(1));
    QVERIFY(f->prompter.messages[0].starts_with(
        "「00000004」のメールファイルがないため、戻せません: "));
    QCOMPARE(test::treeBytes(f->mailbox()), before);
    QVERIFY(!isBlue(trashView(trash)->model()->index(0, 0)));
  }

  // The import: an open dialog, then the summary that the command line prints, through the
  // prompter; a cancelled dialog does nothing.
  void importShowsTheSummary() {
    ui::MainWindow& mainWindow = f->startMainWindow();
    const std::filesystem::path csv = f->dir / "list.csv";
    writeBytes(csv, cp932("山田 太郎,taro@example.jp\r\n花子,hanako@example.jp\r\nno-address\r\n"));
    QString choice;
    QWidget* asked = nullptr;
    mainWindow.findChild<ui::JunkListMenu*>()->setImportFileChooser([&](QWidget* parent) {
      asked = parent;
      return choice;
    });

    chooseFromMenu(mainWindow, names::importAction);
    QVERIFY(test::workEnded(mainWindow));
    QCOMPARE(asked, &mainWindow);
    QVERIFY(f->prompter.messages.empty());
    QCOMPARE(f->registeredAddresses().size(), std::size_t(1));

    choice = QString::fromStdString(csv.string());
    chooseFromMenu(mainWindow, names::importAction);
    QVERIFY(test::workEnded(mainWindow));
    QCOMPARE(f->prompter.messages,
             std::vector<std::string>{"アドレスをインポートしました (CP932 として読みました): "
                                      "追加 1 件、更新 1 件、スキップ 1 件。\n"
                                      "3 行目: 「@」がありません"});
    auto registered = f->registeredAddresses();
    std::ranges::sort(registered);
    QVERIFY(registered == (std::vector<std::string>{"hanako@example.jp", "taro@example.jp"}));
  }

  // The trial lists what a check would move, the count marked as a trial, and changes no file;
  // its rows return nothing; the next check's list takes its place.
  void trialCheckListsAndChangesNothing() {
    ui::MainWindow& mainWindow = f->startMainWindow();
    const auto before = test::treeBytes(f->mailbox());
    chooseFromMenu(mainWindow, names::trialCheckAction);
    QVERIFY(test::workEnded(mainWindow));

    QCOMPARE(captionOf(control(&mainWindow, names::countLabel)), QStringLiteral("2件（試し）"));
    QAbstractItemModel* list = view(mainWindow)->model();
    QCOMPARE(list->rowCount(), 3);
    QCOMPARE(list->index(0, 0).data().toString(), QStringLiteral("特価セール"));
    QCOMPARE(list->index(1, 0).data().toString(), QStringLiteral("無題"));
    QCOMPARE(test::treeBytes(f->mailbox()), before);
    QVERIFY(f->prompter.messages.empty());
    f->prompter.answers = {true};
    doubleClick(view(mainWindow), 0);
    QVERIFY(f->prompter.questions.empty());
    QCOMPARE(f->registeredAddresses().size(), std::size_t(1));

    // The check's list is as long as the trial's: the view learns of the new rows all the same.
    QSignalSpy reset(list, &QAbstractItemModel::modelReset);
    QTest::mouseClick(control<QPushButton>(&mainWindow, names::checkButton), Qt::LeftButton);
    QVERIFY(test::workEnded(mainWindow));
    QCOMPARE(reset.count(), 1);
    QCOMPARE(captionOf(control(&mainWindow, names::countLabel)), QStringLiteral("2件"));
    QCOMPARE(list->rowCount(), 3);
    QVERIFY(readBytes(f->trashIndex()).find(trashLine(kMails[1])) != std::string::npos);
    doubleClick(view(mainWindow), 0);
    QVERIFY(test::workEnded(mainWindow));
    QCOMPARE(f->prompter.questions.size(), std::size_t(1));
    QVERIFY(isBlue(list->index(0, 0)));

    // A trial after the check lists nothing more to move, in place of the check's list.
    chooseFromMenu(mainWindow, names::trialCheckAction);
    QVERIFY(test::workEnded(mainWindow));
    QCOMPARE(captionOf(control(&mainWindow, names::countLabel)), QStringLiteral("0件（試し）"));
    QCOMPARE(list->rowCount(), 1);
  }

 private:
  static QTableView* view(QWidget& mainWindow) {
    return control<QTableView>(&mainWindow, names::junkList);
  }
  static QTableView* trashView(QWidget* trash) {
    return control<QTableView>(trash, names::trashList);
  }
  static bool isBlue(const QModelIndex& cell) {
    return cell.data(Qt::BackgroundRole).value<QBrush>().color() == QColor(0, 0, 255);
  }
  static QStringList shownRows(const QAbstractItemModel* rows) {
    QStringList shown;
    for (int row = 0; row < rows->rowCount(); ++row) {
      QStringList cells;
      for (int column = 0; column < 3; ++column)
        cells << rows->index(row, column).data().toString();
      shown << cells.join('|');
    }
    return shown;
  }
  // Through the window, as a pointer on a screen clicks.
  static void rightClickList(QWidget& mainWindow) {
    QWidget* viewport = view(mainWindow)->viewport();
    QTest::mouseClick(mainWindow.windowHandle(), Qt::RightButton, {},
                      viewport->mapTo(&mainWindow, QPoint(20, 10)));
  }
  static void doubleClick(QTableView* table, int row) {
    QWidget* window = table->window();
    const QRect cell = table->visualRect(table->model()->index(row, 1));
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {},
                       table->viewport()->mapTo(window, cell.center()));
  }
  // Opens the menu with a right click and clicks the entry.
  static void chooseFromMenu(QWidget& mainWindow, const char* name) {
    auto* menu = control<QMenu>(&mainWindow, names::junkListMenu);
    rightClickList(mainWindow);
    QTRY_VERIFY(menu->isVisible());
    QAction* action = control<QAction>(menu, name);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    QVERIFY(!menu->isVisible());
  }
  static QWidget* openTrashWindow(QWidget& mainWindow) {
    chooseFromMenu(mainWindow, names::trashListAction);
    return test::window(names::trashWindow);
  }
};

}  // namespace
}  // namespace noctaris

QTEST_MAIN(noctaris::JunkListMenuTest)
#include "junk_list_menu_test.moc"
