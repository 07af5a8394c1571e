#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <filesystem>

#include "app/app_state.h"
#include "common/messages.h"
#include "harvest/own_addresses.h"
#include "store/schema.h"
#include "ui/application.h"
#include "ui/folder_list_box.h"
#include "ui_test_support.h"

namespace noctaris {
namespace {

namespace fs = std::filesystem;
using test::captionOf;
using test::control;
using test::px;

class SettingsWindowTest : public test::WindowTest {
  Q_OBJECT

  void prepare() override {
    f->writeMailbox({{"00000001", "特価", "sale@junk.example"}});
    for (const char* folder : {"Other/b", "Other/A", "Other/c", "Other/gone"}) {
      fs::create_directories(f->dir / folder);
    }
  }

 private slots:
  void geometry_data() {
    test::layoutTable({
        {names::settingsWindow, "設定", {0, 0, 3135, 6930}},
        {names::mailboxChoiceCaption, "メールボックス指定", {120, 60, 2295, 255}, 11.25},
        {names::driveBox, "", {120, 360, 2895, 300}},
        {names::folderList, "", {120, 720, 2895, 2820}},
        {names::timerCaption, "タイマー指定", {120, 3720, 1335, 255}, 11.25},
        {names::timerBox, "なし", {120, 4020, 855, 345}, 11.25},
        {names::minutesCaption, "分", {1020, 4050, 255, 255}, 11.25},
        {names::okButton, "Ｏ Ｋ", {2280, 3960, 735, 375}},
        {names::providerVerdictBox, "送信ドメイン認証の判定に従う", {120, 4470, 2895, 255}},
        // The own addresses' panel, and its controls within it.
        {names::ownAddressesPanel, "", {0, 4830, 3135, 2100}},
        {names::ownAddressesCaption, "自分のアドレス（1 行に 1 つ）", {120, 0, 2895, 255}, 11.25},
        {names::ownAddressesText, "", {120, 300, 2895, 780}},
        {names::proposeOwnButton, "送信済みから推定", {120, 1140, 1695, 345}},
        {names::recipientsAfterSendBox, "送信メールの宛先を自動登録", {120, 1530, 2895, 255}},
        {names::harvestRecipientsBox, "抽出で送信メールの宛先も登録", {120, 1830, 2895, 255}},
    });
  }
  void geometry() {
    QWidget* settingsWindow = f->open(names::settingsButton, names::settingsWindow);
    const bool drive = QByteArray(QTest::currentDataTag()) == names::driveBox;
    test::verifyLayout(settingsWindow,
                       drive ? captionOf(control(settingsWindow, names::driveBox)) : QString());
  }

  void windowAndFocus() {
    QWidget* settingsWindow = f->open(names::settingsButton, names::settingsWindow);
    QVERIFY(settingsWindow->windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(settingsWindow->focusWidget()->objectName(), QLatin1String(names::folderList));
    QCOMPARE(
        test::tabOrder(control(settingsWindow, names::folderList)),
        QStringList({names::folderList, names::okButton, names::driveBox, names::timerBox,
                     names::providerVerdictBox, names::ownAddressesText, names::proposeOwnButton,
                     names::recipientsAfterSendBox, names::harvestRecipientsBox}));
    auto* timerBox = control<QComboBox>(settingsWindow, names::timerBox);
    QVERIFY(!timerBox->isEditable());
    QCOMPARE(timerBox->count(), 31);
    QCOMPARE(timerBox->itemText(0), QStringLiteral("なし"));
    QCOMPARE(timerBox->itemText(1), QStringLiteral("1"));
    QCOMPARE(timerBox->itemText(30), QStringLiteral("30"));
    QVERIFY(!control<QPushButton>(settingsWindow, names::okButton)->autoDefault());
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
    QTest::newRow("45") << "45"
                        << "" << 0;
  }
  void loadsTheStoredInterval() {
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(int, key);
    f->setting("timer", stored.toStdString());
    QWidget* settingsWindow = f->open(names::settingsButton, names::settingsWindow);
    QCOMPARE(control<QComboBox>(settingsWindow, names::timerBox)->currentText(), shown);
    QCOMPARE(folderList(settingsWindow)->path(), folder("Mail"));
    if (key) {
      QTest::keyClick(folderList(settingsWindow), Qt::Key_Tab);
      QTest::keyClick(settingsWindow->focusWidget(), Qt::Key(key));
      QVERIFY(!test::window(names::settingsWindow));
    } else {
      QTest::mouseClick(control(settingsWindow, names::okButton), Qt::LeftButton);
    }
    QCOMPARE(readSetting(*f->db, "timer"), std::optional<std::string>(shown.toStdString()));
  }

  // the folder list: the chain down to the open folder, then its subfolders; a click only
  // highlights, a double click or Enter opens.
  void folderList() {
    f->setting("フォルダ", (f->dir / "Other").string() + "/");
    QWidget* settingsWindow = f->open(names::settingsButton, names::settingsWindow);
    ui::FolderListBox* list = folderList(settingsWindow);
    QCOMPARE(list->path(), folder("Other"));
    QStringList names;
    for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
    QCOMPARE(names.first(), QStringLiteral("/"));
    QCOMPARE(names.mid(names.size() - 6),
             QStringList({QString::fromStdString(f->dir.path().filename().string()), "Other", "A",
                          "b", "c", "gone"}));
    QCOMPARE(list->currentItem()->text(), QStringLiteral("Other"));

    QListWidgetItem* a = list->findItems("A", Qt::MatchExactly).first();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(a).center());
    QCOMPARE(list->currentItem(), a);
    QCOMPARE(list->path(), folder("Other"));
    // The open folder stays marked while another is highlighted, and it alone.
    QCOMPARE(marked(list), QStringList({"Other"}));
    QVERIFY(a->icon().pixmap(16).toImage() != list->openItem()->icon().pixmap(16).toImage());
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(list->path(), folder("Other/A"));
    QCOMPARE(marked(list), QStringList({"A"}));

    // Up the chain by a double click.
    QListWidgetItem* other = list->findItems("Other", Qt::MatchExactly).first();
    QTest::mouseDClick(
        settingsWindow->windowHandle(), Qt::LeftButton, {},
        list->viewport()->mapTo(settingsWindow, list->visualItemRect(other).center()));
    QCOMPARE(list->path(), folder("Other"));

    // A folder that is gone by the time it is opened leaves the list as it was.
    fs::remove(f->dir / "Other" / "gone");
    list->setCurrentItem(list->findItems("gone", Qt::MatchExactly).first());
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(list->path(), folder("Other"));

    // Choosing a drive moves the folder list to its root.
    auto* driveBox = control<QComboBox>(settingsWindow, names::driveBox);
    QVERIFY(driveBox->count() > 0);
    driveBox->setCurrentIndex(-1);
    driveBox->setCurrentIndex(0);
    QCOMPARE(list->path(), QDir::toNativeSeparators(driveBox->itemData(0).toString()));
  }

  // Saving stores both settings; the main window takes them. A folder without an inbox is stored
  // only after Yes; the list of the folder before is emptied, the pause box stays.
  void saveReloadsTheMainWindow() {
    f->setting("位置x", "1500");
    f->setting("位置y", "900");
    ui::MainWindow& mainWindow = f->startMainWindow();
    QTest::mouseClick(control(&mainWindow, names::checkButton), Qt::LeftButton);
    QVERIFY(test::workEnded(mainWindow));
    control<QCheckBox>(&mainWindow, names::pauseBox)->setChecked(true);
    QCOMPARE(captionOf(control(&mainWindow, names::countLabel)), QStringLiteral("1件"));
    mainWindow.move(px(3000), px(1200));
    QWidget* settingsWindow = f->open(names::settingsButton, names::settingsWindow);
    folderList(settingsWindow)->setPath(folder("Other"));
    control<QComboBox>(settingsWindow, names::timerBox)->setCurrentIndex(5);
    const std::string other = (f->dir / "Other").string() + "/";
    const std::string question = msg::noInboxQuestion((f->dir / "Other").string());
    f->prompter.answers = {false};
    QTest::mouseClick(control(settingsWindow, names::okButton), Qt::LeftButton);
    QCOMPARE(f->prompter.questions, std::vector<std::string>{question});
    QVERIFY(settingsWindow->isVisible());
    QCOMPARE(readSetting(*f->db, "timer"), std::optional<std::string>("なし"));
    f->prompter.answers = {true};
    QTest::mouseClick(control(settingsWindow, names::okButton), Qt::LeftButton);

    QVERIFY(!test::window(names::settingsWindow));
    QVERIFY(mainWindow.isEnabled());
    QCOMPARE(readSetting(*f->db, "フォルダ"), std::optional<std::string>(other));
    QCOMPARE(readSetting(*f->db, "timer"), std::optional<std::string>("5"));
    QCOMPARE(readSetting(*f->db, "位置x"), std::optional<std::string>("3000"));
    QCOMPARE(readSetting(*f->db, "位置y"), std::optional<std::string>("1200"));
    QCOMPARE(mainWindow.pos(), QPoint(px(3000), px(1200)));
    QCOMPARE(control<QTableView>(&mainWindow, names::junkList)->model()->rowCount(), 1);
    QCOMPARE(captionOf(control(&mainWindow, names::countLabel)), QStringLiteral("0件"));
    QCOMPARE(captionOf(control(&mainWindow, names::lastCountLabel)), QString());
    QVERIFY(control<QCheckBox>(&mainWindow, names::pauseBox)->isChecked());
    QCOMPARE(captionOf(control(&mainWindow, names::mailboxLabel)),
             QString::fromStdString(" " + other));
    QCOMPARE(f->appState.mailboxFolder, other);
    QCOMPARE(f->appState.timer.interval, 300);
    QCOMPARE(f->appState.timer.ticksHandled, 0);
  }

  // With the folder as it was, saving keeps the junk list, its count and the pause box: only
  // the interval is new, counted afresh.
  void saveKeepsTheList() {
    ui::MainWindow& mainWindow = f->startMainWindow();
    QTest::mouseClick(control(&mainWindow, names::checkButton), Qt::LeftButton);
    QVERIFY(test::workEnded(mainWindow));
    control<QCheckBox>(&mainWindow, names::pauseBox)->setChecked(true);
    f->appState.timer.ticksHandled = 4;
    QWidget* settingsWindow = f->open(names::settingsButton, names::settingsWindow);
    control<QComboBox>(settingsWindow, names::timerBox)->setCurrentIndex(2);
    QTest::mouseClick(control(settingsWindow, names::okButton), Qt::LeftButton);
    QVERIFY(!test::window(names::settingsWindow));
    QVERIFY(f->prompter.questions.empty());
    QCOMPARE(captionOf(control(&mainWindow, names::countLabel)), QStringLiteral("1件"));
    QCOMPARE(control<QTableView>(&mainWindow, names::junkList)->model()->rowCount(), 2);
    QVERIFY(control<QCheckBox>(&mainWindow, names::pauseBox)->isChecked());
    QCOMPARE(f->appState.timer.interval, 120);
    QCOMPARE(f->appState.timer.ticksHandled, 0);
  }

  // The verdict box shows the stored setting (on where the row is missing) and Ｏ Ｋ stores it; the
  // main window's check follows it from then on, its list and pause box as they were.
  void verdictBoxFollowsTheSetting() {
    ui::MainWindow& mainWindow = f->startMainWindow();
    QTest::mouseClick(control(&mainWindow, names::checkButton), Qt::LeftButton);
    QVERIFY(test::workEnded(mainWindow));
    control<QCheckBox>(&mainWindow, names::pauseBox)->setChecked(true);
    QVERIFY(f->appState.providerVerdict);
    for (const bool on : {false, true}) {
      QWidget* settingsWindow = f->open(names::settingsButton, names::settingsWindow);
      auto* box = control<QCheckBox>(settingsWindow, names::providerVerdictBox);
      QCOMPARE(box->isChecked(), !on);
      box->setChecked(on);
      QTest::mouseClick(control(settingsWindow, names::okButton), Qt::LeftButton);
      QVERIFY(!test::window(names::settingsWindow));
      QCOMPARE(readSetting(*f->db, "送信ドメイン認証"),
               std::optional<std::string>(on ? "on" : "off"));
      QCOMPARE(f->appState.providerVerdict, on);
      QCOMPARE(captionOf(control(&mainWindow, names::countLabel)), QStringLiteral("1件"));
      QVERIFY(control<QCheckBox>(&mainWindow, names::pauseBox)->isChecked());
    }
  }

  // A stored folder that is not there (a drive not mounted) is named, and the list shows the
  // nearest folder above it; saving without choosing another keeps the stored one.
  void storedFolderMissing() {
    const std::string gone = (f->dir / "Other" / "Drive" / "Mail").string() + "/";
    f->setting("フォルダ", gone);
    QWidget* settingsWindow = f->open(names::settingsButton, names::settingsWindow);
    QTRY_COMPARE(f->prompter.messages, std::vector<std::string>{msg::storedFolderMissing(gone)});
    QCOMPARE(folderList(settingsWindow)->path(), folder("Other"));
    control<QComboBox>(settingsWindow, names::timerBox)->setCurrentIndex(3);
    QTest::mouseClick(control(settingsWindow, names::okButton), Qt::LeftButton);
    QVERIFY(f->prompter.questions.empty());
    QCOMPARE(readSetting(*f->db, "フォルダ"), std::optional<std::string>(gone));
    QCOMPARE(readSetting(*f->db, "timer"), std::optional<std::string>("3"));
    QCOMPARE(f->appState.mailboxFolder, gone);

    // Another folder chosen is stored as any other.
    settingsWindow = f->open(names::settingsButton, names::settingsWindow);
    QTRY_COMPARE(f->prompter.messages.size(), std::size_t(2));
    folderList(settingsWindow)->setPath(folder("Mail"));
    QTest::mouseClick(control(settingsWindow, names::okButton), Qt::LeftButton);
    QCOMPARE(readSetting(*f->db, "フォルダ"),
             std::optional<std::string>((f->dir / "Mail").string() + "/"));
  }

  // After the restart the window shares the store with other programs as before: another program
  // that writes and ends leaves the WAL of the window's connection alone, and what both wrote is
  // kept once the window has closed.
  void storeIsSharedAfterTheRestart() {
    ui::MainWindow& mainWindow = f->startMainWindow();
    QWidget* settingsWindow = f->open(names::settingsButton, names::settingsWindow);
    QTest::mouseClick(control(settingsWindow, names::okButton), Qt::LeftButton);
    QVERIFY(mainWindow.isEnabled());
    const QString store = QString::fromStdString(f->storePath().string());
    auto cli = [&](const QStringList& args) {
      return QProcess::execute(QStringLiteral(NOCTARIS_CLI_PATH),
                               QStringList({QStringLiteral("--store"), store}) + args);
    };
    QCOMPARE(cli({"add", "cli1@example.jp"}), 0);
    QVERIFY2(fs::exists(f->storePath().string() + "-wal"), "WAL removed under the open window");
    saveSetting(*f->appState.db, "timer", "7");
    QCOMPARE(cli({"add", "cli2@example.jp"}), 0);
    f->closeMainWindow();
    f->db.reset();
    f->appState.db.reset();
    auto store2 = Store::open(f->storePath());
    QCOMPARE(readSetting(*store2, "timer"), std::optional<std::string>("7"));
    for (const char* address : {"cli1@example.jp", "cli2@example.jp"}) {
      QVERIFY2(!store2->query("SELECT メール FROM メール WHERE メール = ? ;", {address}).eof(),
               address);
    }
  }

  // The close box writes nothing and leaves the main window as it was.
  void closeBoxKeepsEverything() {
    ui::MainWindow& mainWindow = f->startMainWindow();
    QTest::mouseClick(control(&mainWindow, names::checkButton), Qt::LeftButton);
    QVERIFY(test::workEnded(mainWindow));
    QWidget* settingsWindow = f->open(names::settingsButton, names::settingsWindow);
    folderList(settingsWindow)->setPath(folder("Other"));
    control<QComboBox>(settingsWindow, names::timerBox)->setCurrentIndex(5);
    settingsWindow->close();
    QCOMPARE(readSetting(*f->db, "フォルダ"),
             std::optional<std::string>((f->dir / "Mail").string() + "/"));
    QCOMPARE(readSetting(*f->db, "timer"), std::optional<std::string>("なし"));
    QCOMPARE(captionOf(control(&mainWindow, names::countLabel)), QStringLiteral("1件"));
    QVERIFY(mainWindow.isEnabled());
  }

 private:
  static ui::FolderListBox* folderList(QWidget* settingsWindow) {
    return control<ui::FolderListBox>(settingsWindow, names::folderList);
  }
  // The folders drawn as the open one: in bold on a tint.
  // The proposal only fills the box for the user to read; Ｏ Ｋ stores what the boxes hold.
  void ownAddressesAreProposedAndStoredOnOk() {
    fs::create_directories(f->mailbox() / "Sent");
    for (const char* name : {"1.ALM", "2.ALM", "3.ALM"}) {
      test::writeBytes(f->mailbox() / "Sent" / name, "From: Me <me@example.jp>\r\n\r\n");
    }
    QWidget* settingsWindow = f->open(names::settingsButton, names::settingsWindow);
    auto* text = control<QPlainTextEdit>(settingsWindow, names::ownAddressesText);
    QVERIFY(text->toPlainText().isEmpty());
    control<QPushButton>(settingsWindow, names::proposeOwnButton)->click();
    QCOMPARE(text->toPlainText(), QStringLiteral("me@example.jp"));
    QCOMPARE(f->prompter.messages.size(), std::size_t{1});
    QVERIFY(readOwnAddresses(*f->db).empty());  // not used before the user confirms

    // Words that are no address keep the window open, named, with nothing stored.
    text->setPlainText("me@example.jp\nTaro <me2@example.jp>\n*@example.jp");
    control<QPushButton>(settingsWindow, names::okButton)->click();
    QVERIFY(settingsWindow->isVisible());
    QCOMPARE(f->prompter.messages.size(), std::size_t{2});
    for (const char* word : {"「Taro」", "「<me2@example.jp>」", "「*@example.jp」"}) {
      QVERIFY2(f->prompter.messages.back().find(word) != std::string::npos, word);
    }
    QVERIFY(readOwnAddresses(*f->db).empty());

    text->setPlainText("me@example.jp\nalt@example.jp, ME@example.jp");
    control<QCheckBox>(settingsWindow, names::recipientsAfterSendBox)->setChecked(true);
    QVERIFY(!control<QCheckBox>(settingsWindow, names::harvestRecipientsBox)->isChecked());
    control<QCheckBox>(settingsWindow, names::harvestRecipientsBox)->setChecked(true);
    QVERIFY(!readSetting(*f->db, schema::kHarvestRecipientsKey));  // not before Ｏ Ｋ
    control<QPushButton>(settingsWindow, names::okButton)->click();
    QCOMPARE(readOwnAddresses(*f->db),
             (std::vector<std::string>{"me@example.jp", "alt@example.jp"}));
    QCOMPARE(readSetting(*f->db, schema::kRecipientsAfterSendKey), std::optional<std::string>("1"));
    QCOMPARE(readSetting(*f->db, schema::kHarvestRecipientsKey), std::optional<std::string>("1"));

    settingsWindow = f->open(names::settingsButton, names::settingsWindow);
    QCOMPARE(control<QPlainTextEdit>(settingsWindow, names::ownAddressesText)->toPlainText(),
             QStringLiteral("me@example.jp\nalt@example.jp"));
    QVERIFY(control<QCheckBox>(settingsWindow, names::recipientsAfterSendBox)->isChecked());
    QVERIFY(control<QCheckBox>(settingsWindow, names::harvestRecipientsBox)->isChecked());
  }

  static QStringList marked(const ui::FolderListBox* list) {
    QStringList names;
    for (int i = 0; i < list->count(); ++i) {
      const QListWidgetItem* item = list->item(i);
      if (item->font().bold() && item->background().style() != Qt::NoBrush) names << item->text();
    }
    return names;
  }
  QString folder(const char* name) const {
    return QDir::toNativeSeparators(QString::fromStdString((f->dir / name).string()));
  }
};

}  // namespace
}  // namespace noctaris

QTEST_MAIN(noctaris::SettingsWindowTest)
#include "settings_window_test.moc"
