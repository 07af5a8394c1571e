/*
 * Builds the shared setup for the window tests. WindowTest creates a fresh UiFixture for each test
 * function and drops it after finish(), so every test gets its own store, opened when the fixture
 * is built, and a main window started only when asked for. writeMailbox lays out a mailbox folder
 * in CP932 with CR LF lines and points the store's folder setting at it. startMainWindow replaces
 * any earlier window with one loaded from that store. The free helpers find windows and controls
 * by name, read the text they show, walk the tab chain, and check a window against a layout table
 * given in twips.
 */
#include "ui_test_support.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <cmath>

#include "addresses/address_list.h"
#include "mailbox/cp932_text.h"
#include "store/store.h"
#include "support/mailbox_folder.h"
#include "ui/application.h"

namespace noctaris::test {

namespace {

// Turns UTF-8 test text into the CP932 bytes that the mailbox files hold.
std::string cp932(const std::string& utf8) {
  return Cp932Text::fromUtf8(utf8).bytes();
}

}  // namespace

void WindowTest::initTestCase() {
  ui::setUpApplication(*qApp);
}

void WindowTest::init() {
  // Each test function gets a new fixture, so no store, mailbox or window carries over; prepare()
  // fills it in before the test runs.
  f = std::make_unique<UiFixture>();
  prepare();
}

void WindowTest::cleanup() {
  // finish() runs while the fixture still exists, so a test can first drop objects that refer to
  // its window or session.
  finish();
  f.reset();
}

std::string entryLine(const TestMail& mail) {
  return entryLine(mail.name, mail.title);
}

// Every test starts from a store of its own with the settings a new store has.
UiFixture::UiFixture() : db(Store::open(storePath())) {}

UiFixture::~UiFixture() {
  closeMainWindow();
}

void UiFixture::writeMailbox(const std::vector<TestMail>& mails) {
  std::filesystem::create_directories(inbox(""));
  std::string entries;
  for (const TestMail& mail : mails) {
    // Each entry line ends with CR LF; the Total written to ENTRY.INI below counts every mail, for
    // example 3 for kSampleMails.
    entries += cp932(entryLine(mail)) + "\r\n";
    // Headers in `above` come before the From line, a mail without `from` gets no From line, and a
    // blank line separates the headers from the body.
    std::string content = "Subject: " + mail.title + "\r\n" + mail.above;
    if (mail.from) content += "From: " + *mail.from + "\r\n";
    writeBytes(inbox(mail.name + ".ALM"), cp932(content + "\r\nbody\r\n"));
  }
  writeBytes(inbox("ENTRY.LST"), entries);
  writeBytes(inbox("ENTRY.INI"), "[Inbox]\r\nTotal=" + std::to_string(mails.size()) + "\r\n");
  writeBytes(trashIndex(), "");
  // The folder setting is the mailbox path followed by a trailing slash.
  setting("フォルダ", mailbox().string() + "/");
}

void UiFixture::setting(const std::string& key, const std::string& value) {
  saveSetting(*db, key, value);
}

void UiFixture::registerAddress(const std::string& address) {
  addAddress(*db, prompter, address, "");
}

std::vector<std::string> UiFixture::registeredAddresses() {
  std::vector<std::string> addresses;
  forEachRegisteredAddress(
      *db, [&](auto, std::string_view address, bool) { addresses.emplace_back(address); });
  return addresses;
}

ui::MainWindow& UiFixture::startMainWindow() {
  // The earlier window is closed first, so its unload stores its settings before the new window
  // loads them.
  closeMainWindow();
  mainWindow = std::make_unique<ui::MainWindow>(appState, session, prompter, storePath(),
                                                [this](QWidget*) { return csvChoice; });
  mainWindow->load();
  mainWindow->show();
  return *mainWindow;
}

bool workEnded(ui::MainWindow& mainWindow) {
  return QTest::qWaitFor([&] { return !mainWindow.work().busy(); }, 60000);
}

void UiFixture::closeMainWindow() {
  if (!mainWindow) return;
  mainWindow->close();
  mainWindow.reset();
}

QWidget* UiFixture::open(const char* button, const char* secondary) {
  if (!mainWindow) startMainWindow();
  QTest::mouseClick(control(mainWindow.get(), button), Qt::LeftButton);
  return window(secondary);
}

QWidget* window(const char* name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // Only visible windows count, so a window of that name that was closed is not returned.
    if (widget->isVisible() && widget->objectName() == QString::fromUtf8(name)) return widget;
  }
  return nullptr;
}

QString captionOf(const QWidget* widget) {
  // Windows are checked first, so a window yields its title even when it is also a label or button
  // type.
  if (widget->isWindow()) return widget->windowTitle();
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->currentText();
  if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
  return {};
}

QStringList tabOrder(QWidget* first) {
  QStringList names;
  QWidget* widget = first;
  do {
    // Controls by name: the parts Qt builds into a control (a combo box's text) have none.
    if (widget->focusPolicy() & Qt::TabFocus && widget->isVisibleTo(first->window()) &&
        !widget->objectName().isEmpty() && !widget->objectName().startsWith("qt_")) {
      names << widget->objectName();
    }
    widget = widget->nextInFocusChain();
  } while (widget != first && names.size() < 50);
  return names;
}

int px(int twips) {
  const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
  // 1440 twips make one inch, so at 96 DPI 300 twips give 300 × 96 / 1440 = 20 px.
  return static_cast<int>(std::lround(twips * dpi / 1440.0));
}

void layoutTable(std::initializer_list<LayoutRow> rows) {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QRect>("twips");
  QTest::addColumn<double>("points");
  QTest::addColumn<bool>("bold");
  for (const LayoutRow& row : rows) {
    QTest::newRow(row.name) << QString::fromUtf8(row.name) << QString::fromUtf8(row.caption)
                            << row.twips << row.points << row.bold;
  }
}

void verifyLayout(QWidget* window, const QString& knownCaption) {
  QFETCH(QString, name);
  QFETCH(QString, caption);
  QFETCH(QRect, twips);
  QFETCH(double, points);
  QFETCH(bool, bold);
  QVERIFY(window);
  // A row named like the window checks the window itself; any other name is looked up among its
  // children.
  QWidget* widget = name == window->objectName() ? window : control(window, name.toUtf8());
  QVERIFY(widget);
  const QRect expected(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height()));
  // A window is compared by size only, since the table holds its client area and not its position.
  if (widget->isWindow()) {
    QCOMPARE(widget->size(), expected.size());
  } else {
    QCOMPARE(widget->geometry(), expected);
  }
  QCOMPARE(captionOf(widget), knownCaption.isNull() ? caption : knownCaption);
  QCOMPARE(widget->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
  // A row's points of 0 means the window's own font size.
  const double designed = points > 0 ? points : window->font().pointSizeF();
  if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty()) {
    // A label's caption fits whole, in a smaller size where the font is wider than designed.
    QVERIFY(widget->font().pointSizeF() <= designed);
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
  } else {
    QCOMPARE(widget->font().pointSizeF(), designed);
  }
  QCOMPARE(widget->font().bold(), bold);
}

}  // namespace noctaris::test
