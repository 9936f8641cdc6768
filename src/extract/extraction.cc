#include "extract/extraction.h"

#include <algorithm>
#include <cstdio>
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
  float shown = -1;
  console.ShowGamesRow(0);
  for (;;) {
    const size_t n = log.Read(block.get(), kBlockSize);
    if (n == 0) break;
    lines.Feed(block.get(), n, [&](std::string_view text) { capture.Step(text); });
    read += n;
    if (capture.completed() != shown) {
      shown = capture.completed();
      console.ShowGamesRow(shown);
    }
    if (log.size() > 0) {
      char progress[96];
      std::snprintf(progress, sizeof progress, "Reading %s  %3d%%  %llu MB", kServerLog,
                    static_cast<int>(std::min<std::uintmax_t>(100, read * 100 / log.size())),
                    static_cast<unsigned long long>(read >> 20));
      console.SetProgress(progress);
    }
    console.MaybeDraw();
    StopIfInterrupted();
  }
  capture.Finish();
  console.SetProgress("");
  console.ShowGamesRow(capture.completed());
  return capture.completed();
}

}  // namespace zelstat
