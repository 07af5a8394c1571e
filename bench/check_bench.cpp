// Times one junk check over an inbox of N mails, against a fresh store of R registered addresses
// and a trash index of T old lines, all made in a temporary folder that is removed afterwards.
// Every second sender of the generated mails is registered, so about half of the mails move.
//
//   check_bench [N [R [T]]]        (defaults: 10000 100000 10000)

#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>

#include "app/app_state.h"
#include "check/check.h"
#include "common/prompter.h"
#include "inbox_generator.h"
#include "mailbox/mailbox.h"
#include "store/store.h"

namespace fs = std::filesystem;
using noctaris::bench::countArgument;
using noctaris::bench::MailGenerator;

namespace {

class StderrPrompter : public noctaris::Prompter {
 public:
  void inform(std::string_view text) override {
    std::cerr << "message: " << text << "\n";
    ++messages;
  }
  bool askYesNo(std::string_view text) override {
    std::cerr << "question (answered No): " << text << "\n";
    ++messages;
    return false;
  }
  int messages = 0;
};

std::size_t linesIn(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t lines = 0;
  for (std::size_t at = bytes.find("\r\n"); at != std::string::npos;
       at = bytes.find("\r\n", at + 2)) {
    ++lines;
  }
  return lines;
}

// User and system CPU seconds of the process so far.
std::pair<double, double> cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long statusKiB(std::string_view field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
  }
  return -1;
}

// Starts the peak resident size (VmHWM) over from the current one, so that the peak read after
// the check is the check's own and not the setup's. False when the kernel does not allow it.
bool resetPeakResident() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 4) {
    std::cerr << "usage: check_bench [N [R [T]]]\n";
    return 2;
  }
  std::string dir = (fs::temp_directory_path() / "check-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  int status = 0;
  try {
    const std::size_t mails = argc > 1 ? countArgument(argv[1], "N") : 10000;
    const std::size_t addresses = argc > 2 ? countArgument(argv[2], "R") : 100000;
    const std::size_t oldLines = argc > 3 ? countArgument(argv[3], "T") : 10000;

    auto setupStart = std::chrono::steady_clock::now();
    noctaris::AppState appState;
    appState.db = noctaris::Store::open(fs::path(dir) / "data.mdb");
    const std::string mailboxFolder = (fs::path(dir) / "Mail").string() + noctaris::kSeparator;
    noctaris::bench::InboxSetup setup =
        noctaris::bench::makeInboxAndStore(mailboxFolder, *appState.db, mails, addresses, oldLines);
    noctaris::saveSetting(*appState.db, "フォルダ", mailboxFolder);
    noctaris::readSettings(appState);
    double setupSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - setupStart).count();

    noctaris::CheckSession session;
    StderrPrompter prompter;
    const bool peakReset = resetPeakResident();
    const long rssBefore = statusKiB("VmRSS");
    const auto cpuBefore = cpuSeconds();
    auto start = std::chrono::steady_clock::now();
    noctaris::CheckResult result = noctaris::runJunkCheck(appState, session, prompter);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto cpuAfter = cpuSeconds();
    const long peak = statusKiB("VmHWM");

    const std::size_t inboxLeft = linesIn(appState.inboxFolder + "ENTRY.LST");
    const std::size_t trashLines = linesIn(mailboxFolder + "Trash.box");
    std::printf("setup:       %.1f s (not timed)\n", setupSeconds);
    std::printf("inbox:       N = %zu mails, %zu of them to move\n", mails, setup.expectedMoves);
    std::printf("store:       R = %zu addresses (%zu of the %zu senders)\n", addresses,
                setup.sendersRegistered, MailGenerator::kSenders);
    std::printf("trash:       T = %zu old lines\n", oldLines);
    std::printf("moved:       %zu mails (%zu left in ENTRY.LST, %zu lines in Trash.box)\n",
                result.moved, inboxLeft, trashLines);
    std::printf("wall time:   %.3f s\n", seconds);
    std::printf("cpu time:    %.3f s user, %.3f s system\n", cpuAfter.first - cpuBefore.first,
                cpuAfter.second - cpuBefore.second);
    std::printf("throughput:  %.0f mails/s\n", static_cast<double>(mails) / seconds);
    std::printf("memory:      %ld KiB resident before the check, peak %ld KiB %s\n", rssBefore,
                peak, peakReset ? "during it" : "of the whole run (could not reset)");
    if (!result.completed || prompter.messages != 0 || result.moved != setup.expectedMoves ||
        inboxLeft != mails - result.moved || trashLines != oldLines + result.moved) {
      std::cerr << "check_bench: the check did not end as expected\n";
      status = 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "check_bench: " << e.what() << "\n";
    status = 1;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
