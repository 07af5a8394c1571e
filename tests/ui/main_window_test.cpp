#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "common/error.h"
#include "common/messages.h"
#include "common/version.h"
#include "ui/application.h"
#include "ui/junk_list_model.h"
#include "ui_test_support.h"

namespace noctaris {
namespace {

using test::captionOf;
using test::control;
using test::px;
using test::readBytes;
using test::TestMail;
using test::window;
using test::writeBytes;

const std::vector<TestMail>& kMails = test::kSampleMails;

class MainWindowTest : public test::WindowTest {
  Q_OBJECT

  void prepare() override {
    f->writeMailbox(kMails);
    f->registerAddress("taro@example.jp");
  }

 private slots:
  void geometry_data() {
    test::layoutTable({
        {names::mainWindow, "ノクタリス Ver1.30", {0, 0, 6735, 4335}},
        {names::junkListCaption, "迷惑メールリスト", {120, 60, 2055, 255}, 11.25},
        {names::countLabel, "0件", {5040, 60, 1455, 255}, 11.25},
        {names::previewButton, "プレビュー", {2235, 45, 945, 285}},
        // The list with its preview pane below it, closed.
        {names::junkListArea, "", {0, 360, 6615, 2415}, 9},
        {names::harvestButton, "アドレス抽出（全フォルダ）", {120, 2880, 2775, 300}, 9.75},
        {names::clearListButton, "リストクリア", {3720, 2880, 1455, 300}, 9.75},
        {names::checkButton, "迷惑メールチェック", {5280, 2880, 1335, 615}, 11.25, true},
        {names::addAddressButton, "アドレス追加", {120, 3240, 1335, 300}, 9.75},
        {names::deleteAddressButton, "アドレス削除", {1560, 3240, 1335, 300}, 9.75},
        {names::pauseBox, "タイマー停止", {3720, 3240, 1455, 255}, 9.75, true},
        {names::exportButton, "アドレス　エクスポート", {120, 3600, 2775, 300}},
        {names::settingsButton, "メールボックス／タイマー指定", {3720, 3600, 2895, 300}, 9.75},
        {names::mailboxCaption, "メールボックス", {120, 3960, 1455, 255}, 11.25},
        {names::mailboxLabel, "", {1560, 3960, 5055, 255}, 11.25},
    });
  }
  void geometry() {
    ui::MainWindow& mainWindow = f->startMainWindow();
    const bool mailboxText = QByteArray(QTest::currentDataTag()) == names::mailboxLabel;
    test::verifyLayout(&mainWindow, mailboxText
                                        ? QString::fromStdString(" " + f->mailbox().string() + "/")
                                        : QString());
  }

  // The window's look beyond the controls' places.
  void windowAndFocus() {
    ui::MainWindow& mainWindow = f->startMainWindow();
    QCOMPARE(mainWindow.windowTitle(), QStringLiteral("ノクタリス Ver1.30"));
    const Qt::WindowFlags flags = mainWindow.windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint && flags & Qt::WindowMaximizeButtonHint);
    QCOMPARE(mainWindow.minimumSize(), QSize(0, 0));
    QCOMPARE(mainWindow.focusWidget()->objectName(), QLatin1String(names::checkButton));
    QCOMPARE(
        test::tabOrder(control(&mainWindow, names::checkButton)),
        QStringList({names::checkButton, names::addAddressButton, names::deleteAddressButton,
                     names::settingsButton, names::clearListButton, names::harvestButton,
                     names::pauseBox, names::exportButton, names::previewButton, names::junkList}));
    for (QPushButton* button : mainWindow.findChildren<QPushButton*>()) {
      QVERIFY(!button->isDefault() && !button->autoDefault());
    }
    auto* countText = control<QLabel>(&mainWindow, names::countLabel);
    auto* mailboxCaption = control<QLabel>(&mainWindow, names::mailboxCaption);
    QVERIFY(countText->alignment() & Qt::AlignRight &&
            mailboxCaption->alignment() & Qt::AlignRight);
    auto* mailboxText = control<QLabel>(&mainWindow, names::mailboxLabel);
    QCOMPARE(mailboxText->palette().color(mailboxText->backgroundRole()), QColor(224, 224, 224));
    QVERIFY(mailboxText->autoFillBackground());
    QVERIFY(!control(&mainWindow, names::lastCountLabel)->isVisible());
    QCOMPARE(control<QTimer>(&mainWindow, names::checkTimer)->interval(), 500);
    QVERIFY(control<QTimer>(&mainWindow, names::checkTimer)->isActive());

    // Made larger, the list grows and the controls keep their distances to the nearer edges;
    // made smaller, everything stands as designed.
    auto geometryOf = [&](const char* name) { return control(&mainWindow, name)->geometry(); };
    const QRect grid = geometryOf(names::junkList);
    const QRect harvest = geometryOf(names::harvestButton);
    const QRect check = geometryOf(names::checkButton);
    const QRect count = geometryOf(names::countLabel);
    const QSize designed = mainWindow.size();
    const QSize grown(designed.width() + 300, designed.height() + 200);
    mainWindow.resize(grown);
    QTRY_COMPARE(geometryOf(names::junkList), grid.adjusted(0, 0, 300, 200));
    QCOMPARE(geometryOf(names::harvestButton), harvest.translated(0, 200));
    QCOMPARE(geometryOf(names::checkButton), check.translated(300, 200));
    QCOMPARE(geometryOf(names::countLabel), count.translated(300, 0));
    mainWindow.resize(designed / 2);
    QTRY_COMPARE(geometryOf(names::junkList), grid);
    QCOMPARE(geometryOf(names::checkButton), check);

    // The junk list: its header, widths and the empty last row.
    auto* view = control<QTableView>(&mainWindow, names::junkList);
    QAbstractItemModel* list = view->model();
    QCOMPARE(list->rowCount(), 1);
    QCOMPARE(list->columnCount(), 3);
    QCOMPARE(list->headerData(0, Qt::Horizontal).toString(), QStringLiteral("タイトル"));
    QCOMPARE(list->headerData(1, Qt::Horizontal).toString(), QStringLiteral("差出人アドレス"));
    QCOMPARE(list->headerData(2, Qt::Horizontal).toString(), QString());
    QCOMPARE(view->horizontalHeader()->sectionSize(0), px(2370));
    QCOMPARE(view->horizontalHeader()->sectionSize(1), px(7000));
  }

  void checkFillsTheListAndCount() {
    ui::MainWindow& mainWindow = f->startMainWindow();
    auto* view = control<QTableView>(&mainWindow, names::junkList);
    QTest::mouseClick(control<QPushButton>(&mainWindow, names::checkButton), Qt::LeftButton);
    QVERIFY(test::workEnded(mainWindow));
    QCOMPARE(captionOf(control(&mainWindow, names::countLabel)), QStringLiteral("2件"));
    QCOMPARE(captionOf(control(&mainWindow, names::lastCountLabel)), QStringLiteral("1"));
    QAbstractItemModel* list = view->model();
    QCOMPARE(list->rowCount(), 3);
    QCOMPARE(list->index(0, 0).data().toString(), QStringLiteral("特価セール"));
    QCOMPARE(list->index(0, 1).data().toString(),
             QStringLiteral(" \"激安ショップ\" <sale@junk.example>"));
    QCOMPARE(list->index(0, 2).data().toString(), QString::fromStdString(entryLine(kMails[1])));
    QCOMPARE(list->index(1, 0).data().toString(), QStringLiteral("無題"));
    QCOMPARE(list->index(2, 2).data().toString(), QString());
    QCOMPARE(readBytes(f->inbox("ENTRY.LST")),
             Cp932Text::fromUtf8(entryLine(kMails[0])).bytes() + "\r\n");
    QVERIFY(f->prompter.messages.empty());

    // A second check moves nothing and shows the same count.
    QTest::mouseClick(control<QPushButton>(&mainWindow, names::checkButton), Qt::LeftButton);
    QVERIFY(test::workEnded(mainWindow));
    QCOMPARE(list->rowCount(), 3);
    QCOMPARE(captionOf(control(&mainWindow, names::countLabel)), QStringLiteral("2件"));
  }

  // A double click on a row, or Return or Enter on the current row, asks and returns it (Space
  // shows the mail instead).
  void doubleClickRestores_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<int>("key");  // 0: a double click
    QTest::newRow("Yes") << 0 << true << true << 0;
    QTest::newRow("No") << 0 << false << false << 0;
    QTest::newRow("the empty last row") << 2 << true << false << 0;
    QTest::newRow("Return, Yes") << 0 << true << true << int(Qt::Key_Return);
    QTest::newRow("Enter, No") << 0 << false << false << int(Qt::Key_Enter);
    QTest::newRow("Return on the empty last row") << 2 << true << false << int(Qt::Key_Return);
  }
  void doubleClickRestores() {
    QFETCH(int, row);
    QFETCH(bool, answer);
    QFETCH(bool, restored);
    QFETCH(int, key);
    ui::MainWindow& mainWindow = f->startMainWindow();
    QTest::mouseClick(control<QPushButton>(&mainWindow, names::checkButton), Qt::LeftButton);
    QVERIFY(test::workEnded(mainWindow));
    const std::string entries = readBytes(f->inbox("ENTRY.LST"));
    const std::string trash = readBytes(f->trashIndex());
    auto doubleClick = [&] {
      if (!key) return doubleClickRow(mainWindow, row);
      QTableView* list = view(mainWindow);
      list->setFocus();
      list->setCurrentIndex(list->model()->index(row, 1));
      QTest::keyClick(list, Qt::Key(key));
    };
    f->prompter.answers = {answer};
    doubleClick();
    QVERIFY(test::workEnded(mainWindow));

    const bool asked = row < 2;
    QCOMPARE(f->prompter.questions.size(), std::size_t(asked ? 1 : 0));
    if (asked) {
      QCOMPARE(f->prompter.questions[0],
               msg::restoreQuestion("特価セール", " \"激安ショップ\" <sale@junk.example>"));
    }
    auto* view = control<QTableView>(&mainWindow, names::junkList);
    const QColor blue(0, 0, 255);
    for (int column = 0; column < 3; ++column) {
      QCOMPARE(view->model()->index(row, column).data(Qt::BackgroundRole).value<QBrush>().color() ==
                   blue,
               restored);
    }
    const std::string line = Cp932Text::fromUtf8(entryLine(kMails[1])).bytes();
    const bool registered =
        std::ranges::count(f->registeredAddresses(), std::string("sale@junk.example")) == 1;
    QCOMPARE(registered, restored);
    if (restored) {
      QCOMPARE(readBytes(f->inbox("ENTRY.LST")), entries + line + "\r\n");
      QVERIFY(readBytes(f->trashIndex()).find(line) == std::string::npos);
      // A blue row does nothing more.
      doubleClick();
      QCOMPARE(f->prompter.questions.size(), std::size_t(1));
    } else {
      QCOMPARE(readBytes(f->inbox("ENTRY.LST")), entries);
      QCOMPARE(readBytes(f->trashIndex()), trash);
    }
    QCOMPARE(captionOf(control(&mainWindow, names::countLabel)), QStringLiteral("2件"));
  }

  // Shift+Down selects a second row; Delete asks once, naming how many, and returns both in one
  // step: the sender registered, the mail without one remembered, both rows blue.
  void selectedMailsReturnTogether() {
    ui::MainWindow& mainWindow = f->startMainWindow();
    QTest::mouseClick(control<QPushButton>(&mainWindow, names::checkButton), Qt::LeftButton);
    QVERIFY(test::workEnded(mainWindow));
    const std::string entries = readBytes(f->inbox("ENTRY.LST"));
    QTableView* list = view(mainWindow);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(list->selectionModel()->selectedRows().size(), 2);
    f->prompter.answers = {true};
    QTest::keyClick(list, Qt::Key_Delete);
    QVERIFY(test::workEnded(mainWindow));
    QCOMPARE(f->prompter.questions, std::vector<std::string>{msg::restoreManyQuestion(2)});
    QCOMPARE(
        readBytes(f->inbox("ENTRY.LST")),
        entries + Cp932Text::fromUtf8(entryLine(kMails[1]) + "\r\n" + entryLine(kMails[2]) + "\r\n")
                      .bytes());
    QCOMPARE(readBytes(f->trashIndex()), std::string());
    QCOMPARE(std::ranges::count(f->registeredAddresses(), std::string("sale@junk.example")), 1);
    for (int row : {0, 1}) {
      QCOMPARE(list->model()->index(row, 0).data(Qt::BackgroundRole).value<QBrush>().color(),
               QColor(0, 0, 255));
    }
    // The next check moves neither again.
    QTest::mouseClick(control<QPushButton>(&mainWindow, names::checkButton), Qt::LeftButton);
    QVERIFY(test::workEnded(mainWindow));
    QCOMPARE(list->model()->rowCount(), 3);
  }

  // Ctrl+Z first brings back the list that the clear emptied, then returns the mails of the last
  // check, registering nobody, after a question naming how many; then there is nothing to undo.
  void undoTheClearThenTheCheck() {
    ui::MainWindow& mainWindow = f->startMainWindow();
    QTest::mouseClick(control<QPushButton>(&mainWindow, names::checkButton), Qt::LeftButton);
    QVERIFY(test::workEnded(mainWindow));
    const std::string entries = readBytes(f->inbox("ENTRY.LST"));
    f->prompter.answers = {true, true};
    QTest::mouseClick(control<QPushButton>(&mainWindow, names::clearListButton), Qt::LeftButton);
    QCOMPARE(captionOf(control(&mainWindow, names::countLabel)), QStringLiteral("0件"));
    QTest::keyClick(&mainWindow, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(captionOf(control(&mainWindow, names::countLabel)), QStringLiteral("2件"));
    QCOMPARE(view(mainWindow)->model()->index(0, 0).data().toString(),
             QStringLiteral("特価セール"));
    QCOMPARE(f->prompter.questions.size(), std::size_t(1));

    QTest::keyClick(&mainWindow, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(test::workEnded(mainWindow));
    QCOMPARE(f->prompter.questions.back(), msg::undoQuestion(2));
    QCOMPARE(
        readBytes(f->inbox("ENTRY.LST")),
        entries + Cp932Text::fromUtf8(entryLine(kMails[1]) + "\r\n" + entryLine(kMails[2]) + "\r\n")
                      .bytes());
    QCOMPARE(std::ranges::count(f->registeredAddresses(), std::string("sale@junk.example")), 0);
    QCOMPARE(
        view(mainWindow)->model()->index(1, 0).data(Qt::BackgroundRole).value<QBrush>().color(),
        QColor(0, 0, 255));
    QTest::keyClick(&mainWindow, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f->prompter.messages.back(), std::string(msg::kNothingToUndo));
  }

  // A mail moved on its provider's verdict is dark red on pale red, its tooltips name the server
  // and the result; once returned it is blue like any other.
  void forgedSenderRowsStandOut() {
    JunkList list;
    list.add(JunkMail{Cp932Text::fromUtf8("stranger"), Cp932Text::fromUtf8(" a@junk.example"),
                      Cp932Text::fromUtf8("00000001:stranger")});
    list.add(JunkMail{Cp932Text::fromUtf8("bank"),
                      Cp932Text::fromUtf8(" info@bank.example"),
                      Cp932Text::fromUtf8("00000002:bank"),
                      false,
                      {},
                      ForgedSender{"mx.provider.example", "dmarc=fail", "bank.example"}});
    ui::JunkListModel model(list);
    auto background = [&](int row) {
      return model.index(row, 0).data(Qt::BackgroundRole).value<QBrush>().color();
    };
    const QString note = QString::fromStdString(
        msg::forgedSenderNote("mx.provider.example", "dmarc=fail", "bank.example"));
    QCOMPARE(model.index(0, 1).data(Qt::ToolTipRole).toString(), QStringLiteral(" a@junk.example"));
    QVERIFY(!model.index(0, 0).data(Qt::BackgroundRole).isValid());
    for (int column = 0; column < 3; ++column) {
      QVERIFY(model.index(1, column).data(Qt::ToolTipRole).toString().endsWith("\n" + note));
      QCOMPARE(model.index(1, column).data(Qt::BackgroundRole).value<QBrush>().color(),
               background(1));
    }
    QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral(" info@bank.example"));
    QVERIFY(background(1) != QColor(0, 0, 255) && background(1) != QColor(Qt::white));
    list.markRestored(1);
    QCOMPARE(background(1), QColor(0, 0, 255));
  }

  // The list and the restore question show a sender's encoded words decoded; the row keeps the
  // From text as read, and the restore registers from that text.
  void encodedSenderShownDecoded() {
    const std::string encoded = "=?ISO-2022-JP?B?GyRCJU4lLyU/JWolOURMPy4bKEI=?=";
    f->writeMailbox({{"00000009", "お知らせ", encoded + " <news@example.jp>"}});
    ui::MainWindow& mainWindow = f->startMainWindow();
    QTest::mouseClick(control<QPushButton>(&mainWindow, names::checkButton), Qt::LeftButton);
    QVERIFY(test::workEnded(mainWindow));
    const QModelIndex from = view(mainWindow)->model()->index(0, 1);
    const QString decoded = QStringLiteral(" ノクタリス通信 <news@example.jp>");
    QCOMPARE(from.data().toString(), decoded);
    QCOMPARE(from.data(Qt::ToolTipRole).toString(), decoded);
    QCOMPARE(f->session.junkList.row(0).fromText.utf8(), " " + encoded + " <news@example.jp>");

    f->prompter.answers = {true};
    doubleClickRow(mainWindow, 0);
    QVERIFY(test::workEnded(mainWindow));
    QCOMPARE(f->prompter.questions,
             std::vector<std::string>{msg::restoreQuestion("お知らせ", decoded.toStdString())});
    ResultSet names =
        f->db->query("SELECT 予備１ FROM メール WHERE メール = ? ;", {"news@example.jp"});
    QVERIFY(!names.eof());
    QCOMPARE(names.text(0), encoded);
  }

  void clearAsksFirst_data() {
    QTest::addColumn<bool>("answer");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
  }
  void clearAsksFirst() {
    QFETCH(bool, answer);
    ui::MainWindow& mainWindow = f->startMainWindow();
    QTest::mouseClick(control<QPushButton>(&mainWindow, names::checkButton), Qt::LeftButton);
    QVERIFY(test::workEnded(mainWindow));
    const std::string trash = readBytes(f->trashIndex());
    f->prompter.answers = {answer};
    QTest::mouseClick(control<QPushButton>(&mainWindow, names::clearListButton), Qt::LeftButton);
    QCOMPARE(f->prompter.questions,
             std::vector<std::string>{"迷惑メールリストをクリアします。よろしいですか？"});
    auto* view = control<QTableView>(&mainWindow, names::junkList);
    QCOMPARE(view->model()->rowCount(), answer ? 1 : 3);
    QCOMPARE(captionOf(control(&mainWindow, names::countLabel)),
             answer ? QStringLiteral("0件") : "2件");
    QCOMPARE(view->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("タイトル"));
    QCOMPARE(captionOf(control(&mainWindow, names::lastCountLabel)), QStringLiteral("1"));
    QCOMPARE(readBytes(f->trashIndex()), trash);
  }

  // A row that the list no longer holds is drawn empty: a message box of the check that emptied
  // the list lets the view draw before it learns of that.
  void rowsGoneBeforeTheViewKnows() {
    auto mail = [](const char* title) {
      JunkMail row;
      row.title = Cp932Text::fromUtf8(title);
      row.restored = true;
      return row;
    };
    JunkList list;
    list.add(mail("題"));
    ui::JunkListModel model(list);
    QCOMPARE(model.rowCount(), 2);
    list.clear();
    QCOMPARE(model.index(0, 0).data(), QVariant());
    QCOMPARE(model.index(0, 0).data(Qt::BackgroundRole), QVariant());
    list.add(mail("新"));
    QCOMPARE(model.index(0, 0).data(), QVariant());
    model.sync();
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("新"));
  }

  // A check, a trial or a restore on a mailbox folder that is not there says so, naming it.
  void missingMailboxFolderIsNamed() {
    const std::string gone = (f->dir / "Unmounted" / "Mail").string() + "/";
    f->setting("フォルダ", gone);
    ui::MainWindow& mainWindow = f->startMainWindow();
    QTest::mouseClick(control<QPushButton>(&mainWindow, names::checkButton), Qt::LeftButton);
    QVERIFY(test::workEnded(mainWindow));
    QCOMPARE(f->prompter.messages, std::vector<std::string>{msg::mailboxFolderMissing(gone)});
    // A folder that is there but holds no mailbox is a mailbox not set up.
    std::filesystem::create_directories(f->dir / "Unmounted" / "Mail");
    QTest::mouseClick(control<QPushButton>(&mainWindow, names::checkButton), Qt::LeftButton);
    QVERIFY(test::workEnded(mainWindow));
    QCOMPARE(f->prompter.messages.back(), std::string(msg::kMailboxNotSet));
  }

  // The count shows whole, however long, in either font.
  void longCountShowsWhole() {
    ui::MainWindow& mainWindow = f->startMainWindow();
    f->session.listedCount = 10008;
    f->session.trial = true;
    auto* count = control<QLabel>(&mainWindow, names::countLabel);
    QTRY_COMPARE(count->text(), QStringLiteral("10008件（試し）"));
    QVERIFY(count->fontMetrics().horizontalAdvance(count->text()) <= count->contentsRect().width());
    QVERIFY(count->geometry().left() > control(&mainWindow, names::junkListCaption)->x() +
                                           control(&mainWindow, names::junkListCaption)->width());
  }

  // A long mailbox folder is shortened in its middle, the whole in the tooltip.
  void longMailboxFolderElided() {
    const std::string longFolder = "/" + std::string(120, 'x') + "/Mail/";
    f->setting("フォルダ", longFolder);
    ui::MainWindow& mainWindow = f->startMainWindow();
    auto* label = control<QLabel>(&mainWindow, names::mailboxLabel);
    QVERIFY(label->text().contains(QChar(0x2026)));
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
    QCOMPARE(label->toolTip(), QString::fromStdString(longFolder));
    mainWindow.resize(mainWindow.width() * 3, mainWindow.height());
    QTRY_COMPARE(label->text(), QString::fromStdString(" " + longFolder));
  }

  // The folder and the interval that another program stores are taken while the window is open;
  // the list's mails belong to the folder before, and go with it.
  void followsSettingsStoredElsewhere() {
    ui::MainWindow& mainWindow = f->startMainWindow();
    QTest::mouseClick(control<QPushButton>(&mainWindow, names::checkButton), Qt::LeftButton);
    QVERIFY(test::workEnded(mainWindow));
    saveSetting(*f->db, "timer", "5");
    QTRY_COMPARE(f->appState.timer.interval, 300);
    QCOMPARE(captionOf(control(&mainWindow, names::countLabel)), QStringLiteral("2件"));
    const std::string other = (f->dir / "Other").string() + "/";
    saveSetting(*f->db, "フォルダ", other);
    QTRY_COMPARE(captionOf(control(&mainWindow, names::mailboxLabel)),
                 QString::fromStdString(" " + other));
    QCOMPARE(f->appState.mailboxFolder, other);
    QCOMPARE(captionOf(control(&mainWindow, names::countLabel)), QStringLiteral("0件"));
    QCOMPARE(view(mainWindow)->model()->rowCount(), 1);
  }

  // Every control that takes the focus has a name for screen readers: its label's caption, a
  // button's caption without the blanks that space it out.
  void accessibleNames_data() {
    QTest::addColumn<QString>("button");  // the button that opens the window; none: the main one
    QTest::addColumn<QString>("window");
    QTest::newRow("main") << "" << names::mainWindow;
    QTest::newRow("add") << names::addAddressButton << names::addAddressWindow;
    QTest::newRow("delete") << names::deleteAddressButton << names::deleteAddressWindow;
    QTest::newRow("settings") << names::settingsButton << names::settingsWindow;
  }
  void accessibleNames() {
    QFETCH(QString, button);
    QFETCH(QString, window);
    ui::MainWindow& mainWindow = f->startMainWindow();
    QWidget* shown = button.isEmpty() ? &mainWindow : f->open(button.toUtf8(), window.toUtf8());
    QVERIFY(shown);
    for (QWidget* widget : shown->findChildren<QWidget*>()) {
      if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible() ||
          widget->objectName().isEmpty() || widget->objectName().startsWith("qt_")) {
        continue;
      }
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
      QVERIFY(accessible);
      const QString name = accessible->text(QAccessible::Name);
      QVERIFY2(!name.isEmpty() && !name.contains(' ') && !name.contains(QChar(0x3000)),
               qPrintable(widget->objectName() + ": " + name));
    }
    if (window == QLatin1String(names::settingsWindow)) {
      QCOMPARE(control(shown, names::okButton)->accessibleName(), QStringLiteral("ＯＫ"));
      QCOMPARE(control(shown, names::folderList)->accessibleName(),
               QStringLiteral("メールボックス指定"));
    }
  }

  // Each button that opens a secondary window: shown beside the main window, which takes no
  // input until the secondary window is closed.
  void secondaryWindows_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QPoint>("offset");  // twips from the main window's edges
    QTest::newRow(names::addAddressButton)
        << names::addAddressButton << names::addAddressWindow << QPoint(1000, 1000);
    QTest::newRow(names::deleteAddressButton)
        << names::deleteAddressButton << names::deleteAddressWindow << QPoint(1000, 1000);
    QTest::newRow(names::settingsButton)
        << names::settingsButton << names::settingsWindow << QPoint(1000, 0);
    QTest::newRow(names::harvestButton)
        << names::harvestButton << names::harvestWindow << QPoint(0, 2000);
  }
  void secondaryWindows() {
    QFETCH(QString, button);
    QFETCH(QString, window);
    QFETCH(QPoint, offset);
    f->setting("位置x", "3000");
    f->setting("位置y", "1500");
    ui::MainWindow& mainWindow = f->startMainWindow();
    QCOMPARE(mainWindow.pos(), QPoint(px(3000), px(1500)));
    QWidget* opened = f->open(button.toUtf8(), window.toUtf8());
    QVERIFY(opened);
    QVERIFY(!mainWindow.isEnabled());
    QCOMPARE(opened->pos(), mainWindow.pos() + QPoint(px(offset.x()), px(offset.y())));
    // The main window cannot be closed meanwhile.
    QVERIFY(!mainWindow.close());
    opened->close();
    QVERIFY(mainWindow.isEnabled());
    QVERIFY(f->registeredAddresses() == std::vector<std::string>{"taro@example.jp"});
  }

  // Each secondary window stays above the main window: a dialog with the main window as its
  // transient parent (the window system keeps only a dialog above it). Activating the main
  // window meanwhile hands the focus on to it; message boxes go to it; Escape closes it as its
  // close box does, and the focus returns to the button that opened it.
  void secondaryWindowStaysInFront_data() { secondaryWindows_data(); }
  void secondaryWindowStaysInFront() {
    QFETCH(QString, button);
    QFETCH(QString, window);
    ui::MainWindow& mainWindow = f->startMainWindow();
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow));
    auto* opener = control<QPushButton>(&mainWindow, button.toUtf8());
    opener->setFocus();
    QWidget* opened = f->open(button.toUtf8(), window.toUtf8());
    QVERIFY(opened);
    QCOMPARE(opened->windowType(), Qt::Dialog);
    QCOMPARE(opened->windowHandle()->transientParent(), mainWindow.windowHandle());
    QCOMPARE(mainWindow.frontWindow(), opened);

    mainWindow.activateWindow();
    QTRY_VERIFY(opened->isActiveWindow());

    QWidget* focused = opened->focusWidget() ? opened->focusWidget() : opened;
    QTest::keyClick(focused, Qt::Key_Escape);
    QVERIFY(!test::window(window.toUtf8()));
    QVERIFY(mainWindow.isEnabled());
    QCOMPARE(mainWindow.frontWindow(), &mainWindow);
    QCOMPARE(mainWindow.focusWidget(), opener);
    QVERIFY(f->registeredAddresses() == std::vector<std::string>{"taro@example.jp"});
  }

  // The list is one stop in the tab order: Tab and Shift+Tab leave it; Escape does not close the
  // main window.
  void tabLeavesTheList() {
    ui::MainWindow& mainWindow = f->startMainWindow();
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow));
    QTest::mouseClick(control(&mainWindow, names::checkButton), Qt::LeftButton);
    QVERIFY(test::workEnded(mainWindow));
    QWidget* grid = view(mainWindow);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), control(&mainWindow, names::checkButton));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), control(&mainWindow, names::previewButton));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(mainWindow.isVisible());
  }

  // Enter and the keypad's Enter press the button that has the focus.
  void enterPressesTheFocusedButton_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
  }
  void enterPressesTheFocusedButton() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    ui::MainWindow& mainWindow = f->startMainWindow();
    QWidget* checkButton = control(&mainWindow, names::checkButton);
    QCOMPARE(mainWindow.focusWidget(), checkButton);
    QTest::keyClick(checkButton, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(test::workEnded(mainWindow));
    QCOMPARE(captionOf(control(&mainWindow, names::countLabel)), QStringLiteral("2件"));
  }

  // the timer runs the automatic check also while a secondary window is open.
  void automaticCheckWhileASecondaryWindowIsOpen() {
    f->setting("timer", "1");
    ui::MainWindow& mainWindow = f->startMainWindow();
    f->appState.timer.startSecond -= 60;  // the first interval is over
    QTest::mouseClick(control<QPushButton>(&mainWindow, names::deleteAddressButton),
                      Qt::LeftButton);
    QVERIFY(!mainWindow.isEnabled());
    QTRY_COMPARE(captionOf(control(&mainWindow, names::countLabel)), QStringLiteral("2件"));
    QCOMPARE(view(mainWindow)->model()->rowCount(), 3);
  }

  void exportThroughTheFileDialog_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    // The dialog adds ".csv" to a name without an extension; the name it gives is written.
    QTest::newRow("with .csv") << "list.csv"
                               << "list.csv";
    QTest::newRow("another extension") << "addr.txt"
                                       << "addr.txt";
    QTest::newRow("in capitals") << "ADDR.CSV"
                                 << "ADDR.CSV";
    QTest::newRow("cancelled") << ""
                               << "";
  }
  void exportThroughTheFileDialog() {
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    ui::MainWindow& mainWindow = f->startMainWindow();
    f->csvChoice =
        chosen.isEmpty() ? chosen : QString::fromStdString((f->dir / "").string()) + chosen;
    QTest::mouseClick(control<QPushButton>(&mainWindow, names::exportButton), Qt::LeftButton);
    if (written.isEmpty()) {
      QVERIFY(f->prompter.messages.empty());
      return;
    }
    QCOMPARE(readBytes(f->dir / written.toStdString()), " ,taro@example.jp\r\n");
    QCOMPARE(f->prompter.messages,
             std::vector<std::string>{"アドレスを全てファイルにエクスポートしました。"});
  }

  // The shut-down stores the window's place (an edge at 0 too) and the first column's width; the
  // next start-up puts them back.
  void placeAndWidthKeptAcrossRestart_data() {
    QTest::addColumn<QPoint>("place");
    QTest::newRow("inside the screen") << QPoint(100, 80);
    QTest::newRow("at the screen's corner") << QPoint(0, 0);
  }
  void placeAndWidthKeptAcrossRestart() {
    QFETCH(QPoint, place);
    f->setting("位置x", "1500");
    f->setting("位置y", "1500");
    ui::MainWindow& mainWindow = f->startMainWindow();
    mainWindow.move(place);
    view(mainWindow)->horizontalHeader()->resizeSection(0, 200);
    f->closeMainWindow();
    ui::MainWindow& again = f->startMainWindow();
    QCOMPARE(again.pos(), place);
    QCOMPARE(view(again)->horizontalHeader()->sectionSize(0), 200);
  }

  // A place stored on a larger screen opens the window whole on this one; showing the window
  // from the tray brings back one that was moved off the screen meanwhile.
  void windowStaysOnTheScreen() {
    f->setting("位置x", "150000");
    f->setting("位置y", "90000");
    ui::MainWindow& mainWindow = f->startMainWindow();
    const QRect screen = mainWindow.screen()->availableGeometry();
    QVERIFY2(screen.contains(QRect(mainWindow.pos(), mainWindow.size())),
             qPrintable(QStringLiteral("%1,%2").arg(mainWindow.x()).arg(mainWindow.y())));
    mainWindow.move(-3000, 5000);
    QTRY_COMPARE(mainWindow.pos(), QPoint(-3000, 5000));
    mainWindow.bringToFront();
    QTRY_VERIFY(screen.contains(QRect(mainWindow.pos(), mainWindow.size())));
  }

  // A store that cannot be opened is named with the reason and left as it was.
  void storeThatCannotBeOpened() {
    writeBytes(f->storePath(), "no store");
    ui::MainWindow mainWindow(f->appState, f->session, f->prompter, f->storePath());
    try {
      mainWindow.load();
      QFAIL("loaded");
    } catch (const Error& e) {
      QVERIFY(std::string(e.what()).find(f->storePath().string()) != std::string::npos);
    }
    QCOMPARE(readBytes(f->storePath()), "no store");
  }

  // Without a display the program says so and ends with status 1; --version needs none and
  // touches no store.
  void withoutDisplay() {
    const QString store = QString::fromStdString(f->storePath().string());
    const QString version = QStringLiteral("noctaris %1\n").arg(kVersion);
    struct Case {
      QStringList args;
      int status;
      QString out;
      QString errStart;  // none on stderr when empty
    } cases[] = {
        {{"--store", store}, 1, "", ui::qText(msg::kNoDisplay)},
        {{"--version"}, 0, version, ""},
        {{"--store", store, "-v"}, 0, version, ""},
        {{"--help"}, 0, ui::qText(msg::desktopHelp()), ""},
        {{"--store", store, "--unknown"}, 1, "", "noctaris: "},
    };
    std::filesystem::remove(f->storePath());
    for (const Case& c : cases) {
      QProcess program;
      program.setProcessEnvironment(QProcessEnvironment());
      program.start(QStringLiteral(NOCTARIS_PATH), c.args);
      QVERIFY(program.waitForFinished(10000));
      QCOMPARE(program.exitCode(), c.status);
      QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()), c.out);
      const QString err = QString::fromUtf8(program.readAllStandardError());
      QVERIFY2(c.errStart.isEmpty() ? err.isEmpty() : err.startsWith(c.errStart), qPrintable(err));
    }
    QVERIFY(!std::filesystem::exists(f->storePath()));
  }

  // The application's icon, in every drawn size, is the main window's too.
  void applicationIcon() {
    const QIcon icon = QApplication::windowIcon();
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
      QVERIFY2(icon.availableSizes().contains(QSize(size, size)),
               qPrintable(QString::number(size)));
      QCOMPARE(icon.pixmap(size).size(), QSize(size, size));
    }
    QCOMPARE(f->startMainWindow().windowIcon().cacheKey(), icon.cacheKey());
  }

 private:
  static QTableView* view(QWidget& mainWindow) {
    return control<QTableView>(&mainWindow, names::junkList);
  }
  // Through the window, so that the double click comes after a second press as it does on a
  // screen.
  static void doubleClickRow(QWidget& mainWindow, int row) {
    const QRect cell = view(mainWindow)->visualRect(view(mainWindow)->model()->index(row, 1));
    QTest::mouseDClick(mainWindow.windowHandle(), Qt::LeftButton, {},
                       view(mainWindow)->viewport()->mapTo(&mainWindow, cell.center()));
  }
};

}  // namespace
}  // namespace noctaris

QTEST_MAIN(noctaris::MainWindowTest)
#include "main_window_test.moc"
