#pragma once

// Errors of the account client. A refused request raises TandrelException
// (or one of its refinements, told apart by type alone); its message is
// "Failed to <action>. Status code: <status>, body: <response text>" unless
// the operation gives a fixed text. Screens cut the server's explanation out
// of `message()` after "body: ", so that form is part of the contract.
// `what()` is the printed form, "HttpException: " + message.
//
// Transport failures (no connection, TLS refused, connection lost mid-answer)
// raise TransportException instead: the request never got an HTTP answer.

#include "core/errors.h"
#include "tandrel/common/http_exchange.h"  // TransportException

#include <string>

namespace tandrel {

class TandrelException : public Error {
public:
  explicit TandrelException(std::string message);
  [[nodiscard]] const char* kind() const noexcept override { return "TandrelException"; }
  [[nodiscard]] const std::string& message() const noexcept { return message_; }

private:
  std::string message_;
};

// A lookup, connection or download whose target does not exist.
class NotFoundException final : public TandrelException {
public:
  using TandrelException::TandrelException;
};

// The user may not see the project or profile.
class ForbiddenException final : public TandrelException {
public:
  using TandrelException::TandrelException;
};

// A create whose name is taken.
class NameInUseException final : public TandrelException {
public:
  using TandrelException::TandrelException;
};

}  // namespace tandrel
