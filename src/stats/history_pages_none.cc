// The pages' reading of the history in a build without SQLite: there is no
// history to read (history_none.cc refuses history=on before it is asked).
#include "base/error.h"
#include "stats/history_pages.h"

namespace zelstat {

PagesHistory ReadPagesHistory(sqlite3*, int, const PageWanted&) {
  throw Refusal(std::string(kHistoryFile) + " cannot be read by this zelstat!",
                "this zelstat was built without SQLite and keeps no game history");
}

}  // namespace zelstat
