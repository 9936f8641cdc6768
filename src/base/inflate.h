// Reading a gzip file (a rotated log that logrotate's `compress` made) as
// the bytes it holds, one member after another, as gzip -d gives them.
// Where the build found zlib it reads them with it (inflate_zlib.cc); a
// build without it (inflate_none.cc) reads no compressed file, and says so.
#ifndef ZELSTAT_BASE_INFLATE_H_
#define ZELSTAT_BASE_INFLATE_H_

#include <cstddef>
#include <functional>
#include <memory>

namespace zelstat {

class Inflater {
 public:
  // Whether this build reads compressed files.
  static bool Available();

  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // The compressed bytes: fills a buffer with up to `size` of them, 0 at
  // the file's end.
  using RawReader = std::function<size_t(char* buffer, size_t size)>;

  // Fills `out` with up to `size` bytes of what the file holds; 0 at its
  // end. A file that ends inside a member, or holds bytes that are no gzip
  // data, ends there too, and damaged() says so.
  size_t Read(char* out, size_t size, const RawReader& raw);
  bool damaged() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zelstat

#endif  // ZELSTAT_BASE_INFLATE_H_
