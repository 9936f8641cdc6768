/* Preloaded into zelstat by the benchmark runner to emulate a machine with
 * fewer processors: every way a program asks for the processor count
 * (sched_getaffinity, sysconf, get_nprocs) answers ZELSTAT_BENCH_CPUS.
 * taskset alone does not do it: it pins the process, but a program that
 * asks sysconf or std::thread::hardware_concurrency still sees every
 * processor of the machine. The runner uses both.
 *
 * Built by the CMake project with -DZELSTAT_BENCH=ON (bench/run.py does that).
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sysinfo.h>
#include <unistd.h>

static int Cpus(void) {
  const char* text = getenv("ZELSTAT_BENCH_CPUS");
  int n = text != NULL ? atoi(text) : 0;
  return n > 0 ? n : 1;
}

int sched_getaffinity(pid_t pid, size_t size, cpu_set_t* set) {
  (void)pid;
  memset(set, 0, size);
  for (int i = 0; i < Cpus() && (size_t)i < size * 8; ++i) CPU_SET_S(i, size, set);
  return 0;
}

long sysconf(int name) {
  static long (*real)(int) = NULL;
  if (name == _SC_NPROCESSORS_ONLN || name == _SC_NPROCESSORS_CONF) return Cpus();
  if (real == NULL) real = (long (*)(int))dlsym(RTLD_NEXT, "sysconf");
  return real(name);
}

int get_nprocs(void) { return Cpus(); }
int get_nprocs_conf(void) { return Cpus(); }
