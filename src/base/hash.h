// Hashes of file contents: a 128-bit digest (XXH3-128 from the xxHash
// library) to recognise that a log still starts with the bytes a run
// counted, and that GAME.DAT is the one a commit wrote; and a 64-bit digest
// (XXH3-64) that tells a whole commit journal from one torn by a crash.
// They detect accidents, not someone who can write the directory.
#ifndef ZELSTAT_BASE_HASH_H_
#define ZELSTAT_BASE_HASH_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zelstat {

struct Digest {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  bool operator==(const Digest& other) const { return high == other.high && low == other.low; }
  bool operator!=(const Digest& other) const { return !(*this == other); }

  // 32 lower-case hexadecimal digits.
  std::string Hex() const;
  // The digest of 32 hexadecimal digits; nothing for any other text.
  static std::optional<Digest> FromHex(std::string_view hex);
};

// A digest taken over bytes handed in piece by piece; the digest of what
// was added so far can be taken at any time and adding goes on after it.
class Hasher {
 public:
  Hasher();
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void Add(std::string_view bytes);
  Digest Current() const;
  // Starts again from no bytes.
  void Reset();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Digest DigestOf(std::string_view bytes);

// The 64-bit checksum of `bytes`.
std::uint64_t ChecksumOf(std::string_view bytes);

}  // namespace zelstat

#endif  // ZELSTAT_BASE_HASH_H_
