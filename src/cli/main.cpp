#include <unistd.h>

#include <csignal>
#include <iostream>

#include "cli/cli.h"

namespace {

volatile std::sig_atomic_t stopSignal = 0;

void onStopSignal(int) {
  stopSignal = 1;
}

}  // namespace

int main(int argc, char** argv) {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  std::vector<std::string> args(argv + 1, argv + argc);
  noctaris::CliIo io{
      std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) == 1, isatty(STDERR_FILENO) == 1, [] {
        return stopSignal != 0;
      }};
  return noctaris::runCli(args, io);
}
