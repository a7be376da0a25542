// The one place where the layer's DosError kinds become run-time error numbers.
#pragma once

#include <source_location>

#include "dos/dos_error.h"
#include "dos/result.h"
#include "runtime/run_time_error.h"

namespace updisk::runtime {

// Which run-time error a failure of the layer raises. The operation decides
// a few numbers itself (path not found or path/file access error for a
// directory change, file not found for a deletion or a listing), so the mapping takes what the
// operation was doing.
enum class Operation { kOpen, kChangeDirectory, kDelete, kList, kOther };

ErrorNumber RunTimeErrorFor(dos::DosError error, Operation operation = Operation::kOther);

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
