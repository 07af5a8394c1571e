// noctaris: the desktop program. Opens the main window over the store data.mdb beside the program
// (or the one given by --store FILE).

#include <QApplication>
#include <QSystemTrayIcon>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/store_path.h"
#include "check/check.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/version.h"
#include "ui/application.h"
#include "ui/desktop_notices.h"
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

// The command line: --store FILE (or --store=FILE), --help, --version. Qt's own options are taken
// out by QApplication before the second reading.
struct Options {
  std::optional<std::filesystem::path> store;
  bool help = false;
  bool version = false;
  std::string error;  // about the first word that is not understood
};

Options readOptions(int argc, char** argv) {
  using namespace std::string_view_literals;
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--store"sv) {
      if (i + 1 < argc) {
        options.store = argv[++i];
      } else {
        if (options.error.empty()) options.error = noctaris::msg::valueMissing(arg);
      }
    } else if (arg.starts_with("--store="sv)) {
      options.store = std::string(arg.substr(8));
    } else if (arg == "--help"sv || arg == "-h"sv) {
      options.help = true;
    } else if (arg == "--version"sv || arg == "-v"sv) {
      options.version = true;
    } else if (options.error.empty()) {
      options.error = std::string(noctaris::msg::kUnknownOption) + std::string(arg);
    }
  }
  return options;
}

// --help and --version are answered before anything needs a display; true when one was.
bool answeredWithoutDisplay(const Options& options) {
  if (options.help) {
    std::cout << noctaris::msg::desktopHelp();
  } else if (options.version) {
    std::cout << "noctaris " << noctaris::kVersion << std::endl;
  }
  return options.help || options.version;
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
  if (answeredWithoutDisplay(readOptions(argc, argv))) return 0;
  if (!displayNamed()) {
    noDisplay();
    return 1;
  }
  QtMessageHandler qtDefault = qInstallMessageHandler(onQtMessage);
  QApplication app(argc, argv);
  qInstallMessageHandler(qtDefault);
  noctaris::ui::setUpApplication(app);
  QApplication::setApplicationVersion(QString::fromUtf8(noctaris::kVersion));

  const Options options = readOptions(argc, argv);
  if (!options.error.empty()) {
    std::cerr << noctaris::msg::desktopUsageError(options.error) << std::endl;
    return 1;
  }
  const std::optional<std::filesystem::path>& given = options.store;

  const std::filesystem::path storePath = noctaris::resolveStorePath(given);
  // A second start on the same store brings the first one's window to the front instead.
  noctaris::ui::StoreInstanceGuard guard(storePath);
  if (!guard.claim()) return 0;

  noctaris::ui::MessageBoxPrompter prompter;
  noctaris::AppState appState;
  noctaris::CheckSession session;
  noctaris::ui::MainWindow mainWindow(appState, session, prompter, storePath);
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
  // The icon where the desktop has a tray; the notices of the automatic check either way.
  std::unique_ptr<noctaris::ui::TrayIcon> tray;
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray = std::make_unique<noctaris::ui::TrayIcon>(mainWindow, appState, session);
    tray->show();
  } else {
    auto* notices = new noctaris::ui::SystemNotices(nullptr, &mainWindow);
    noctaris::ui::announceMovedMail(mainWindow, session, *notices);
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
