// Runs one command and reports what it cost: wall time, user and system
// time and peak resident memory, from wait4. The runner uses this small
// program instead of timing its children itself, because a child forked from
// a large process starts with that process's memory counted in its peak.
//
// Built by the CMake project with -DZELSTAT_BENCH=ON (bench/run.py does that).
// Usage: measure OUTPUT COMMAND [ARGS...]
//   The command runs with standard output and error going to OUTPUT. On its
//   own standard output, measure writes two lines: first
//     pid PID start NS
//   as soon as the command is started (NS: CLOCK_MONOTONIC in nanoseconds,
//   taken just before the start), then, when the command has ended,
//     status S wall_ns W user_us U sys_us Y maxrss_kb M
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

long long Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

long long Micros(const timeval& t) {
  return static_cast<long long>(t.tv_sec) * 1000000LL + t.tv_usec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: measure OUTPUT COMMAND [ARGS...]\n");
    return 2;
  }
  const int output = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (output < 0) {
    std::fprintf(stderr, "measure: %s: %s\n", argv[1], std::strerror(errno));
    return 2;
  }
  const long long start = Now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("measure: fork");
    return 2;
  }
  if (child == 0) {
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "measure: %s: %s\n", argv[2], std::strerror(errno));
    _exit(127);
  }
  std::printf("pid %d start %lld\n", static_cast<int>(child), start);
  std::fflush(stdout);
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("measure: wait4");
      return 2;
    }
  }
  const long long wall = Now() - start;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("status %d wall_ns %lld user_us %lld sys_us %lld maxrss_kb %ld\n", code, wall,
              Micros(usage.ru_utime), Micros(usage.ru_stime), usage.ru_maxrss);
  return 0;
}
