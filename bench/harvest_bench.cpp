// Times one address harvest over a mailbox folder with a fresh store, and prints the wall time
// and the files read per second.
//
//   harvest_bench FOLDER

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "common/prompter.h"
#include "harvest/harvest.h"
#include "store/store.h"

namespace fs = std::filesystem;

namespace {

// Writes each message and each question to standard error, answering every question No, so a
// harvest that asks something never waits for a person.
class StderrPrompter : public noctaris::Prompter {
 public:
  void inform(std::string_view text) override { std::cerr << "message: " << text << "\n"; }
  bool askYesNo(std::string_view text) override {
    std::cerr << "question (answered No): " << text << "\n";
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: harvest_bench FOLDER\n";
    return 2;
  }
  std::string folder = fs::absolute(argv[1]).string();
  // mkdtemp replaces the trailing XXXXXX in place, so storeDir names the created folder from here
  // on.
  std::string storeDir = (fs::temp_directory_path() / "harvest-bench-XXXXXX").string();
  if (!mkdtemp(storeDir.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  int status = 0;
  try {
    auto store = noctaris::Store::open(fs::path(storeDir) / "data.mdb");
    StderrPrompter prompter;
    noctaris::HarvestProgress progress;
    // Stays -1 if the harvest never reports progress, which the printed bar value then shows.
    float lastValue = -1;
    progress.setValue = [&](float value) { lastValue = value; };

    noctaris::Harvest harvest;
    auto start = std::chrono::steady_clock::now();
    noctaris::HarvestResult result = harvest.run(*store, " " + folder + "/", prompter, progress);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // The store was created empty above, so this count is every address the harvest registered.
    auto addresses = store->query("SELECT COUNT(*) FROM メール ;").text(0);
    std::printf("mail files:  %d read, %d passed over (last bar value %.0f)\n", result.filesRead,
                result.filesPassedOver, lastValue);
    std::printf("addresses:   %s registered\n", addresses.c_str());
    std::printf("wall time:   %.3f s\n", seconds);
    std::printf("throughput:  %.0f files/s\n", harvest.filesDone() / seconds);
    // The figures are printed either way; only the exit status reports an outcome other than
    // kDone.
    if (result.outcome != noctaris::HarvestOutcome::kDone) status = 1;
  } catch (const std::exception& e) {
    std::cerr << "harvest_bench: " << e.what() << "\n";
    status = 1;
  }
  // The error_code overload keeps a failed removal from throwing here, outside the try, and the
  // folder is removed even after an exception.
  std::error_code ec;
  fs::remove_all(storeDir, ec);
  return status;
}
