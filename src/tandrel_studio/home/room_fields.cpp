/*
 * Checks what is typed in the room forms and words the failures they show. Name checks return
 * their verdict, while the JSON readers throw, so a form has to catch around them and can pass the
 * exception to roomDialogErrorText.
 */
#include "tandrel_studio/home/room_fields.h"

#include "auth/tandrel_auth.h"
#include "core/errors.h"
#include "session/utils/service_name.h"
#include "tandrel/account/tandrel_exception.h"

namespace tandrel::studio {

// The length is tested first, so a name of 37 characters fails before the service name rule is
// asked.
bool isValidRoomName(const QString& name) { return name.size() <= kRoomNameMaxLength && isValidServiceName(name); }

std::optional<QString> roomNameError(const QString& name) {
  if (isValidRoomName(name)) return std::nullopt;
  return kRoomNameMessage;
}

Json parseJsonObjectField(const QString& text) {
  Json value = json::parse(text.toStdString());
  if (!value.is_object()) throw PlainException("Metadata must be a JSON object.");
  return value;
}

TextMap parseJsonStringMapField(const QString& text) {
  const Json value = json::parse(text.toStdString());
  if (!value.is_object()) throw PlainException("Annotations must be a JSON object.");
  TextMap map;
  // One bad value rejects the whole field: {"a": "x", "b": 1} throws at b, and the entry already
  // read for a is dropped.
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!it.value().is_string()) throw PlainException("Annotations must be a JSON object with string keys and string values.");
    map.set(it.key(), it.value().get<std::string>());
  }
  return map;
}

std::string signedInUserId() {
  const auto& user = auth::TandrelAuth::current().user();
  // A missing profile, one that is not an object and an id that is not a string all give the empty
  // string.
  if (!user || !user->is_object()) return {};
  const auto it = user->find("id");
  return it != user->end() && it->is_string() ? it->get<std::string>() : std::string();
}

QString roomDialogErrorText(const std::exception_ptr& error) {
  if (const auto* refusal = errorAs<TandrelException>(error)) return QString::fromStdString(refusal->message());
  return QString::fromStdString(failureTextForm(error));
}

}  // namespace tandrel::studio
