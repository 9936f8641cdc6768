// Work on many small files at once. Reading or writing tens of thousands of
// record files is mostly system calls on one file after another, which a
// few threads overlap.
#ifndef ZELSTAT_BASE_PARALLEL_H_
#define ZELSTAT_BASE_PARALLEL_H_

#include <cstddef>
#include <functional>

namespace zelstat {

// Runs work(0) to work(count - 1), each once, on a few threads (the calling
// one among them), in no set order. When all have run, the exception of the
// lowest index that threw is thrown again, so that a failure is reported as
// running them in order would report the first one.
void RunInParallel(size_t count, const std::function<void(size_t)>& work);

}  // namespace zelstat

#endif  // ZELSTAT_BASE_PARALLEL_H_
