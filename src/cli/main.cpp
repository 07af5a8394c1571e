#include <unistd.h>

#include <csignal>
#include <exception>
#include <iostream>

#include "cli/cli.h"
#include "common/messages.h"
#include "common/stop_request.h"

namespace {

void onStopSignal(int signal) {
  noctaris::requestStop(signal);
}

}  // namespace

int main(int argc, char** argv) {
  // Without SA_RESTART a wait of the system (a lock, a sleep) ends at once on the signal.
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  // runCli catches every failure of a command; this catches what fails before or after one.
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    noctaris::CliIo io{std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) == 1,
                       isatty(STDERR_FILENO) == 1};
    return noctaris::runCli(args, io);
  } catch (...) {
    std::cerr << noctaris::msg::kUnexpectedFailure << std::endl;
    return noctaris::kExitRefused;
  }
}
