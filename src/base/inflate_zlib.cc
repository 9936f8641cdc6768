// The gzip reading of inflate.h, with zlib.
#include <zlib.h>

#include <climits>
#include <cstring>

#include "base/inflate.h"

namespace zelstat {

namespace {
// The compressed bytes read at once.
constexpr size_t kInBlock = size_t{256} << 10;
// gzip members only (no zlib or raw deflate data), with the largest window.
constexpr int kGzipWindowBits = 15 + 16;
}  // namespace

struct Inflater::State {
  z_stream z;
  std::unique_ptr<char[]> in{new char[kInBlock]};
  bool ready = false;      // inflateInit2 succeeded
  bool in_member = false;  // inside a member: its end has not come yet
  bool done = false;
  bool damaged = false;
};

bool Inflater::Available() { return true; }

Inflater::Inflater() : state_(new State) {
  std::memset(&state_->z, 0, sizeof state_->z);
  state_->ready = inflateInit2(&state_->z, kGzipWindowBits) == Z_OK;
  if (!state_->ready) state_->done = state_->damaged = true;
}

Inflater::~Inflater() {
  if (state_->ready) inflateEnd(&state_->z);
}

size_t Inflater::Read(char* out, size_t size, const RawReader& raw) {
  State& s = *state_;
  if (s.done || size == 0) return 0;
  if (size > UINT_MAX) size = UINT_MAX;
  s.z.next_out = reinterpret_cast<Bytef*>(out);
  s.z.avail_out = static_cast<uInt>(size);
  while (s.z.avail_out == size) {
    if (s.z.avail_in == 0) {
      const size_t n = raw(s.in.get(), kInBlock);
      if (n == 0) {
        // The end of the file: whole only between members.
        s.damaged = s.in_member;
        s.done = true;
        break;
      }
      s.z.next_in = reinterpret_cast<Bytef*>(s.in.get());
      s.z.avail_in = static_cast<uInt>(n);
    }
    if (!s.in_member) {
      if (inflateReset(&s.z) != Z_OK) {
        s.done = s.damaged = true;
        break;
      }
      s.in_member = true;
    }
    const int result = inflate(&s.z, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      s.in_member = false;
    } else if (result != Z_OK && result != Z_BUF_ERROR) {
      s.done = s.damaged = true;
      break;
    }
  }
  return size - s.z.avail_out;
}

bool Inflater::damaged() const { return state_->damaged; }

}  // namespace zelstat
