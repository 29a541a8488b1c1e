#pragma once

// Lenient number reads for the room service records (lenient::service) whose
// rules turn a value of another type, or one that does not fit, into a
// default instead of a failure ("any number, truncated", "an integer, else
// none"). Every read gives none for a value out of the 64-bit range rather
// than throwing, so a record accessor never fails on what a server sent.
//
// Beside RecordReader's strict rules (record_reader.h), each family of
// records read leniently by design (its writers send more shapes) has its
// rules in a namespace of its own under `lenient`, since the rules differ:
//   lenient::service   room service records      tandrel/common/lenient_numbers.h
//   lenient::account   account answers           tandrel/account/account_json.h
//   lenient::agent     agent message fields      tandrel_agents/messages/agent_field_readers.h

#include "core/json.h"

#include <cmath>
#include <cstdint>
#include <optional>

namespace tandrel::lenient::service {

// A JSON integer that fits 64 bits; none for anything else.
[[nodiscard]] inline std::optional<std::int64_t> integer(const json::Field& field) {
  if (!field.isPresent()) return std::nullopt;
  const Json& value = *field.value;
  if (value.is_number_unsigned()) {
    const auto unsignedValue = value.get<std::uint64_t>();
    if (unsignedValue > std::uint64_t(INT64_MAX)) return std::nullopt;
    return std::int64_t(unsignedValue);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// Any JSON number as floating point; none for anything else.
[[nodiscard]] inline std::optional<double> number(const json::Field& field) {
  if (!field.isPresent() || !field.value->is_number()) return std::nullopt;
  return field.value->get<double>();
}

// A finite double truncated toward zero, when it fits 64 bits.
[[nodiscard]] inline std::optional<std::int64_t> truncate(double value) {
  const double truncated = std::trunc(value);
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)) return std::nullopt;
  return static_cast<std::int64_t>(truncated);
}

// Any JSON number truncated toward zero; none for anything else or out of range.
[[nodiscard]] inline std::optional<std::int64_t> truncated(const json::Field& field) {
  if (auto exact = integer(field)) return exact;
  if (!field.isPresent() || !field.value->is_number_float()) return std::nullopt;
  return truncate(field.value->get<double>());
}

}  // namespace tandrel::lenient::service
