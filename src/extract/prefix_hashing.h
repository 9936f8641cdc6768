// The digest of the part of a log counted before, taken while it is read:
// the log is read in blocks on the calling thread and hashed by a job of its
// own (std::async), one block while the next is read, so that reading and
// hashing take the time of the slower of the two.
//
// Who owns what: the calling thread reads into one of two blocks while the
// hashing job hashes the other, the blocks handed over through a work queue
// (work_queue.h) that holds one at most; the hasher is the job's until
// DigestsAt returns, which the job's future gives the digests to.
#ifndef ZELSTAT_EXTRACT_PREFIX_HASHING_H_
#define ZELSTAT_EXTRACT_PREFIX_HASHING_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/hash.h"
#include "server/progress.h"

namespace zelstat {

// Reads `log` from where it stands into `hasher` up to the last of `marks`
// (ascending offsets from its start) that the file reaches, and gives the
// digest taken at each mark reached. The file row shows "Checking `shown`".
std::vector<Digest> DigestsAt(ByteSource& log, const std::string& shown,
                              const std::vector<std::uintmax_t>& marks, Hasher& hasher,
                              Progress& console);

}  // namespace zelstat

#endif  // ZELSTAT_EXTRACT_PREFIX_HASHING_H_
