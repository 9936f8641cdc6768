// The whole bytes of a position record, as the tests and the fuzzers build
// them: the program itself writes a record's lines (LogPositionHead) and its
// index block one after the other, without joining them.
#ifndef ZELSTAT_TESTS_POSITION_RECORD_H_
#define ZELSTAT_TESTS_POSITION_RECORD_H_

#include <string>
#include <string_view>

#include "server/log_position.h"

namespace zelstat_test {

// The bytes of a version 3 record holding `position` and the index block
// `records`.
inline std::string LogPositionBytes(const zelstat::LogPosition& position,
                                    std::string_view records = {}) {
  return zelstat::LogPositionHead(position, records) + std::string(records);
}

}  // namespace zelstat_test

#endif  // ZELSTAT_TESTS_POSITION_RECORD_H_
