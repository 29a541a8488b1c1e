#pragma once

// Lenient readers of the loose values found in dataset-thread rows and in
// agent payloads. Rows come from Arrow tables (big integers, timestamp cells,
// struct maps) and from agent messages (JSON), so everything here reads
// `ArrowValue`, the one dynamic value both convert to. Nothing here throws:
// a value that cannot be read gives the documented default or nothing.

#include "arrow/values.h"
#include "core/json.h"
#include "core/timestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::chat {

// JSON as a dynamic value: objects become maps with text keys, integers
// beyond the signed 64-bit range big integers.
[[nodiscard]] ArrowValue arrowValueFromJson(const Json& json);
// The plain JSON of a value, for code that reads JSON (tool-call arguments):
// big integers as numbers when they fit 64 bits (else their decimal text),
// times as ISO-8601 texts, bytes as Base64, NaN and infinities as null, maps
// with other keys by the keys' text forms.
[[nodiscard]] Json plainJsonFromArrowValue(const ArrowValue& value);
// json::dump of that JSON, written straight from the value (a debug row's
// signature is this text of every row).
[[nodiscard]] std::string plainJsonText(const ArrowValue& value);
// The same text of a map whose keys are distinct texts that JSON writes as
// they are (no quote, backslash, control or non-ASCII byte), the keys taken
// on trust; nothing when a value needs the library's text (its bytes are
// no UTF-8: plainJsonText of the map gives that text).
[[nodiscard]] std::optional<std::string> plainJsonTextOfPlainKeyedMap(const ArrowValue& map);
// The value of JSON text as arrowValueFromJson gives it after json::tryParse,
// read without the parse tree in between; nothing when the text is no JSON.
[[nodiscard]] std::optional<ArrowValue> arrowValueFromJsonText(std::string_view text);

// The value under `key` of a map; a null value when there is none or `map`
// is not a map.
[[nodiscard]] const ArrowValue& fieldOf(const ArrowValue& map, std::string_view key);

// The text trimmed, when not empty.
[[nodiscard]] std::optional<std::string> trimmedNonEmpty(std::string_view text);

// The conversion of a value to text: texts as they are, numbers in decimal,
// times in ISO-8601, lists and maps as JSON; nothing for an absent value.
[[nodiscard]] std::optional<std::string> textForm(const ArrowValue& value);

// A map with text keys; JSON text holding an object is decoded. Anything
// else gives nothing.
[[nodiscard]] std::optional<ArrowValue> mapValue(const ArrowValue& value);
// The trimmed, non-empty text forms of a list's elements.
[[nodiscard]] std::vector<std::string> stringList(const ArrowValue& value);
// Integers (big ones clamped), finite numbers truncated, decimal text; 0
// otherwise.
[[nodiscard]] std::int64_t intValue(const ArrowValue& value);
// A number, or numeric text, greater than 0.
[[nodiscard]] std::optional<double> doubleValue(const ArrowValue& value);
// A text, trimmed, when not empty.
[[nodiscard]] std::optional<std::string> stringValue(const ArrowValue& value);

// ---- Agent payloads (maps of an agent message's JSON form)

[[nodiscard]] std::optional<std::string> payloadExplicitItemId(const ArrowValue& payload);
// The explicit item id, else a new random id.
[[nodiscard]] std::string payloadItemId(const ArrowValue& payload);
[[nodiscard]] std::optional<std::string> payloadTurnId(const ArrowValue& payload);
[[nodiscard]] std::optional<std::string> senderNameFromPayload(const ArrowValue& payload);
// "user" when "role" is exactly "user", else "assistant".
[[nodiscard]] std::string textContentRoleFromPayload(const ArrowValue& payload);
// "commentary" or "final_answer"; agent transcriptions are final answers.
[[nodiscard]] std::optional<std::string> agentMessagePhase(const ArrowValue& payload);
[[nodiscard]] std::optional<std::string> agentErrorMessage(const ArrowValue& error);
// The error mentions a cancellation, an interruption or an abort.
[[nodiscard]] bool agentErrorIsCancellation(const ArrowValue& error);
// The error of a turn that ended with one that is not a cancellation.
[[nodiscard]] std::optional<std::string> agentTurnEndedErrorMessage(const ArrowValue& payload);
// The same for an agent message's JSON form.
[[nodiscard]] std::optional<std::string> agentTurnEndedErrorMessage(const Json& payload);

// The log texts of a tool call: map elements give their "text"; only texts
// with a non-white-space character are kept, unchanged.
[[nodiscard]] std::vector<std::string> agentToolCallLogLines(const ArrowValue& lines);
// Tool-call arguments rebuilt from the raw argument text streamed so far:
// patches go under "patch"; a complete JSON object adds its entries; text
// that is not (yet) a JSON object leaves the arguments as they are.
[[nodiscard]] ArrowValue toolArgumentsFromDeltaText(const ArrowValue& arguments, std::string_view deltaText,
                                                    std::string_view tool);
[[nodiscard]] bool toolCallStatusIsRunning(const std::optional<std::string>& status);
[[nodiscard]] bool toolCallStatusIsPending(const std::optional<std::string>& status);

// ---- Times

// A time from one value: a date-time, a table timestamp, an epoch number
// (unit by magnitude) or ISO-8601 text.
[[nodiscard]] std::optional<Timestamp> timestampFromObject(const ArrowValue& value);
// The payload's "created_at", else its "timestamp".
[[nodiscard]] std::optional<Timestamp> timestampFromPayload(const ArrowValue& payload);
// At least 10^17 nanoseconds, 10^14 microseconds, 10^11 milliseconds, else
// seconds; out-of-range values are clamped to the representable times.
[[nodiscard]] Timestamp dateTimeFromEpochValue(std::int64_t value);

}  // namespace tandrel::chat
