#pragma once

// PermissionsEditor: one permission set, chosen as a preset ("Agent
// Default", "User Default", "Full") or written as JSON ("Custom"). It never
// talks to the server: it reports the set to its owner after every choice
// and every edit. While the custom text does not read as a set, it says why
// under the editor and reports no set (none), so the owner can refuse to
// save something other than what is on screen.

#include "tandrel/specs/api_scope.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace tandrel::studio {

class CodeEditor;
class CodeLineEditingController;
class SearchableSelect;

enum class PermTemplate { agentDefault, userDefault, full, custom };

[[nodiscard]] QString permTemplateLabel(PermTemplate choice);
// The first preset equal to the set (agent default, user default, full, in
// that order), else custom.
[[nodiscard]] PermTemplate detectPermTemplate(const ApiScope& scope);
// The set's JSON, two spaces per level.
[[nodiscard]] QString permScopeText(const ApiScope& scope);

// What a template and a custom text give: the set, or why there is none.
struct PermScopeReading {
  std::optional<ApiScope> scope;
  QString error;
};
// A preset gives a fresh copy of itself; custom reads the text, which must
// be a JSON object that ApiScope accepts.
[[nodiscard]] PermScopeReading buildPermScope(PermTemplate choice, const QString& text);

struct PermissionsEditorParams {
  ApiScope initial;
  // The set after every choice and edit; none while the custom text is no set.
  std::function<void(const std::optional<ApiScope>& scope)> onChanged;
  // Fill the height offered (the JSON editor takes what the select leaves);
  // otherwise the JSON editor is `editorHeight` high.
  bool expand = false;
  int editorHeight = 320;
};

class PermissionsEditor final : public QWidget {
public:
  explicit PermissionsEditor(PermissionsEditorParams params, QWidget* parent = nullptr);
  ~PermissionsEditor() override;

  [[nodiscard]] PermTemplate currentTemplate() const { return template_; }
  // The set shown, or none while the custom text is no set.
  [[nodiscard]] const std::optional<ApiScope>& scope() const { return scope_; }
  [[nodiscard]] SearchableSelect* select() const { return select_; }
  [[nodiscard]] CodeEditor* editor() const { return editor_; }
  [[nodiscard]] CodeLineEditingController* jsonController() const { return json_.get(); }
  // The parse error under the editor; empty while the text reads.
  [[nodiscard]] QString errorText() const;

  void choose(PermTemplate choice);
  // Replaces the change callback (owners whose save button comes later).
  void setOnChanged(std::function<void(const std::optional<ApiScope>& scope)> onChanged) {
    params_.onChanged = std::move(onChanged);
  }

private:
  void textEdited();
  void report(PermScopeReading reading);
  void showEditor();

  PermissionsEditorParams params_;
  PermTemplate template_;
  std::optional<ApiScope> scope_;
  std::unique_ptr<CodeLineEditingController> json_;
  SearchableSelect* select_;
  CodeEditor* editor_;
  QLabel* error_;
  QVBoxLayout* layout_;
};

}  // namespace tandrel::studio
