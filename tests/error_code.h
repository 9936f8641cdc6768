// The error code an operation raises, for the tests of the operations that
// end a run with "Error NN".
#ifndef ZELSTAT_TESTS_ERROR_CODE_H_
#define ZELSTAT_TESTS_ERROR_CODE_H_

#include "base/error.h"

namespace zelstat_test {

// The code of the RunError `action` raises, or 0 when it raises none.
template <class Action>
int ErrorCodeOf(Action&& action) {
  try {
    action();
  } catch (const zelstat::RunError& error) {
    return error.code();
  }
  return 0;
}

}  // namespace zelstat_test

#endif  // ZELSTAT_TESTS_ERROR_CODE_H_
