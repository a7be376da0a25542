// A value, or the error that kept a layer from producing it: a DosError (the
// default) where DOS has a code for it, else an ErrorText, the one sentence
// the user is told (a malformed drive table, an archive that cannot be
// shipped, a command line that makes no sense).
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "dos/dos_error.h"

namespace updisk::dos {

template <typename T, typename E = DosError>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<T, E>, "a value and an error must differ in type");

 public:
  Result(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  Result(E error) : outcome_(std::in_place_index<1>, std::move(error)) {   // NOLINT: implicit
    if constexpr (std::is_same_v<E, DosError>) assert(error_() != DosError::kNone);
  }

  bool ok() const { return outcome_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // The error; E's empty value (DosError::kNone) when there is a value.
  const E& error() const {
    static const E none{};
    return ok() ? none : error_();
  }

  T& value() & {
    assert(ok());
    return std::get<0>(outcome_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(outcome_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(outcome_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  const E& error_() const { return std::get<1>(outcome_); }

  std::variant<T, E> outcome_;
};

// An error that is a sentence for the user rather than a DOS code.
struct ErrorText {
  std::string message;
};

struct Done {};
// The outcome of an operation that produces nothing: `return Done{};`.
template <typename E = DosError>
using StatusOf = Result<Done, E>;
using Status = StatusOf<>;

}  // namespace updisk::dos
