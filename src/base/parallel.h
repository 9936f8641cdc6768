// Work on many small files at once, and work on the processors there are.
// Reading or writing tens of thousands of record files is mostly system
// calls on one file after another and waiting for the disk, which a few
// threads overlap whatever the number of processors; work that keeps a
// processor busy gets one thread per processor the process may run on.
#ifndef ZELSTAT_BASE_PARALLEL_H_
#define ZELSTAT_BASE_PARALLEL_H_

#include <cstddef>
#include <functional>
#include <string>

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

// Runs the indexes 0 to count - 1 through three steps, for work whose input
// and output are in order but whose middle is not: take(i) for one index
// after the other in index order, one at a time (the step that walks an
// input front to back); work(i) on up to `threads` helper threads at once;
// and hand(i) on the calling thread, in index order, each as soon as its
// work(i) is done, while the helpers work on the indexes after it. At most
// `ahead` indexes (at least 1) are taken beyond the last one handed, so that
// what the taken ones hold stays bounded. hand returns false to stop:
// nothing more is taken, and the call returns once the helpers are done
// with what they took. An exception from take or work is thrown again when
// its index's turn to be handed comes (from hand at once), and nothing
// after it is handed. Where no helper thread can be had, the calling thread
// runs the three steps of each index in turn. Who owns what: index i is a
// helper's from its take(i) until its work(i) ends, then the calling
// thread's; take runs on one thread at a time, so it may walk a shared input.
void RunInOrder(size_t count, size_t ahead, unsigned threads,
                const std::function<void(size_t)>& take, const std::function<void(size_t)>& work,
                const std::function<bool(size_t)>& hand);

// RunInOrder for a stream of bytes: makes the pieces 0 to count - 1 of it on
// up to `threads` threads of their own, and hands each to `take` on the calling
// thread in order (a file written front to back from parts that can be made
// apart). At most `window` pieces are made and not yet taken at any time,
// so the memory held stays bounded however many pieces there are. `make`
// appends piece i to an empty string; `take` may keep the string's bytes
// only until it returns. The first failure in the order of a sequential run
// is raised once the threads have stopped: a failing take of piece i, or a
// failing make of piece i after the pieces before it were taken; nothing
// after it is taken.
void MakeInOrder(size_t count, unsigned threads, size_t window,
                 const std::function<void(size_t, std::string&)>& make,
                 const std::function<void(const std::string&)>& take);

}  // namespace zelstat

#endif  // ZELSTAT_BASE_PARALLEL_H_
