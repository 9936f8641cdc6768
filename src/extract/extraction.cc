#include "extract/extraction.h"

#include <memory>

#include "base/file_io.h"
#include "base/platform.h"
#include "extract/capture.h"
#include "extract/line_builder.h"

namespace zelstat {

namespace {
constexpr size_t kBlockSize = size_t{1} << 20;
}

float ExtractCompletedGames(Folder& folder, Console& console) {
  Capture capture(folder);
  ByteSource log(folder, kServerLog);
  LineBuilder lines;
  std::unique_ptr<char[]> block(new char[kBlockSize]);
  std::uintmax_t read = 0;
  // The games row is shown after each read of the log, the first one too:
  // a log that cannot be read leaves row 3 to the error.
  float shown = -1;
  for (;;) {
    const size_t n = log.Read(block.get(), kBlockSize);
    if (n == 0) break;
    lines.Feed(block.get(), n, [&](std::string_view text) { capture.Step(text); });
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
  console.SetProgress("");
  console.ShowGamesRow(capture.completed());
  return capture.completed();
}

}  // namespace zelstat
