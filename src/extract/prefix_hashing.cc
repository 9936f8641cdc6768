#include "extract/prefix_hashing.h"

#include <algorithm>
#include <deque>
#include <future>
#include <memory>
#include <string_view>

#include "base/platform.h"
#include "base/work_queue.h"
#include "extract/builder_pool.h"

namespace zelstat {

namespace {

// One block handed to the hashing, or, without bytes, the mark after the
// blocks before it: the digest is taken there.
struct HashedBlock {
  const char* bytes = nullptr;
  size_t size = 0;
};

}  // namespace

std::vector<Digest> DigestsAt(ByteSource& log, const std::string& shown,
                              const std::vector<std::uintmax_t>& marks, Hasher& hasher,
                              Progress& console) {
  std::unique_ptr<char[]> blocks[2] = {std::unique_ptr<char[]>(new char[kLogBlockSize]),
                                       std::unique_ptr<char[]>(new char[kLogBlockSize])};
  // Every item counts as the queue's whole cap: the reading hands the next
  // block over only once the one before is hashed, and only then reads
  // into that one's buffer again.
  WorkQueue<HashedBlock> handed(1);
  // The hasher is this thread's until the future is ready.
  std::future<std::vector<Digest>> hashing = std::async(std::launch::async, [&] {
    std::vector<Digest> digests;
    std::deque<HashedBlock> taken;
    while (handed.TakeAll(taken)) {
      for (const HashedBlock& block : taken) {
        if (block.bytes != nullptr)
          hasher.Add(std::string_view(block.bytes, block.size));
        else
          digests.push_back(hasher.Current());
      }
      handed.Release(taken.size());
      taken.clear();
    }
    return digests;
  });
  try {
    std::uintmax_t done = 0;
    int next = 0;
    for (const std::uintmax_t mark : marks) {
      if (mark > log.size()) break;
      while (done < mark) {
        const size_t want =
            static_cast<size_t>(std::min<std::uintmax_t>(kLogBlockSize, mark - done));
        const size_t n = log.Read(blocks[next].get(), want);
        if (n == 0) break;  // the file is shorter than when it was opened
        handed.Push({blocks[next].get(), n}, 1);
        next = 1 - next;
        done += n;
        console.ShowFileProgress("Checking " + shown, done, log.size());
        console.MaybeDraw();
        StopIfInterrupted();
      }
      if (done < mark) break;
      handed.Push({}, 1);
    }
  } catch (...) {
    // The hashing stops; the future waits for its thread as it goes.
    handed.Fail();
    throw;
  }
  handed.Close();
  return hashing.get();
}

}  // namespace zelstat
