/*
 * Holds a permission set as a template choice, a JSON text and the resulting scope. A choice in
 * the select and an edit of the text both go through buildPermScope(), which gives a set or an
 * error, and then report(), which shows the error, stores the scope and tells the owner. The text
 * follows the presets, while edits of it count only under the custom template.
 */
#include "tandrel_studio/accounts/services/permissions_editor.h"

#include "components/code_editor/code_editor.h"
#include "components/ui/searchable_select.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "tandrel_studio/accounts/administration_texts.h"
#include "text/code_language.h"

#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// Gives both the order of the options in the select and the order in which presets are tried for a
// match.
constexpr PermTemplate kPermTemplates[] = {PermTemplate::agentDefault, PermTemplate::userDefault, PermTemplate::full,
                                           PermTemplate::custom};

// The option value is the enum's number as text: userDefault is "1", which the select's callback
// turns back with toInt().
QString permTemplateValue(PermTemplate choice) { return QString::number(int(choice)); }

// No preset for custom tells callers to go by the JSON text instead.
std::optional<ApiScope> permPreset(PermTemplate choice) {
  switch (choice) {
    case PermTemplate::agentDefault: return ApiScope::agentDefault();
    case PermTemplate::userDefault: return ApiScope::userDefault();
    case PermTemplate::full: return ApiScope::full();
    case PermTemplate::custom: break;
  }
  return std::nullopt;
}

// The grid's cell colours for the theme's brightness.
CodeEditorStyle permEditorStyle(const QWidget* view) {
  // Lightness runs from 0 to 255, so a window colour below the middle counts as dark.
  const bool dark = view->palette().color(QPalette::Window).lightness() < 128;
  const HighlightStyleMap& theme = codeHighlightStylesFor(dark);
  CodeEditorStyle style;
  style.fontFamily = kCodeEditorFontFamily;
  style.fontSize = 16;
  style.textColor = theme.root().color;
  style.cursorColor = color(colors::kSelection);
  style.codeTheme.languages["default"] = {resolveModeForFilename("permissions.json")};
  style.codeTheme.theme = theme;
  return style;
}

}  // namespace

QString permTemplateLabel(PermTemplate choice) {
  switch (choice) {
    case PermTemplate::agentDefault: return QStringLiteral("Agent Default");
    case PermTemplate::userDefault: return QStringLiteral("User Default");
    case PermTemplate::full: return QStringLiteral("Full");
    case PermTemplate::custom: break;
  }
  return QStringLiteral("Custom");
}

// Compares the JSON forms, so the result depends on what a set says and not on how it was made.
PermTemplate detectPermTemplate(const ApiScope& scope) {
  const Json json = scope.toJson();
  for (PermTemplate choice : kPermTemplates) {
    const auto preset = permPreset(choice);
    if (preset && apiScopeDeepEquals(json, preset->toJson())) return choice;
  }
  return PermTemplate::custom;
}

QString permScopeText(const ApiScope& scope) { return QString::fromStdString(scope.toJson().dump(2)); }

PermScopeReading buildPermScope(PermTemplate choice, const QString& text) {
  if (auto preset = permPreset(choice)) return {std::move(preset), {}};
  try {
    const Json value = json::parse(text.toStdString());
    // Text such as [] or 3 is valid JSON but no set, so it is turned away before ApiScope reads
    // it.
    if (!value.is_object()) return {std::nullopt, QStringLiteral("FormatException: Permissions must be a JSON object")};
    return {ApiScope::fromJson(value), {}};
  } catch (const FormatError& error) {
    return {std::nullopt, QStringLiteral("FormatException: ") + QString::fromUtf8(error.what())};
  } catch (const std::exception&) {
    // current_exception() gives the caught error only while its handler runs, so the text must be
    // made here.
    return {std::nullopt, QString::fromStdString(failureTextForm(std::current_exception()))};
  }
}

// Members are initialised in the order the class declares them. params_ comes first, so the later
// ones read params_.initial and not the parameter, which has been moved from.
PermissionsEditor::PermissionsEditor(PermissionsEditorParams params, QWidget* parent)
    : QWidget(parent),
      params_(std::move(params)),
      template_(detectPermTemplate(params_.initial)),
      scope_(params_.initial),
      json_(CodeLineEditingController::fromText(permScopeText(params_.initial))),
      select_(new SearchableSelect),
      editor_(new CodeEditor),
      error_(new QLabel),
      layout_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("PermissionsEditor"));
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(8);
  auto* label = new QLabel(QStringLiteral("Permissions"));
  setTextStyle(label, "label");
  layout_->addWidget(label);
  std::vector<SelectOption> options;
  for (PermTemplate choice : kPermTemplates) options.push_back({permTemplateValue(choice), permTemplateLabel(choice)});
  select_->setOptions(std::move(options));
  select_->setSearchable(false);
  select_->setValue(permTemplateValue(template_));
  // Attached after the initial value is set, so making the editor does not run choose().
  select_->setOnChanged([this](const QString& value) { choose(PermTemplate(value.toInt())); });
  layout_->addWidget(select_);
  editor_->setObjectName(QStringLiteral("PermissionsJson"));
  editor_->setEditorStyle(permEditorStyle(this));
  editor_->setLineWrap(true);
  editor_->setController(json_.get());
  editor_->setOnChanged([this](const QString&) { textEdited(); });
  layout_->addWidget(editor_, params_.expand ? 1 : 0);
  error_->setObjectName(QStringLiteral("PermissionsError"));
  // An error may quote the user's text; plain format keeps markup in it from being rendered.
  error_->setTextFormat(Qt::PlainText);
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(color(colors::kDestructive).name()));
  error_->hide();
  layout_->addWidget(error_);
  if (!params_.expand) layout_->addStretch();
  showEditor();
}

PermissionsEditor::~PermissionsEditor() {
  // json_ is a member and dies before the child widgets, which the QWidget base deletes. Detaching
  // it first keeps the editor from holding a dead controller.
  editor_->setController(nullptr);
  json_->dispose();
}

// isHidden() is about this label alone, so the error can be read even before the window is shown.
QString PermissionsEditor::errorText() const { return error_->isHidden() ? QString() : error_->text(); }

void PermissionsEditor::choose(PermTemplate choice) {
  // Set before the text is replaced, so if that comes back as an edit, textEdited() already sees
  // the preset and ignores it. Choosing Full and then Custom leaves Full's JSON in the editor as
  // the starting text, and the report then comes from parsing it.
  template_ = choice;
  select_->setValue(permTemplateValue(choice));
  // Leaving custom text behind replaces it, so "Custom" always starts from a set.
  if (const auto preset = permPreset(choice)) json_->setText(permScopeText(*preset));
  showEditor();
  report(buildPermScope(choice, json_->text()));
}

void PermissionsEditor::textEdited() {
  if (template_ != PermTemplate::custom) return;
  report(buildPermScope(template_, json_->text()));
}

void PermissionsEditor::report(PermScopeReading reading) {
  error_->setText(reading.error);
  error_->setVisible(!reading.error.isEmpty());
  // Stored before the owner is called, so scope() and errorText() already agree with the report
  // inside the callback. On an error this clears the earlier set.
  scope_ = std::move(reading.scope);
  if (params_.onChanged) params_.onChanged(scope_);
}

void PermissionsEditor::showEditor() {
  const bool custom = template_ == PermTemplate::custom;
  editor_->setVisible(custom);
  if (params_.expand) {
    // Lifts both height limits, so the layout's stretch decides the height.
    editor_->setMinimumHeight(0);
    editor_->setMaximumHeight(QWIDGETSIZE_MAX);
  } else {
    editor_->setFixedHeight(params_.editorHeight);
  }
  // Under custom the error is left to report(), which choose() calls right after this.
  if (!custom) error_->hide();
}

}  // namespace tandrel::studio
