// Measures how long the main window's event loop goes unanswered while its junk check runs: the
// window is opened over STORE with MAILBOX as its mailbox folder, a timer of the window's thread
// fires every 10 ms, and the largest gap between two of its ticks from the click on the check
// button until the check has ended and its list is shown is the latency. Prints the largest gap
// and the check's time, in seconds, for bench/run. STORE is written (the window's settings):
// give it a copy. Runs on Qt's offscreen platform unless another one is named.
//
//   check_latency STORE MAILBOX

#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/app_state.h"
#include "check/check.h"
#include "mailbox/mailbox.h"
#include "store/schema.h"
#include "ui/application.h"
#include "ui/main_window.h"

namespace fs = std::filesystem;

namespace {

class StderrPrompter : public noctaris::Prompter {
 public:
  void inform(std::string_view text) override { std::cerr << "check_latency: " << text << "\n"; }
  bool askYesNo(std::string_view) override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: check_latency STORE MAILBOX\n";
    return 2;
  }
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  noctaris::ui::setUpApplication(app);
  try {
    const fs::path store = fs::absolute(argv[1]);
    {
      auto db = noctaris::Store::open(store);
      noctaris::saveSetting(*db, noctaris::schema::kFolderKey,
                            noctaris::withSeparator(fs::absolute(argv[2]).string()));
    }
    noctaris::AppState appState;
    noctaris::CheckSession session;
    StderrPrompter prompter;
    noctaris::ui::MainWindow mainWindow(appState, session, prompter, store);
    mainWindow.load();
    mainWindow.show();
    QApplication::processEvents();

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 largest = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      largest = std::max(largest, now - last);
      last = now;
    });
    QEventLoop loop;
    QObject::connect(&mainWindow, &noctaris::ui::MainWindow::checkStateShown, &loop, [&] {
      if (!mainWindow.work().busy()) loop.quit();
    });
    clock.start();
    beat.start(10);
    mainWindow.checkNow();
    if (!mainWindow.work().busy()) throw std::runtime_error("the check did not start");
    loop.exec();
    const double checkSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    largest = std::max(largest, clock.nsecsElapsed() - last);
    if (session.junkList.count() == 0) throw std::runtime_error("the check listed no mail");
    std::printf("%.6f %.6f\n", static_cast<double>(largest) / 1e9, checkSeconds);
    mainWindow.unload();
  } catch (const std::exception& e) {
    std::cerr << "check_latency: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
