// The libFuzzer entry point of one fuzz target; ZELSTAT_FUZZ_TARGET names
// it (see fuzz_targets.h). A RunError is an expected end of the input; a
// broken property or any other exception aborts, which libFuzzer reports as
// a crash and saves the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "fuzz_targets.h"

namespace {

const zelstat_fuzz::Target& TheTarget() {
  static const zelstat_fuzz::Target* target = zelstat_fuzz::FindTarget(ZELSTAT_FUZZ_TARGET);
  if (target == nullptr) {
    std::fprintf(stderr, "no fuzz target %s\n", ZELSTAT_FUZZ_TARGET);
    std::abort();
  }
  return *target;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  try {
    TheTarget().run(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const zelstat::RunError&) {
    // The run's error trap would show it: an expected end.
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zelstat fuzz target %s: %s\n", ZELSTAT_FUZZ_TARGET, error.what());
    std::abort();
  }
  return 0;
}
