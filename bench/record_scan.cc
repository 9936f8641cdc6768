// The cost of one lookup in the naive design: reading every player record
// of a database once, each opened, read through a 512-byte buffer and
// closed, as the design without an index does for every score line.
//
// Built by the CMake project with -DZELSTAT_BENCH=ON (bench/run.py does that).
// Usage: record_scan DIR N REPEAT
//   Reads DIR/1.DAT ... DIR/N.DAT, REPEAT times, and prints the median
//   seconds of one pass.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: record_scan DIR N REPEAT\n");
    return 2;
  }
  const std::string dir = argv[1];
  const long n = std::atol(argv[2]);
  const int repeat = std::max(1, std::atoi(argv[3]));
  std::vector<double> passes;
  char buffer[512];
  for (int r = 0; r < repeat; ++r) {
    const auto start = std::chrono::steady_clock::now();
    long bytes = 0;
    for (long i = 1; i <= n; ++i) {
      const std::string path = dir + "/" + std::to_string(i) + ".DAT";
      const int fd = open(path.c_str(), O_RDONLY);
      if (fd < 0) {
        std::perror(path.c_str());
        return 1;
      }
      for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) bytes += got;
      close(fd);
    }
    passes.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (bytes == 0) return 1;
  }
  std::sort(passes.begin(), passes.end());
  std::printf("%.9f\n", passes[passes.size() / 2]);
  return 0;
}
