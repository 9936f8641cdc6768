// The floor of a second run on a log with nothing new: reading the log once
// and taking its digest, as zelstat does to recognise the part it counted
// before (XXH3-128 over blocks of 1 MB).
//
// Built by the CMake project with -DZELSTAT_BENCH=ON (bench/run.py does that).
// Usage: hash_floor FILE
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hash_floor FILE\n");
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);
  constexpr size_t kBlock = size_t{1} << 20;
  std::unique_ptr<char[]> block(new char[kBlock]);
  XXH3_state_t state;
  XXH3_128bits_reset(&state);
  for (size_t n; (n = std::fread(block.get(), 1, kBlock, file)) > 0;)
    XXH3_128bits_update(&state, block.get(), n);
  std::fclose(file);
  const XXH128_hash_t hash = XXH3_128bits_digest(&state);
  std::printf("%016llx%016llx\n", static_cast<unsigned long long>(hash.high64),
              static_cast<unsigned long long>(hash.low64));
  return 0;
}
