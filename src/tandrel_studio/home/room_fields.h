#pragma once

// The checks of the room dialogs' fields: the room-name rule (the service
// name rule within 36 characters) and the readers of the two JSON fields.
// The readers fail with a plain Error (its text "Exception: " + message) for
// a value of the wrong shape and with a FormatError for text that is not JSON.

#include "core/json.h"
#include "tandrel/common/record_reader.h"

#include <QString>

#include <optional>

namespace tandrel::studio {

inline constexpr int kRoomNameMaxLength = 36;
inline const QString kRoomNameMessage =
    QStringLiteral("May only contain lowercase letters, numbers, dashes, or periods and be up to 36 characters.");
inline const QString kRoomNameDescription = kRoomNameMessage + QStringLiteral(
    " Pick a name for the room this session will take place in. The room will be provisioned automatically when "
    "the session starts.");

[[nodiscard]] bool isValidRoomName(const QString& name);
// The field validator's answer: none when valid, else the rule's message.
[[nodiscard]] std::optional<QString> roomNameError(const QString& name);

[[nodiscard]] Json parseJsonObjectField(const QString& text);
[[nodiscard]] TextMap parseJsonStringMapField(const QString& text);

// The text form of a failure as the dialogs show it: a plain check's
// "Exception: " + message, a server refusal's message alone.
[[nodiscard]] QString roomDialogErrorText(const std::exception_ptr& error);

// The signed-in user's id from the token store's profile; empty when none.
[[nodiscard]] std::string signedInUserId();

}  // namespace tandrel::studio
