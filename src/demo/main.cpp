// noctaris-demo: writes the demo mailbox and points the store at it.
//
//   noctaris-demo [--store FILE] [--if-needed] FOLDER

#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>

#include "app/store_path.h"
#include "common/error.h"
#include "common/messages.h"
#include "demo/demo_mailbox.h"

int main(int argc, char** argv) {
  namespace msg = noctaris::msg;
  CLI::App app{std::string(msg::kDemoAbout), "noctaris-demo"};
  std::optional<std::string> store;
  std::string folder;
  bool ifNeeded = false;
  app.add_option("--store", store, std::string(msg::kStoreOptionHelp));
  app.add_flag("--if-needed", ifNeeded, std::string(msg::kDemoIfNeededHelp));
  app.add_option("FOLDER", folder, std::string(msg::kDemoFolderHelp))->required();
  // On bad arguments or --help, the CLI11_PARSE macro returns from main with CLI11's exit code.
  CLI11_PARSE(app, argc, argv);

  try {
    auto db = noctaris::Store::open(noctaris::resolveStorePath(
        store ? std::optional<std::filesystem::path>(*store) : std::nullopt));
    // With --if-needed, a store that names another folder, or this folder with its list present,
    // ends the run with success and nothing written.
    if (ifNeeded && !noctaris::demo::needed(*db, folder)) return 0;
    noctaris::demo::writeMailbox(folder);
    // The files are written first, so if writing them fails the store's folder setting is left as
    // it was.
    noctaris::demo::prepareStore(*db, folder);
    const noctaris::demo::DemoCounts counts = noctaris::demo::counts();
    std::cout << msg::demoWritten(std::filesystem::absolute(folder).string(), counts.mails,
                                  counts.junk)
              << '\n';
  } catch (const std::exception& e) {
    // Any std::exception ends the run with its text on standard error and exit status 1.
    std::cerr << noctaris::failureText(e) << '\n';
    return 1;
  }
  return 0;
}
