/*
 * Builds form fields from a JSON description and reads their answers back. build works in two
 * passes: the first checks the items and notes each one's kind, the second makes the widgets, so a
 * bad item leaves an error and no half-built form. Edits to file paths are recorded in
 * touchedFilePaths_, which value() consults to replace the paths nobody has typed in with null.
 */
#include "components/ui_toolkit/json_form.h"

#include "components/ui/form.h"
#include "components/ui/searchable_select.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {


// A missing key and a value that is not text both give an empty string, so callers need no type
// checks of their own.
QString textOf(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return QString::fromStdString(it->get<std::string>());
}

std::vector<SelectOption> optionsOf(const Json& kind) {
  std::vector<SelectOption> options;
  const auto it = kind.find("options");
  if (it == kind.end() || !it->is_array()) return options;
  for (const auto& option : *it) {
    // Entries that are not objects are skipped, but an object without a "value" stays in the list
    // with empty text.
    if (!option.is_object()) continue;
    options.push_back({textOf(option, "value"), textOf(option, "name")});
  }
  return options;
}

// "default_value" when it is text, else the first option's value.
Json choiceStart(const Json& kind, const std::vector<SelectOption>& options) {
  const auto it = kind.find("default_value");
  if (it != kind.end() && it->is_string()) return *it;
  if (!options.empty()) return options.front().value.toStdString();
  return nullptr;
}

// The first kind key an item holds, not null.
std::optional<std::string> kindOf(const Json& item) {
  // The order decides when an item holds several kinds: with "input" null and "select" an object,
  // the item is a select.
  for (const char* key : {"file_path", "input", "select", "checkbox", "radio_group"}) {
    const auto it = item.find(key);
    if (it != item.end() && !it->is_null()) return std::string(key);
  }
  return std::nullopt;
}

}  // namespace

JsonForm::JsonForm(const Json& arguments, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  build(arguments);
}

void JsonForm::build(const Json& arguments) {
  // Arguments that are not an object, or whose "form" is missing or not an array, give a form
  // without fields and without an error.
  const auto form = arguments.is_object() ? arguments.find("form") : arguments.end();
  // Points into `arguments` instead of copying; the pointers are used only within this call, while
  // the caller's object is alive.
  std::vector<std::pair<std::string, const Json*>> items;
  if (arguments.is_object() && form != arguments.end() && form->is_array()) {
    for (const auto& item : *form) {
      const auto kind = item.is_object() ? kindOf(item) : std::nullopt;
      if (!kind || !item.at(*kind).is_object()) {
        error_ = QString::fromLatin1(kInvalidFieldText);
        return;
      }
      items.emplace_back(*kind, &item.at(*kind));
    }
  }
  for (const auto& [kind, object] : items) {
    const QString id = textOf(*object, "name");
    const QString description = textOf(*object, "description");
    FormField* field = nullptr;
    if (kind == "file_path") {
      auto* text = new TextFormField(id, id, description, false);
      filePaths_.emplace_back(id, text->lineEdit());
      // textEdited fires for the user's edits, not for setText, so a path filled in by code does
      // not count as touched. A path typed and then erased stays touched and is not turned into
      // null.
      connect(text->lineEdit(), &QLineEdit::textEdited, this, [this, id] {
        if (std::find(touchedFilePaths_.begin(), touchedFilePaths_.end(), id) == touchedFilePaths_.end()) {
          touchedFilePaths_.push_back(id);
        }
      });
      field = text;
    } else if (kind == "input") {
      const auto multiline = object->find("multiline");
      // Only a real boolean counts; "true" as text or the number 1 leaves a single line.
      const bool lines = multiline != object->end() && multiline->is_boolean() && multiline->get<bool>();
      auto* text = new TextFormField(id, id, description, lines);
      if (lines && text->textEdit()) {
        // At least three lines, growing with the text.
        auto* edit = text->textEdit();
        const int lineHeight = edit->fontMetrics().lineSpacing();
        // With a line spacing of 16 and a document margin of 4, this is 48 + 8 + 4 = 60 pixels.
        edit->setMinimumHeight(lineHeight * 3 + int(edit->document()->documentMargin() * 2) + 4);
      }
      const auto start = object->find("default_value");
      // A default that is not text is ignored: 5 starts the field empty, not as "5".
      text->setValue(start != object->end() && start->is_string() ? *start : Json(""));
      field = text;
    } else if (kind == "checkbox") {
      auto* box = new CheckboxFormField(id, id, description);
      const auto start = object->find("default_value");
      box->setValue(start != object->end() && start->is_boolean() && start->get<bool>());
      field = box;
    } else if (kind == "select") {
      auto options = optionsOf(*object);
      // Read before the options are moved into the field, since it may need the first of them.
      const Json start = choiceStart(*object, options);
      auto* select = new SelectFormField(id, id, std::move(options), description);
      select->select()->setShowsValue(true);
      // Null only when there is neither a text default nor an option; the field then keeps its own
      // initial state.
      if (!start.is_null()) select->setValue(start);
      field = select;
    } else {
      auto options = optionsOf(*object);
      const Json start = choiceStart(*object, options);
      auto* group = new RadioGroupFormField(id, id, std::move(options), description);
      if (!start.is_null()) group->setValue(start);
      field = group;
    }
    layout()->addWidget(field);
  }
}

Json JsonForm::value(const Form& form) const {
  Json value = form.value();
  for (const auto& [id, edit] : filePaths_) {
    if (std::find(touchedFilePaths_.begin(), touchedFilePaths_.end(), id) == touchedFilePaths_.end()) {
      // Written at the id's path, not under the raw id: with "." as separator, "out.file" sets
      // "file" inside "out".
      setValueAtPath(value, id, form.fieldIdSeparator(), nullptr);
    }
  }
  return value;
}

}  // namespace tandrel::studio
