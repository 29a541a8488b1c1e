#pragma once

// The encoding of method calls and their replies on a channel: CBOR of JSON
// values (bytes travel as CBOR byte strings, i.e. binary JSON values).
//   call:    {"method": name, "args": value}
//   success: [0, value]
//   error:   [1, code, message, details]

#include "core/json.h"

#include <QByteArray>

#include <string>

namespace tandrel::engine {

// One call on a channel: the method's name and its arguments (null when none).
struct MethodCall {
  std::string method;
  Json arguments;
};

[[nodiscard]] QByteArray encodeMethodCall(const MethodCall& call);
// Throws FormatError for bytes that are not an encoded call.
[[nodiscard]] MethodCall decodeMethodCall(const QByteArray& bytes);

[[nodiscard]] QByteArray encodeSuccessReply(const Json& result);
[[nodiscard]] QByteArray encodeErrorReply(const std::string& code, const std::string& message,
                                          const Json& details = nullptr);

// The result of a reply; an error reply throws PlatformException, bytes that
// are not a reply throw FormatError.
[[nodiscard]] Json decodeReply(const QByteArray& bytes);

}  // namespace tandrel::engine
