// The gzip reading of inflate.h in a build without zlib.
#include "base/inflate.h"

namespace zelstat {

// A build without zlib: every compressed file reads as damaged and empty.
struct Inflater::State {};

bool Inflater::Available() { return false; }

Inflater::Inflater() : state_(new State) {}

Inflater::~Inflater() = default;

size_t Inflater::Read(char*, size_t, const RawReader&) { return 0; }

bool Inflater::damaged() const { return true; }

}  // namespace zelstat
