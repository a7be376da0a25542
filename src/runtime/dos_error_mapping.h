// The one place where the layer's DosError kinds become run-time error numbers.
#pragma once

#include <source_location>

#include "dos/dos_error.h"
#include "dos/result.h"
#include "runtime/run_time_error.h"

namespace updisk::runtime {

// Which run-time error a failure of the layer raises. The operation decides
// a few numbers itself (76 or 75 for a directory change, 53 for a deletion
// or a listing), so the mapping takes what the operation was doing.
enum class Operation { kOpen, kChangeDirectory, kDelete, kList, kOther };

int RunTimeErrorFor(dos::DosError error, Operation operation = Operation::kOther);

[[noreturn]] void RaiseDosError(dos::DosError error, Operation operation = Operation::kOther,
                                std::source_location where = std::source_location::current());

// Returns the value, or raises the run-time error for the failure.
template <typename T>
T Check(dos::Result<T> result, Operation operation = Operation::kOther,
        std::source_location where = std::source_location::current()) {
  if (!result.ok()) RaiseDosError(result.error(), operation, where);
  return std::move(result).value();
}

}  // namespace updisk::runtime
