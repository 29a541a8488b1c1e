#pragma once

// The webhook page's rules, headless: a listed webhook's "events" as a
// list, the "Triggers" cell, and the address rule (https, or plain http only
// to this machine: payloads and their signatures must not travel in clear).

#include "core/json.h"
#include "tandrel/common/record_reader.h"

#include <QString>

#include <optional>

namespace tandrel::studio {

// A list: each item's text, empty texts dropped; a text: split at commas,
// trimmed, empty parts dropped; anything else (absent too): none.
[[nodiscard]] std::optional<TextList> webhookEventsFromValue(const Json& value);

// "[room.started, file.deleted]"; "[]" for no events.
[[nodiscard]] QString webhookTriggersText(const Json& events);

// The field message for an address that breaks the rule, else none.
[[nodiscard]] std::optional<QString> webhookUrlError(const QString& url);

// Whether `host` names this machine ("localhost", 127.0.0.0/8, "::1").
[[nodiscard]] bool isLoopbackHost(const QString& host);

}  // namespace tandrel::studio
