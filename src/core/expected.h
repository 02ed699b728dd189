/*
 * Holds either a value of T or an Error message in one variant. Callers test has_value or the bool
 * conversion before reading either side.
 */
#pragma once
// A value or an error text, for platform calls that can fail.

#include <string>
#include <utility>
#include <variant>

namespace tamvo {

struct Error {
  std::string message;
};

template <class T>
class Expected {
 public:
  Expected(T value) : v_(std::move(value)) {}
  Expected(Error error) : v_(std::move(error)) {}

  // Index 0 holds T and index 1 holds Error. Reading the side that is not held throws
  // std::bad_variant_access.
  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const std::string& error() const { return std::get<1>(v_).message; }

 private:
  std::variant<T, Error> v_;
};

}  // namespace tamvo
