/*
 * Packs calls and replies as CBOR and checks the shape of incoming bytes before using their
 * fields. A reply is an array whose first element, 0 or 1, tells success from error. Malformed
 * input throws FormatError.
 */
#include "engine/method_codec.h"

#include "core/errors.h"
#include "engine/platform_exception.h"

#include <cstdint>
#include <vector>

namespace tandrel::engine {

namespace {

QByteArray toBytes(const Json& value) {
  const std::vector<std::uint8_t> cbor = Json::to_cbor(value);
  return QByteArray(reinterpret_cast<const char*>(cbor.data()), static_cast<qsizetype>(cbor.size()));
}

Json fromBytes(const QByteArray& bytes, const char* what) {
  auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.constData());
  // Strict parsing also refuses bytes left over after the first value. With exceptions off, a
  // parse failure gives a discarded value, tested next.
  Json value = Json::from_cbor(begin, begin + bytes.size(), /*strict=*/true, /*allow_exceptions=*/false);
  if (value.is_discarded()) throw FormatError(std::string("Invalid ") + what);
  return value;
}

}  // namespace

QByteArray encodeMethodCall(const MethodCall& call) {
  Json envelope = Json::object();
  envelope["method"] = call.method;
  envelope["args"] = call.arguments;
  return toBytes(envelope);
}

MethodCall decodeMethodCall(const QByteArray& bytes) {
  const Json envelope = fromBytes(bytes, "method call");
  // The order matters: indexing a const object by an absent key is undefined, so `contains` goes
  // first.
  if (!envelope.is_object() || !envelope.contains("method") || !envelope["method"].is_string()) {
    throw FormatError("Invalid method call");
  }
  MethodCall call{envelope["method"].get<std::string>(), nullptr};
  if (auto it = envelope.find("args"); it != envelope.end()) call.arguments = *it;
  return call;
}

// A null result becomes [0, null], never an empty message.
QByteArray encodeSuccessReply(const Json& result) { return toBytes(Json::array({0, result})); }

QByteArray encodeErrorReply(const std::string& code, const std::string& message, const Json& details) {
  return toBytes(Json::array({1, code, message, details}));
}

Json decodeReply(const QByteArray& bytes) {
  const Json envelope = fromBytes(bytes, "reply");
  if (envelope.is_array() && envelope.size() == 2 && envelope[0] == 0) return envelope[1];
  // The message may be null and is then read as empty text: [1, "error", null, null] throws
  // PlatformException with code "error", while [1, "error"] falls through to FormatError.
  if (envelope.is_array() && envelope.size() == 4 && envelope[0] == 1 && envelope[1].is_string() &&
      (envelope[2].is_string() || envelope[2].is_null())) {
    throw PlatformException(envelope[1].get<std::string>(),
                            envelope[2].is_null() ? std::string() : envelope[2].get<std::string>(), envelope[3]);
  }
  throw FormatError("Invalid reply");
}

}  // namespace tandrel::engine
