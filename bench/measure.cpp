// Runs one command and prints its wall time in seconds and its peak resident memory in KiB
// ("0.123456 20480"), for bench/run. The command's output goes to OUTFILE (default /dev/null)
// and its errors to ERRFILE (appended). Exits with the command's status (128 + signal when a
// signal ended it).
//
//   measure ERRFILE [--out OUTFILE] COMMAND [ARGUMENT...]

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

extern char** environ;

namespace {

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  int command = 2;
  const char* out = "/dev/null";
  if (argc > 3 && std::strcmp(argv[2], "--out") == 0) {
    out = argv[3];
    command = 4;
  }
  if (argc <= command) {
    std::fprintf(stderr, "usage: measure ERRFILE [--out OUTFILE] COMMAND [ARGUMENT...]\n");
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, argv[1], O_WRONLY | O_CREAT | O_APPEND,
                                   0644);

  // posix_spawn starts the child without a copy of this process, so the child's peak memory is
  // the command's own.
  const double start = now();
  pid_t child = 0;
  int error = posix_spawnp(&child, argv[command], &actions, nullptr, argv + command, environ);
  if (error != 0) {
    std::fprintf(stderr, "measure: cannot run %s: %s\n", argv[command], std::strerror(error));
    return 127;
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("measure: wait4");
      return 1;
    }
  }
  const double seconds = now() - start;
  posix_spawn_file_actions_destroy(&actions);

  std::printf("%.6f %ld\n", seconds, usage.ru_maxrss);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
