// The extraction phase: reads the server log ZEL.LOG in large blocks, builds
// its lines and captures the completed games into zel.tmp, keeping the games
// row of the screen current. Returns the completed-games count.
#ifndef ZELSTAT_EXTRACT_EXTRACTION_H_
#define ZELSTAT_EXTRACT_EXTRACTION_H_

#include "base/folder.h"
#include "run/console.h"

namespace zelstat {

float ExtractCompletedGames(Folder& folder, Console& console);

}  // namespace zelstat

#endif  // ZELSTAT_EXTRACT_EXTRACTION_H_
