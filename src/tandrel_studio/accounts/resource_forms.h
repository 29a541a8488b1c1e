#pragma once

// What the forms of the project resource pages share (image repositories,
// mailboxes, routes, feeds and their subscriptions, model-proxy loggers):
// the annotations field, the room field of a record, and the submit that
// stays disabled while its request runs, so a second press sends nothing.

#include "components/ui/form.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/common/record_reader.h"

#include <QPointer>
#include <QString>

#include <optional>
#include <string>

class QPushButton;

namespace tandrel::studio {

class ControlledForm;
class RoomSelectFormField;

// "Annotations (JSON string map in the format {\"name\":\"value\"})": at
// least six lines, the map as two-space indented JSON, the placeholder
// {"key": "value"} on three lines. Its message is the printed failure of
// parseAnnotations ("FormatException: Annotations must be a JSON object").
[[nodiscard]] TextFormField* annotationsFormField(const TextMap& annotations,
                                                  const QString& id = QStringLiteral("annotations"));
// The same field under another label ("Annotations (JSON object)"), with
// or without the placeholder.
[[nodiscard]] TextFormField* annotationsFormField(const TextMap& annotations, const QString& id, const QString& label,
                                                  bool placeholder);
// The field's map, from the form's values; throws the parser's failure.
[[nodiscard]] TextMap annotationsFromForm(const Json& values, const QString& id = QStringLiteral("annotations"));

// A text field's validator: runs `parse` on its text and shows the printed
// failure ("FormatException: …"), nothing when it parses.
[[nodiscard]] FormField::Validator parsingValidator(std::function<void(const std::string& text)> parse);

// The text of a form value (empty when it is not a text).
[[nodiscard]] std::string formText(const Json& values, const QString& id);

// The room field of a resource form: the page's room read-only when the
// page is room-scoped; else the user's rooms, with `recordRoom` (the room an
// edited record names) offered first and chosen when they lack it, so an
// unrelated change never moves the record into another room.
struct ResourceRoomFieldParams {
  Tandrel client;
  std::string projectId;
  std::optional<QString> fixedRoomName;
  std::optional<Room> recordRoom;
  QString description;
  // Shown with "No rooms available" when the user has no rooms.
  QString noRoomsText;
};
[[nodiscard]] RoomSelectFormField* resourceRoomField(ResourceRoomFieldParams params);

// A dialog's body that scrolls when it is taller than the dialog can be
// (the path rows and JSON fields of the larger forms).
[[nodiscard]] QWidget* scrollingFormBody(QWidget* body);

// Scrolls a scrolling form to its first shown field with a message (after
// a refused save, so the reason is in view).
void revealFirstFieldError(Form& form);

// Disables the form's fields and its submit button (which shows the
// spinner glyph) for as long as it lives; whatever of them is still there
// afterwards is enabled again, the focus back on the button.
class SubmitLock final {
public:
  SubmitLock(ControlledForm* form, QPushButton* submit);
  ~SubmitLock();
  SubmitLock(const SubmitLock&) = delete;
  SubmitLock& operator=(const SubmitLock&) = delete;

  // Whether a lock holds `submit` now (a press that reaches it anyway does nothing).
  [[nodiscard]] static bool holds(const QPushButton* submit);

private:
  QPointer<ControlledForm> form_;
  QPointer<QPushButton> submit_;
};

}  // namespace tandrel::studio
