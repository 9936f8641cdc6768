#include "extract/extraction.h"

#include <memory>

#include "base/file_io.h"
#include "base/hash.h"
#include "base/platform.h"
#include "extract/capture.h"
#include "extract/line_builder.h"

namespace zelstat {

namespace {

constexpr size_t kBlockSize = size_t{1} << 20;

// Reads the first `length` bytes of the log into `hasher`; false when the
// log ends before.
bool HashPrefix(ByteSource& log, std::uintmax_t length, char* block, Hasher& hasher,
                Progress& console) {
  std::uintmax_t done = 0;
  while (done < length) {
    const size_t want = static_cast<size_t>(std::min<std::uintmax_t>(kBlockSize, length - done));
    const size_t n = log.Read(block, want);
    if (n == 0) return false;
    hasher.Add(std::string_view(block, n));
    done += n;
    console.ShowFileProgress(std::string("Checking ") + kServerLog, done, log.size());
    console.MaybeDraw();
    StopIfInterrupted();
  }
  return true;
}

}  // namespace

Extraction ExtractCompletedGames(Folder& folder, Progress& console,
                                 const std::optional<LogPrefix>& counted_before) {
  Extraction result;
  Capture capture(folder);
  ByteSource log(folder, kServerLog);
  std::unique_ptr<char[]> block(new char[kBlockSize]);
  Hasher hasher;
  std::uintmax_t read = 0;
  if (counted_before && counted_before->length <= log.size()) {
    if (HashPrefix(log, counted_before->length, block.get(), hasher, console) &&
        hasher.Current() == counted_before->digest) {
      read = counted_before->length;
      result.resumed = true;
    } else {
      log.Rewind();
      hasher.Reset();
    }
  }
  result.counted = {read, hasher.Current()};

  LineBuilder lines;
  // The games row is shown after each read of the log, the first one too:
  // a log that cannot be read leaves row 3 to the error.
  float shown = -1;
  for (;;) {
    const size_t n = log.Read(block.get(), kBlockSize);
    if (n == 0) break;
    // The end of the last line in this block that completed a game.
    const char* last_end = nullptr;
    lines.Feed(block.get(), n, [&](std::string_view text, const char* end) {
      if (capture.Step(text)) last_end = end;
    });
    if (last_end != nullptr) {
      const size_t k = static_cast<size_t>(last_end - block.get());
      hasher.Add(std::string_view(block.get(), k));
      result.counted = {read + k, hasher.Current()};
      hasher.Add(std::string_view(block.get() + k, n - k));
    } else {
      hasher.Add(std::string_view(block.get(), n));
    }
    read += n;
    if (capture.completed() != shown) {
      shown = capture.completed();
      console.ShowGamesRow(shown);
    }
    console.ShowFileProgress(std::string("Reading ") + kServerLog, read, log.size());
    console.MaybeDraw();
    StopIfInterrupted();
  }
  capture.Finish();
  console.ClearFileProgress();
  console.ShowGamesRow(capture.completed());
  result.completed = capture.completed();
  return result;
}

}  // namespace zelstat
