// A value or the DosError that kept the layer from producing it.
#pragma once

#include <cassert>
#include <optional>
#include <utility>

#include "dos/dos_error.h"

namespace updisk::system {

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(DosError error) : error_(error) { assert(error != DosError::kNone); }  // NOLINT

  bool ok() const { return error_ == DosError::kNone; }
  explicit operator bool() const { return ok(); }
  DosError error() const { return error_; }

  T& value() & {
    assert(ok());
    return *value_;
  }
  const T& value() const& {
    assert(ok());
    return *value_;
  }
  T&& value() && {
    assert(ok());
    return std::move(*value_);
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::optional<T> value_;
  DosError error_ = DosError::kNone;
};

struct Done {};
// The outcome of an operation that produces nothing: `return Done{};`.
using Status = Result<Done>;

}  // namespace updisk::system
