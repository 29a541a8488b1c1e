#pragma once

// The kit's form: fields anywhere inside it report their values under their
// ids, and an id with "." in it groups the value into nested objects ("a.b"
// and "a.c" give {"a": {"b": …, "c": …}}). `validate()` checks every field
// and shows each failure under its field; once validated, every change is
// validated again. Initial values are looked up the same way. Disabling the
// form disables every field.

#include "core/json.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QVBoxLayout;

namespace tandrel::studio {

class SearchableSelect;
struct SelectOption;

// A field of a form: its label, description and error line around an editor.
class FormField : public QWidget {
public:
  using Validator = std::function<std::optional<QString>(const Json& value)>;

  [[nodiscard]] const QString& id() const { return id_; }
  [[nodiscard]] virtual Json value() const = 0;
  virtual void setValue(const Json& value) = 0;
  void setValidator(Validator validator) { validator_ = std::move(validator); }
  // Runs the validator and shows its message; true when the value passes.
  bool validate();
  [[nodiscard]] QString error() const;

protected:
  FormField(QString id, const QString& label, const QString& description, QWidget* parent);
  // Places the editor between the label and the description.
  void setEditor(QWidget* editor);
  // Editors call it on every edit.
  void changed();

private:
  QString id_;
  Validator validator_;
  QVBoxLayout* layout_;
  QLabel* label_;
  QLabel* description_;
  QLabel* error_;
};

class Form final : public QWidget {
public:
  explicit Form(QWidget* parent = nullptr);

  // The form's content (owned); its fields are read where they are.
  void setContent(QWidget* content);
  [[nodiscard]] QWidget* content() const { return content_; }
  void setInitialValue(Json initial);
  void setFieldIdSeparator(QString separator) { separator_ = std::move(separator); }
  [[nodiscard]] const QString& fieldIdSeparator() const { return separator_; }

  [[nodiscard]] std::vector<FormField*> fields() const;
  [[nodiscard]] FormField* field(const QString& id) const;
  // Validates every field; true when all pass.
  bool validate();
  [[nodiscard]] bool hasBeenValidated() const { return validated_; }
  // Runs the save callbacks; the dialog then reads `value()`.
  void save();
  void setOnSaved(std::function<void(const Json& value)> onSaved) { onSaved_ = std::move(onSaved); }
  // Every field's value, grouped at the separator.
  [[nodiscard]] Json value() const;

  // The form that encloses `view`, or null.
  [[nodiscard]] static Form* of(const QWidget* view);

private:
  friend class FormField;
  void fieldChanged(FormField* field);
  void applyInitial();

  QWidget* content_ = nullptr;
  QVBoxLayout* layout_;
  Json initial_ = Json::object();
  QString separator_ = QStringLiteral(".");
  bool validated_ = false;
  std::function<void(const Json&)> onSaved_;
};

// The value at a grouped id ("a.b") of a nested object; null when absent.
[[nodiscard]] Json valueAtPath(const Json& object, const QString& id, const QString& separator);
// Puts `value` at a grouped id of a nested object.
void setValueAtPath(Json& object, const QString& id, const QString& separator, Json value);

// A text input (one line, or several when `multiline`); its value is a string.
class TextFormField final : public FormField {
public:
  TextFormField(QString id, const QString& label, const QString& description = {}, bool multiline = false,
                QWidget* parent = nullptr);
  [[nodiscard]] Json value() const override;
  void setValue(const Json& value) override;
  void setPlaceholder(const QString& text);
  [[nodiscard]] QLineEdit* lineEdit() const { return line_; }
  [[nodiscard]] QPlainTextEdit* textEdit() const { return text_; }

private:
  QLineEdit* line_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
};

// A checkbox; its value is a boolean.
class CheckboxFormField final : public FormField {
public:
  CheckboxFormField(QString id, const QString& label, const QString& description = {}, QWidget* parent = nullptr);
  [[nodiscard]] Json value() const override;
  void setValue(const Json& value) override;
  [[nodiscard]] QCheckBox* checkBox() const { return box_; }

private:
  QCheckBox* box_;
};

// One choice of several shown at once; its value is the chosen option's value.
class RadioGroupFormField final : public FormField {
public:
  RadioGroupFormField(QString id, const QString& label, std::vector<SelectOption> options,
                      const QString& description = {}, QWidget* parent = nullptr);
  [[nodiscard]] Json value() const override;
  void setValue(const Json& value) override;

private:
  std::vector<QString> values_;
  std::vector<QRadioButton*> buttons_;
};

// A drop-down choice; its value is the chosen option's value (null when none).
class SelectFormField final : public FormField {
public:
  SelectFormField(QString id, const QString& label, std::vector<SelectOption> options,
                  const QString& description = {}, QWidget* parent = nullptr);
  [[nodiscard]] Json value() const override;
  void setValue(const Json& value) override;
  [[nodiscard]] SearchableSelect* select() const { return select_; }

private:
  SearchableSelect* select_;
};

}  // namespace tandrel::studio
