#pragma once

// The form an agent's "ask_user" call describes: one field per item of its
// "form" array, top to bottom. An item's kind is the first of "file_path",
// "input", "select", "checkbox" and "radio_group" it holds (not null); its
// "name" is the field's id and label, its "description" the field's
// description. Starting values: an input's "default_value" (else ""), a
// checkbox checked only for "default_value" true, a select's or radio
// group's "default_value" (else the first option's "value"), a file path
// none (null while untouched). A select shows the chosen value itself.
//
// A form with an item of no known kind (or an item that is not an object)
// does not build: `error()` is "Invalid field" and it has no fields.

#include "core/json.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLineEdit;

namespace tandrel::studio {

// The error of a form that does not build.
inline constexpr const char* kInvalidFieldText = "Invalid field";

class Form;

class JsonForm final : public QWidget {
public:
  explicit JsonForm(const Json& arguments, QWidget* parent = nullptr);

  [[nodiscard]] const std::optional<QString>& error() const { return error_; }
  // The form's value as the call answers it: every field under its id
  // (grouped at "."), file paths null while untouched.
  [[nodiscard]] Json value(const Form& form) const;

private:
  void build(const Json& arguments);

  std::optional<QString> error_;
  std::vector<std::pair<QString, QLineEdit*>> filePaths_;
  std::vector<QString> touchedFilePaths_;
};

}  // namespace tandrel::studio
