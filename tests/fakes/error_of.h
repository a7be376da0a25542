// The run-time error number a step ends with, 0 when it returns normally.
#pragma once

#include "runtime/run_time_error.h"

namespace updisk::testing {

int ErrorOf(auto&& step) {
  try {
    step();
  } catch (const runtime::RuntimeError& error) {
    return error.number();
  }
  return 0;
}

}  // namespace updisk::testing
