#pragma once

#include <QApplication>
#include <QRect>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "check/check.h"
#include "store/store.h"
#include "support/test_files.h"
#include "ui/main_window.h"
#include "ui/object_names.h"

// What the window tests share: a real store and mailbox in a temporary folder, the main window
// over them with scripted answers, and lookups of windows and controls by name.
namespace noctaris {
namespace names = ui::names;
}  // namespace noctaris

namespace noctaris::test {

// One mail of the test mailbox: its file name (8 characters), title and From line (none: the
// mail has no From line), and header lines above the From line (each with its CR LF).
struct TestMail {
  std::string name;
  std::string title;
  std::optional<std::string> from;
  std::string above = {};
};

// Three mails: one of a registered sender (taro@example.jp, when the test registers him), one of
// an unknown sender, one without a From line.
inline const std::vector<TestMail> kSampleMails = {
    {"00000001", "会議のお知らせ", "山田 太郎 <taro@example.jp>"},
    {"00000002", "特価セール", "\"激安ショップ\" <sale@junk.example>"},
    {"00000003", "無題", std::nullopt},
};

// An entry line as the mail client writes it, in UTF-8.
std::string entryLine(const TestMail& mail);

class UiFixture {
 public:
  UiFixture();
  ~UiFixture();

  std::filesystem::path storePath() const { return dir / "data.mdb"; }
  std::filesystem::path mailbox() const { return dir / "Mail"; }
  std::filesystem::path inbox(const std::string& file) const {
    return mailbox() / "Inbox.box" / file;
  }
  std::filesystem::path trashIndex() const { return mailbox() / "Trash.box"; }

  // Writes the mailbox folder (CP932, CR LF) with these mails in its inbox and points the store's
  // mailbox setting at it.
  void writeMailbox(const std::vector<TestMail>& mails);
  // Sets a setting in the store before the main window loads it.
  void setting(const std::string& key, const std::string& value);
  void registerAddress(const std::string& address);
  std::vector<std::string> registeredAddresses();

  // A new main window over the store, loaded and shown; the one before is closed first.
  ui::MainWindow& startMainWindow();
  // Closes the main window as its close box would (its unload stores the settings).
  void closeMainWindow();
  // Clicks the main window's button (starting the main window when there is none) and gives the
  // secondary window it opened.
  QWidget* open(const char* button, const char* window);

  TempDir dir;
  std::unique_ptr<Store> db;  // the test's own connection to the store
  ScriptedPrompter prompter;
  AppState appState;
  CheckSession session;
  QString csvChoice;  // what the export's file dialog answers
  std::unique_ptr<ui::MainWindow> mainWindow;
};

// Waits until the work that the main window runs off its thread has ended and its messages were
// shown (a generous bound: the machine may be loaded). False when it did not end.
bool workEnded(ui::MainWindow& mainWindow);

// The open top-level window of that name, or none.
QWidget* window(const char* name);

// A control of a window by name; null (with a warning naming it) when it is missing.
template <typename T = QWidget>
T* control(QWidget* window, const char* name) {
  T* found = window ? window->findChild<T*>(QString::fromUtf8(name)) : nullptr;
  if (!found) qWarning("no control %s", name);
  return found;
}

// The text a control shows: a label's or a button's caption, a combo box's text, a window's
// title.
QString captionOf(const QWidget* widget);

// The names of the controls in tab order, starting from `first`.
QStringList tabOrder(QWidget* first);

// Twips in pixels at the screen's logical DPI.
int px(int twips);

// One row of a window's layout table, for one control (or the window itself, named as the
// window): where it stands and how large it is in twips (a window: its client area), what it
// shows (a window: its title), its font size (0: the window's font) and boldness.
struct LayoutRow {
  const char* name;
  const char* caption;
  QRect twips;
  double points = 0;
  bool bold = false;
};
// Makes the rows the test's data, one data row per control.
void layoutTable(std::initializer_list<LayoutRow> rows);
// Compares the current row of the table with the window (a label's font may be smaller than
// designed, so that its caption fits). knownCaption stands for the row's
// caption where the test knows it only when it runs.
void verifyLayout(QWidget* window, const QString& knownCaption = {});

// What every window test does around its test functions: the application set up once, and a
// fixture of its own (a store and a mailbox folder) for each test function, which prepare() fills
// in; finish() runs before the fixture goes.
class WindowTest : public QObject {
  Q_OBJECT

 protected:
  virtual void prepare() {}
  virtual void finish() {}
  std::unique_ptr<UiFixture> f;

 private slots:
  void initTestCase();
  void init();
  void cleanup();
};

}  // namespace noctaris::test
