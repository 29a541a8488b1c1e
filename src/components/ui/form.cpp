/*
 * Connects editors to a form without any registration: the form searches its widget tree for
 * fields whenever it needs them, and a field finds its form by walking up. Initial values go from
 * JSON to the fields by id, and `value()` rebuilds nested JSON from the same ids. An edit travels
 * from the editor's signal through `changed()` to the form, which validates that field again only
 * once the whole form has been validated.
 */
#include "components/ui/form.h"

#include "components/ui/nearest_ancestor.h"
#include "components/ui/searchable_select.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tandrel::studio {

// Walks one key per part of the id. A missing key and a step through something that is not an
// object both give null, so the caller cannot tell them from a stored null.
Json valueAtPath(const Json& object, const QString& id, const QString& separator) {
  const Json* at = &object;
  for (const QString& part : id.split(separator)) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(part.toStdString());
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return *at;
}

void setValueAtPath(Json& object, const QString& id, const QString& separator, Json value) {
  const QStringList parts = id.split(separator);
  Json* at = &object;
  for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
    Json& next = (*at)[parts[i].toStdString()];
    // A value in the way of a deeper id is replaced: writing "a.b" into {"a": 1} drops the 1 and
    // leaves {"a": {"b": …}}.
    if (!next.is_object()) next = Json::object();
    at = &next;
  }
  (*at)[parts.last().toStdString()] = std::move(value);
}

FormField::FormField(QString id, const QString& label, const QString& description, QWidget* parent)
    : QWidget(parent),
      id_(std::move(id)),
      layout_(new QVBoxLayout(this)),
      label_(new QLabel(label)),
      description_(new QLabel(description)),
      error_(new QLabel) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(6);
  label_->setProperty("role", "label");
  label_->setVisible(!label.isEmpty());
  label_->setWordWrap(true);
  description_->setProperty("role", "caption");
  description_->setWordWrap(true);
  description_->setVisible(!description.isEmpty());
  error_->setProperty("role", "error");
  error_->setWordWrap(true);
  error_->hide();
  layout_->addWidget(label_);
  layout_->addWidget(description_);
  layout_->addWidget(error_);
}

// Index 1 is right after the label, which keeps its place in the layout even when hidden.
void FormField::setEditor(QWidget* editor) { layout_->insertWidget(1, editor); }

void FormField::changed() {
  // A field outside a form simply reports to nobody.
  if (auto* form = Form::of(this)) form->fieldChanged(this);
}

// No message means the value passes, as does a field without a validator; passing also clears and
// hides an earlier message.
bool FormField::validate() {
  std::optional<QString> message;
  if (validator_) message = validator_(value());
  error_->setText(message.value_or(QString()));
  error_->setVisible(message.has_value());
  return !message;
}

// `isHidden()` tells whether the label itself was hidden, not whether it is on screen, so the
// error can be read while the window is not shown.
QString FormField::error() const { return error_->isHidden() ? QString() : error_->text(); }

Form::Form(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
}

void Form::setContent(QWidget* content) {
  if (content_ == content) return;
  // Deferred deletion allows the content to be replaced from a signal of one of its own widgets.
  if (content_) content_->deleteLater();
  content_ = content;
  if (content) layout_->addWidget(content);
  // Initial values are applied here and in `setInitialValue()`, so the two may be called in either
  // order. The separator has to be set before them, as changing it applies nothing again.
  applyInitial();
}

void Form::setInitialValue(Json initial) {
  initial_ = initial.is_object() ? std::move(initial) : Json::object();
  applyInitial();
}

void Form::applyInitial() {
  for (auto* f : fields()) {
    Json v = valueAtPath(initial_, f->id(), separator_);
    // A field without an initial value keeps what it holds instead of being cleared.
    if (!v.is_null()) f->setValue(v);
  }
}

std::vector<FormField*> Form::fields() const {
  std::vector<FormField*> out;
  for (auto* f : findDescendants<FormField>(this)) {
    // Fields of a form nested in this one belong to that form and are left out.
    if (Form::of(f) == this) out.push_back(f);
  }
  return out;
}

FormField* Form::field(const QString& id) const {
  for (auto* f : fields()) {
    if (f->id() == id) return f;
  }
  return nullptr;
}

bool Form::validate() {
  validated_ = true;
  bool ok = true;
  // `f->validate()` stands on the left so that `&&` cannot skip it after a failure; otherwise only
  // the first failing field would show its error.
  for (auto* f : fields()) ok = f->validate() && ok;
  return ok;
}

// Does not validate; a caller that needs valid values calls `validate()` first.
void Form::save() {
  if (onSaved_) onSaved_(value());
}

Json Form::value() const {
  Json out = Json::object();
  // Where two fields share an id, the later one overwrites the earlier, whereas `field()` returns
  // the first.
  for (auto* f : fields()) setValueAtPath(out, f->id(), separator_, f->value());
  return out;
}

// The search starts at the parent, so a form passed in is not its own answer.
Form* Form::of(const QWidget* view) { return view ? nearestAncestor<Form>(view->parentWidget()) : nullptr; }

void Form::fieldChanged(FormField* field) {
  if (validated_) field->validate();
}

// Exactly one of `line_` and `text_` is set, and the other methods choose the editor by testing
// `line_`.
TextFormField::TextFormField(QString id, const QString& label, const QString& description, bool multiline,
                             QWidget* parent)
    : FormField(std::move(id), label, description, parent) {
  if (multiline) {
    text_ = new QPlainTextEdit;
    text_->setMinimumHeight(80);
    QObject::connect(text_, &QPlainTextEdit::textChanged, this, [this] { changed(); });
    setEditor(text_);
  } else {
    line_ = new QLineEdit;
    // `textEdited` fires only for the user's edits, while `textChanged` above also fires for
    // `setPlainText()`. So `setValue()` can trigger validation in the multiline form but not here.
    QObject::connect(line_, &QLineEdit::textEdited, this, [this] { changed(); });
    setEditor(line_);
  }
}

Json TextFormField::value() const {
  return (line_ ? line_->text() : text_->toPlainText()).toStdString();
}

void TextFormField::setValue(const Json& value) {
  // Anything but a string, null included, empties the editor.
  const QString text = value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
  if (line_) {
    line_->setText(text);
  } else {
    text_->setPlainText(text);
  }
}

void TextFormField::setPlaceholder(const QString& text) {
  if (line_) {
    line_->setPlaceholderText(text);
  } else {
    text_->setPlaceholderText(text);
  }
}

CheckboxFormField::CheckboxFormField(QString id, const QString& label, const QString& description, QWidget* parent)
    : FormField(std::move(id), QString(), description, parent), box_(new QCheckBox(label)) {
  QObject::connect(box_, &QCheckBox::toggled, this, [this] { changed(); });
  setEditor(box_);
}

Json CheckboxFormField::value() const { return box_->isChecked(); }
// Only a JSON `true` ticks the box; 1 or "true" unticks it.
void CheckboxFormField::setValue(const Json& value) { box_->setChecked(value.is_boolean() && value.get<bool>()); }

RadioGroupFormField::RadioGroupFormField(QString id, const QString& label, std::vector<SelectOption> options,
                                         const QString& description, QWidget* parent)
    : FormField(std::move(id), label, description, parent) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* group = new QButtonGroup(box);
  for (const auto& option : options) {
    auto* button = new QRadioButton(option.label);
    group->addButton(button);
    column->addWidget(button);
    QObject::connect(button, &QRadioButton::toggled, this, [this](bool on) {
      // Switching options toggles two buttons, one off and one on; reacting only to the second
      // reports one change.
      if (on) changed();
    });
    // `values_` and `buttons_` run in parallel: the same index stands for the same option.
    values_.push_back(option.value);
    buttons_.push_back(button);
  }
  setEditor(box);
}

Json RadioGroupFormField::value() const {
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    if (buttons_[i]->isChecked()) return values_[i].toStdString();
  }
  return nullptr;
}

void RadioGroupFormField::setValue(const Json& value) {
  const QString wanted = value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    // A value that matches no option leaves the current choice in place.
    if (values_[i] == wanted) buttons_[i]->setChecked(true);
  }
}

SelectFormField::SelectFormField(QString id, const QString& label, std::vector<SelectOption> options,
                                 const QString& description, QWidget* parent)
    : FormField(std::move(id), label, description, parent), select_(new SearchableSelect(std::move(options))) {
  select_->setSearchable(false);
  select_->setOnChanged([this](const QString&) { changed(); });
  setEditor(select_);
}

Json SelectFormField::value() const {
  if (!select_->value()) return nullptr;
  return select_->value()->toStdString();
}

void SelectFormField::setValue(const Json& value) {
  if (value.is_string()) {
    select_->setValue(QString::fromStdString(value.get<std::string>()));
  } else {
    // Unlike the radio group, a value that is not a string clears the choice.
    select_->setValue(std::nullopt);
  }
}

}  // namespace tandrel::studio
