// noctaris: the desktop program. Opens the main window over the store data.mdb beside the program
// (or the one given by --store FILE).

#include <QApplication>
#include <QCommandLineParser>
#include <QSystemTrayIcon>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>

#include "app/store_path.h"
#include "check/check.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/version.h"
#include "ui/application.h"
#include "ui/main_window.h"
#include "ui/message_box_prompter.h"
#include "ui/store_instance_guard.h"
#include "ui/tray_icon.h"

namespace {

// True when a window system is there to connect to (or a platform is named explicitly).
bool displayNamed() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// --version is answered before anything needs a display.
bool versionAsked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--store") {
      ++i;
    } else if (arg == "--version" || arg == "-v") {
      return true;
    }
  }
  return false;
}

void noDisplay() {
  std::cerr << noctaris::msg::kNoDisplay << std::endl;
}

// Qt ends the program when it cannot reach the display it was given: say so in our words.
void onQtMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtFatalMsg) {
    noDisplay();
    std::_Exit(1);
  }
  if (type != QtDebugMsg && type != QtInfoMsg) std::cerr << text.toStdString() << std::endl;
}

int run(int argc, char** argv) {
  if (versionAsked(argc, argv)) {
    std::cout << "noctaris " << noctaris::kVersion << std::endl;
    return 0;
  }
  if (!displayNamed()) {
    noDisplay();
    return 1;
  }
  QtMessageHandler qtDefault = qInstallMessageHandler(onQtMessage);
  QApplication app(argc, argv);
  qInstallMessageHandler(qtDefault);
  noctaris::ui::setUpApplication(app);
  QApplication::setApplicationVersion(QString::fromUtf8(noctaris::kVersion));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Noctaris"));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption storeOption(QStringLiteral("store"),
                                       noctaris::ui::qText(noctaris::msg::kStoreOptionHelp),
                                       QStringLiteral("FILE"));
  parser.addOption(storeOption);
  parser.process(app);
  std::optional<std::filesystem::path> given;
  if (parser.isSet(storeOption)) given = parser.value(storeOption).toStdString();

  const std::filesystem::path storePath = noctaris::resolveStorePath(given);
  // A second start on the same store brings the first one's window to the front instead.
  noctaris::ui::StoreInstanceGuard guard(storePath);
  if (!guard.claim()) return 0;

  noctaris::ui::MessageBoxPrompter prompter;
  noctaris::AppState m;
  noctaris::CheckSession session;
  noctaris::ui::MainWindow mainWindow(m, session, prompter, storePath);
  prompter.setAskingWindow([&mainWindow] { return mainWindow.frontWindow(); });
  QObject::connect(&guard, &noctaris::ui::StoreInstanceGuard::frontRequested, &mainWindow,
                   &noctaris::ui::MainWindow::bringToFront);
  try {
    mainWindow.load();
  } catch (const std::exception& e) {
    std::cerr << noctaris::failureText(e) << std::endl;
    noctaris::informFailure(prompter, e);
    return 1;
  }
  mainWindow.show();
  // Only where the desktop has a tray: the icon and the notices of the automatic check.
  std::unique_ptr<noctaris::ui::TrayIcon> tray;
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray = std::make_unique<noctaris::ui::TrayIcon>(mainWindow, m, session);
    tray->show();
  }
  return app.exec();
}

}  // namespace

// Every failure that no window has shown ends the program with its message, never with an abort.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << noctaris::msg::kUnexpectedFailure << '\n';
    const std::string cause = noctaris::failureText(e);
    std::cerr << noctaris::msg::causeLine(cause) << std::endl;
  } catch (...) {
    std::cerr << noctaris::msg::kUnexpectedFailure << std::endl;
  }
  return 1;
}
