// Work on many small files at once, and work on the processors there are.
// Reading or writing tens of thousands of record files is mostly system
// calls on one file after another and waiting for the disk, which a few
// threads overlap whatever the number of processors; work that keeps a
// processor busy gets one thread per processor the process may run on.
#ifndef ZELSTAT_BASE_PARALLEL_H_
#define ZELSTAT_BASE_PARALLEL_H_

#include <cstddef>
#include <functional>

namespace zelstat {

// Threads for file work: sized for waiting on the disk, not by the
// processors.
unsigned IoThreads();

// Threads for processor-bound work: the processors this process may run on
// (its affinity), at most a few more than the work can use.
unsigned CpuThreads();

// Runs work(0) to work(count - 1), each once, on up to `threads` threads
// (the calling one among them), in no set order. When all have run, the
// exception of the lowest index that threw is thrown again, so that a
// failure is reported as running them in order would report the first one.
void RunInParallel(size_t count, const std::function<void(size_t)>& work, unsigned threads);

// The same on IoThreads() threads.
void RunInParallel(size_t count, const std::function<void(size_t)>& work);

}  // namespace zelstat

#endif  // ZELSTAT_BASE_PARALLEL_H_
