/*
 * Converts between JSON values and MessagePack frames. Encoding walks the value recursively and
 * appends to one buffer. Decoding lets the msgpack library parse the frame and call a visitor,
 * which keeps a stack of the containers still open and assembles the result from the inside out.
 * When a visitor method returns false the parse stops, and the first reason recorded goes into the
 * `FormatError`. The two agent message functions put `toJson` and `fromJson` on top of this.
 */
#include "tandrel_agents/messages/agent_message_pack.h"

#include "tandrel_agents/messages/agent_field_readers.h"

#include "core/errors.h"
#include "core/text_codec.h"

// Has to be defined before the first msgpack header, or the library pulls in Boost headers.
#define MSGPACK_NO_BOOST 1
#include <msgpack/unpack.hpp>
#include <msgpack/null_visitor.hpp>
#include <msgpack/pack.hpp>
#include <msgpack/parse.hpp>
#include <msgpack/sbuffer.hpp>

#include <bit>
#include <string>
#include <vector>

namespace tandrel {

namespace {

using Packer = msgpack::packer<msgpack::sbuffer>;

// Always float64: the library's pack_double writes a whole double as an
// integer, so 1.0 came back as 1 and -0.0 as 0.
void packFloat64(msgpack::sbuffer& out, double d) {
  const auto bits = std::bit_cast<std::uint64_t>(d);
  char bytes[9];
  // The MessagePack tag for float64; the eight bytes after it are the IEEE 754 bits, highest byte
  // first.
  bytes[0] = char(0xcb);
  // Shifts run from 56 down to 0, which gives big-endian output on any host. 1.0 has the bits
  // 0x3ff0000000000000 and is written as cb 3f f0 and six zero bytes.
  for (int i = 0; i < 8; ++i) bytes[1 + i] = char(bits >> (56 - 8 * i));
  out.write(bytes, sizeof bytes);
}

// Takes both the packer and its buffer because doubles go around the packer. The packer writes
// straight through to that same buffer, so the two kinds of writes stay in order.
void pack(Packer& p, msgpack::sbuffer& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: p.pack_nil(); break;
    case Json::value_t::boolean: v.get<bool>() ? p.pack_true() : p.pack_false(); break;
    case Json::value_t::number_integer: p.pack_int64(v.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: p.pack_uint64(v.get<std::uint64_t>()); break;
    case Json::value_t::number_float: packFloat64(out, v.get<double>()); break;
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      p.pack_str(std::uint32_t(s.size()));
      p.pack_str_body(s.data(), std::uint32_t(s.size()));
      break;
    }
    case Json::value_t::binary: {
      const auto& b = v.get_binary();
      p.pack_bin(std::uint32_t(b.size()));
      p.pack_bin_body(reinterpret_cast<const char*>(b.data()), std::uint32_t(b.size()));
      break;
    }
    case Json::value_t::array:
      // The header promises this many elements, so the loop must write exactly one value for each;
      // the same holds for the key and value pairs of a map.
      p.pack_array(std::uint32_t(v.size()));
      for (const auto& element : v) pack(p, out, element);
      break;
    case Json::value_t::object:
      p.pack_map(std::uint32_t(v.size()));
      for (const auto& [key, value] : v.items()) {
        p.pack_str(std::uint32_t(key.size()));
        p.pack_str_body(key.data(), std::uint32_t(key.size()));
        pack(p, out, value);
      }
      break;
    // Still writes a value, so that the element count of an enclosing array or map stays right.
    case Json::value_t::discarded: p.pack_nil(); break;
  }
}

// Builds JSON from the parser's events; refuses what the limits do not allow
// before it is built.
class JsonBuilder final : public msgpack::null_visitor {
public:
  explicit JsonBuilder(const MessagePackLimits& limits) : limits_(limits) {}

  bool visit_nil() { return add(Json(nullptr)); }
  bool visit_boolean(bool v) { return add(Json(v)); }
  bool visit_positive_integer(std::uint64_t v) {
    // Values that fit are stored as signed integers, so non-negative and negative numbers share
    // one JSON type. 9223372036854775807 is still signed; one more stays unsigned.
    return v <= std::uint64_t(INT64_MAX) ? add(Json(std::int64_t(v))) : add(Json(v));
  }
  bool visit_negative_integer(std::int64_t v) { return add(Json(v)); }
  bool visit_float32(float v) { return add(Json(double(v))); }
  bool visit_float64(double v) { return add(Json(v)); }
  bool visit_str(const char* data, std::uint32_t size) {
    // The MessagePack parser does not look at the encoding of strings, so it is checked here,
    // before the text is copied.
    if (!isValidUtf8(QByteArrayView(data, qsizetype(size)))) return fail("invalid UTF-8 in a string");
    return add(Json(std::string(data, size)));
  }
  bool visit_bin(const char* data, std::uint32_t size) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    return add(Json::binary(std::vector<std::uint8_t>(bytes, bytes + size)));
  }
  bool visit_ext(const char*, std::uint32_t) { return fail("ext values are not supported"); }

  bool start_array(std::uint32_t) { return open(Json::array()); }
  bool end_array() { return close(); }
  bool start_map(std::uint32_t) { return open(Json::object()); }
  bool start_map_key() {
    // `start_map` has just pushed the map, or its last value has been closed, so the top frame is
    // the map this key belongs to. The flag makes `add` store the next value as the key.
    stack_.back().inKey = true;
    return true;
  }
  bool end_map_key() {
    stack_.back().inKey = false;
    return true;
  }
  bool end_map() { return close(); }

  void parse_error(std::size_t, std::size_t offset) {
    if (error_.empty()) error_ = "malformed data at byte " + std::to_string(offset);
  }
  void insufficient_bytes(std::size_t, std::size_t) {
    if (error_.empty()) error_ = "the frame ends inside a value";
  }

  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] Json take() { return std::move(result_); }

private:
  // One open container. `key` holds the last key read until its value arrives, which may be after
  // a whole nested container has been opened and closed.
  struct Frame {
    Json container;
    Json key;
    bool inKey = false;
  };

  // The first reason wins: later reports, from here or from the parser's own callbacks, do not
  // overwrite it. The false return is what stops the parser.
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  bool count() {
    // Counts before comparing, so with a limit of 1,000,000 the millionth value passes and the
    // next one is refused.
    if (++values_ > limits_.maxValues) return fail("more than " + std::to_string(limits_.maxValues) + " values");
    return true;
  }

  bool add(Json value) {
    if (!count()) return false;
    // No container is open, so this is the outermost value, either a scalar or the last container
    // closed.
    if (stack_.empty()) {
      result_ = std::move(value);
      return true;
    }
    Frame& top = stack_.back();
    if (top.container.is_array()) {
      top.container.push_back(std::move(value));
    } else if (top.inKey) {
      top.key = std::move(value);
    } else {
      // A repeated key overwrites the earlier value. This includes keys that differ only in type:
      // 5 and "5" share one entry.
      top.container[lenient::agent::textForm(top.key)] = std::move(value);
    }
    return true;
  }

  // A container counts as a value when it is finished and added.
  bool open(Json container) {
    // No message has such keys, and their text form (each level quoting the
    // text of the one inside) would grow exponentially with their nesting.
    if (!stack_.empty() && stack_.back().inKey) return fail("a map key is an array or a map");
    // Checked before the push, so with a limit of 64 the 64th nested container opens and the 65th
    // is refused. Scalars do not add to the depth.
    if (stack_.size() >= limits_.maxDepth) {
      return fail("nesting deeper than " + std::to_string(limits_.maxDepth));
    }
    stack_.push_back({std::move(container), Json(), false});
    return true;
  }

  bool close() {
    // The frame is popped before `add` runs, so that `add` sees the parent on top, with the key it
    // is waiting to fill. With the frame still there, the container would be put into itself.
    Json done = std::move(stack_.back().container);
    stack_.pop_back();
    return add(std::move(done));
  }

  // A reference, so the caller's limits must outlive the builder.
  const MessagePackLimits& limits_;
  std::vector<Frame> stack_;
  Json result_;
  std::size_t values_ = 0;
  std::string error_;
};

}  // namespace

QByteArray jsonToMessagePack(const Json& value) {
  msgpack::sbuffer buffer;
  Packer packer(buffer);
  pack(packer, buffer, value);
  return QByteArray(buffer.data(), qsizetype(buffer.size()));
}

Json messagePackToJson(QByteArrayView frame, const MessagePackLimits& limits) {
  // Checked before any parsing, so an oversized frame costs nothing more than this comparison.
  if (std::size_t(frame.size()) > limits.maxFrameBytes) {
    throw FormatError("MessagePack frame larger than " + std::to_string(limits.maxFrameBytes) + " bytes");
  }
  if (frame.isEmpty()) throw FormatError("invalid MessagePack: empty frame");
  JsonBuilder builder(limits);
  std::size_t offset = 0;
  bool ok = false;
  try {
    // `offset` is moved past the value that was read. The parser stops after one complete value,
    // so leftover bytes show only in the comparison with the frame size below.
    ok = msgpack::v2::parse(frame.data(), std::size_t(frame.size()), offset, builder);
  } catch (const std::exception& e) {
    throw FormatError(std::string("invalid MessagePack: ") + e.what());
  }
  if (!ok) {
    throw FormatError("invalid MessagePack: " + (builder.error().empty() ? "malformed data" : builder.error()));
  }
  if (offset != std::size_t(frame.size())) throw FormatError("invalid MessagePack: bytes after the value");
  return builder.take();
}

QByteArray agentMessageToMessagePack(const AgentMessage& message) { return jsonToMessagePack(message.toJson()); }

AgentMessagePtr agentMessageFromMessagePack(QByteArrayView frame, const MessagePackLimits& limits) {
  Json value = messagePackToJson(frame, limits);
  if (!value.is_object()) throw StateError("chat websocket received a non-object message");
  return AgentMessage::fromJson(value);
}

}  // namespace tandrel
