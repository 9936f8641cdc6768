#include "extract/prefix_hashing.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/platform.h"
#include "extract/builder_pool.h"

namespace zelstat {

namespace {

// Takes the digest of blocks on a thread of its own, one block while the
// next is read: reading and hashing a part counted before then take the
// time of the slower of the two.
class BlockHasher {
 public:
  explicit BlockHasher(Hasher& hasher) : hasher_(hasher), thread_([this] { Work(); }) {}
  ~BlockHasher() { Finish(); }

  // Hands `block` over once the block handed over before is hashed; the
  // caller may then fill that one again.
  void Add(const char* block, size_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return pending_ == nullptr; });
    pending_ = block;
    size_ = size;
    changed_.notify_all();
  }

  // Waits until every block handed over is hashed; more may follow.
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return pending_ == nullptr; });
  }

  // Waits until every block handed over is hashed.
  void Finish() {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return pending_ == nullptr; });
      ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return pending_ != nullptr || ending_; });
      if (pending_ == nullptr) return;
      lock.unlock();
      hasher_.Add(std::string_view(pending_, size_));
      lock.lock();
      pending_ = nullptr;
      changed_.notify_all();
    }
  }

  Hasher& hasher_;
  std::mutex mutex_;
  std::condition_variable changed_;
  const char* pending_ = nullptr;
  size_t size_ = 0;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace

std::vector<Digest> DigestsAt(ByteSource& log, const std::string& shown,
                              const std::vector<std::uintmax_t>& marks, Hasher& hasher,
                              Progress& console) {
  std::vector<Digest> digests;
  std::unique_ptr<char[]> blocks[2] = {std::unique_ptr<char[]>(new char[kLogBlockSize]),
                                       std::unique_ptr<char[]>(new char[kLogBlockSize])};
  BlockHasher hashing(hasher);
  std::uintmax_t done = 0;
  int next = 0;
  for (const std::uintmax_t mark : marks) {
    if (mark > log.size()) break;
    while (done < mark) {
      const size_t want = static_cast<size_t>(std::min<std::uintmax_t>(kLogBlockSize, mark - done));
      const size_t n = log.Read(blocks[next].get(), want);
      if (n == 0) return digests;  // the file is shorter than when it was opened
      hashing.Add(blocks[next].get(), n);
      next = 1 - next;
      done += n;
      console.ShowFileProgress("Checking " + shown, done, log.size());
      console.MaybeDraw();
      StopIfInterrupted();
    }
    hashing.Wait();
    digests.push_back(hasher.Current());
  }
  hashing.Finish();
  return digests;
}

}  // namespace zelstat
