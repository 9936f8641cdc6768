/*
 * Computes XXH3 hashes in one call or piece by piece, and converts 128-bit digests to and from
 * hexadecimal text. Hasher keeps the library's state behind a pointer, so the header needs no
 * xxhash.h.
 */
#include "base/hash.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace zelstat {

struct Hasher::State {
  XXH3_state_t xxh;
};

std::string Digest::Hex() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(32, '0');
  for (int i = 0; i < 16; ++i) {
    // The shift runs from 60 down to 0, so the highest four bits come first: a half starting 0x1f
    // gives "1f".
    hex[static_cast<size_t>(i)] = kDigits[(high >> (60 - 4 * i)) & 15];
    hex[static_cast<size_t>(16 + i)] = kDigits[(low >> (60 - 4 * i)) & 15];
  }
  return hex;
}

std::optional<Digest> Digest::FromHex(std::string_view hex) {
  if (hex.size() != 32) return std::nullopt;
  Digest digest;
  for (size_t i = 0; i < 32; ++i) {
    const char c = hex[i];
    int value;
    // Upper-case digits are refused, so accepted text is exactly what Hex() would write.
    if (c >= '0' && c <= '9')
      value = c - '0';
    else if (c >= 'a' && c <= 'f')
      value = c - 'a' + 10;
    else
      return std::nullopt;
    std::uint64_t& half = i < 16 ? digest.high : digest.low;
    half = half << 4 | static_cast<std::uint64_t>(value);
  }
  return digest;
}

// XXH3 state must be reset before its first update.
Hasher::Hasher() : state_(std::make_unique<State>()) { Reset(); }

// Defined here because unique_ptr can delete State only where its type is complete.
Hasher::~Hasher() = default;

void Hasher::Add(std::string_view bytes) {
  XXH3_128bits_update(&state_->xxh, bytes.data(), bytes.size());
}

Digest Hasher::Current() const {
  const XXH128_hash_t hash = XXH3_128bits_digest(&state_->xxh);
  return {hash.high64, hash.low64};
}

void Hasher::Reset() { XXH3_128bits_reset(&state_->xxh); }

// Equals a fresh Hasher's Current() after the same bytes, however they were split.
Digest DigestOf(std::string_view bytes) {
  const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
  return {hash.high64, hash.low64};
}

std::uint64_t ChecksumOf(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

}  // namespace zelstat
