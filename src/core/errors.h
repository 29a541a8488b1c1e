#pragma once

// The general error kinds every layer raises for failures of no subsystem of
// their own (a call at the wrong moment, a value out of range, of the wrong
// type, text that does not read); `what()` is the message users are shown.

#include <exception>
#include <stdexcept>
#include <string>

namespace tandrel {

// Base of the general errors; `kind()` names the kind for text forms.
class Error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
  [[nodiscard]] virtual const char* kind() const noexcept { return "Error"; }
};

class StateError final : public Error {
public:
  using Error::Error;
  [[nodiscard]] const char* kind() const noexcept override { return "StateError"; }
};

class RangeError final : public Error {
public:
  using Error::Error;
  [[nodiscard]] const char* kind() const noexcept override { return "RangeError"; }
};

class TypeError final : public Error {
public:
  using Error::Error;
  [[nodiscard]] const char* kind() const noexcept override { return "TypeError"; }
};

class FormatError final : public Error {
public:
  using Error::Error;
  [[nodiscard]] const char* kind() const noexcept override { return "FormatError"; }
};

class UnsupportedError final : public Error {
public:
  using Error::Error;
  [[nodiscard]] const char* kind() const noexcept override { return "UnsupportedError"; }
};

class TimeoutError final : public Error {
public:
  using Error::Error;
  [[nodiscard]] const char* kind() const noexcept override { return "TimeoutError"; }
};

// A failure that carries only its message. Its text form, as hosted toolkits
// answer it and sign-in shows it, is "Exception: " followed by the message.
class PlainException final : public Error {
public:
  using Error::Error;
  [[nodiscard]] const char* kind() const noexcept override { return "PlainException"; }
  [[nodiscard]] std::string textForm() const { return std::string("Exception: ") + what(); }
};

// An invalid argument: the argument's name, a message and the offending value
// (as text). `what()` is the message.
class ArgumentError final : public Error {
public:
  ArgumentError(std::string name, const std::string& message, std::string value = {})
      : Error(message), name_(std::move(name)), value_(std::move(value)) {}
  [[nodiscard]] const char* kind() const noexcept override { return "ArgumentError"; }
  [[nodiscard]] const std::string& name() const noexcept { return name_; }
  [[nodiscard]] const std::string& value() const noexcept { return value_; }

private:
  std::string name_;
  std::string value_;
};

// The message of any exception held in an exception_ptr ("unknown error" for
// values that are not std::exception).
[[nodiscard]] std::string describeError(const std::exception_ptr& error);

// The text form of a failure: a PlainException's textForm(), the message of
// anything else.
[[nodiscard]] std::string failureTextForm(const std::exception_ptr& failure);

// Rethrows `error` when it holds an exception of type E and returns it.
template <class E>
[[nodiscard]] const E* errorAs(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const E& e) {
    return &e;  // exception objects held by exception_ptr outlive this call
  } catch (...) {
    return nullptr;
  }
}

}  // namespace tandrel
