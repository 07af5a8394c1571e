// Writes the inbox of the junk check benchmarks (inbox_generator.h) into FOLDER: the mailbox
// folder FOLDER/Mail/ and the store FOLDER/data.mdb, whose mailbox folder setting names it.
//
//   make_inbox FOLDER N [R [T]]        (defaults: R = 100000, T = 10000)

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

#include "app/app_state.h"
#include "inbox_generator.h"
#include "mailbox/mailbox.h"
#include "store/store.h"

namespace fs = std::filesystem;
using noctaris::bench::countArgument;

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::cerr << "usage: make_inbox FOLDER N [R [T]]\n";
    return 2;
  }
  try {
    const fs::path folder = fs::absolute(argv[1]);
    const std::size_t mails = countArgument(argv[2], "N");
    const std::size_t addresses = argc > 3 ? countArgument(argv[3], "R") : 100000;
    const std::size_t oldLines = argc > 4 ? countArgument(argv[4], "T") : 10000;
    if (fs::exists(folder) && !fs::is_empty(folder)) {
      throw std::runtime_error(folder.string() + " exists and is not empty");
    }
    fs::create_directories(folder);
    auto store = noctaris::Store::open(folder / "data.mdb");
    const std::string mailboxFolder = (folder / "Mail").string() + noctaris::kSeparator;
    noctaris::bench::InboxSetup setup =
        noctaris::bench::makeInboxAndStore(mailboxFolder, *store, mails, addresses, oldLines);
    noctaris::saveSetting(*store, "フォルダ", mailboxFolder);
    std::cout << "wrote " << mails << " mails (" << setup.expectedMoves << " to move), " << oldLines
              << " trash lines and " << addresses << " addresses under " << folder.string() << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "make_inbox: " << e.what() << "\n";
    return 1;
  }
}
