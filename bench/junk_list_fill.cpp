// Times how long the main window takes to show a junk list that a check has just filled with
// ROWS rows (default 10,000): from the rows standing in the list to the list drawn, through the
// window's own model and view. Prints the median of ROUNDS fills (default 5) in seconds, for
// bench/run. Runs on Qt's offscreen platform unless another one is named.
//
//   junk_list_fill [ROWS [ROUNDS]]

#include <stdlib.h>

#include <QApplication>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "check/check.h"
#include "inbox_generator.h"
#include "ui/application.h"
#include "ui/junk_list_model.h"
#include "ui/main_window.h"

namespace fs = std::filesystem;
using noctaris::Cp932Text;
using noctaris::JunkMail;

namespace {

class SilentPrompter : public noctaris::Prompter {
 public:
  void inform(std::string_view) override {}
  bool askYesNo(std::string_view) override { return false; }
};

// Rows as the check lists them: title, From text and entry line of generated mails.
std::vector<JunkMail> rowsOf(std::size_t count) {
  noctaris::bench::MailGenerator generator(1);
  std::vector<JunkMail> rows;
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto number = static_cast<std::uint32_t>(i);
    noctaris::bench::Mail mail = generator.mail(number);
    const std::string entry = noctaris::bench::entryLine(number, mail.subject);
    const std::string from = mail.sender ? " " + mail.sender->address : "";
    rows.push_back(JunkMail{Cp932Text::fromBytes(mail.subject), Cp932Text::fromBytes(from),
                            Cp932Text::fromBytes(entry)});
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  noctaris::ui::setUpApplication(app);
  std::string dir = (fs::temp_directory_path() / "junk-list-fill-XXXXXX").string();
  if (!mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  int status = 0;
  try {
    const std::size_t count = argc > 1 ? noctaris::bench::countArgument(argv[1], "ROWS") : 10000;
    const std::size_t rounds = argc > 2 ? noctaris::bench::countArgument(argv[2], "ROUNDS") : 5;
    noctaris::AppState appState;
    noctaris::CheckSession session;
    SilentPrompter prompter;
    noctaris::ui::MainWindow mainWindow(appState, session, prompter, fs::path(dir) / "data.mdb");
    mainWindow.load();
    mainWindow.show();
    QApplication::processEvents();
    auto* grid = mainWindow.findChild<QTableView*>(QStringLiteral("junkList"));
    auto* model = grid ? dynamic_cast<noctaris::ui::JunkListModel*>(grid->model()) : nullptr;
    if (!model) throw std::runtime_error("no junk list in the main window");

    std::vector<double> seconds;
    for (std::size_t round = 0; round < std::max<std::size_t>(rounds, 1); ++round) {
      session.junkList.clear();
      model->sync();
      QApplication::processEvents();
      std::vector<JunkMail> rows = rowsOf(count);

      const auto start = std::chrono::steady_clock::now();
      session.junkList.add(std::move(rows));
      model->sync();
      grid->viewport()->repaint();
      QApplication::processEvents();
      seconds.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      if (model->rowCount() != static_cast<int>(count) + 1) {
        throw std::runtime_error("the list does not show every row");
      }
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%.6f\n", seconds[seconds.size() / 2]);
    mainWindow.unload();
  } catch (const std::exception& e) {
    std::cerr << "junk_list_fill: " << e.what() << "\n";
    status = 1;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
