#pragma once

// ManagedAgentSpecYamlEditor: a managed agent's specification as YAML text
// in the code editor (900 × 520, no wrapping). Every edit parses the text:
// a map goes to `onChanged`, a failure to `onError` and into the alert
// under the text (its first five lines); a parse that succeeds clears both.
// It reads its starting map once.

#include "core/json.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>

namespace tandrel::studio {

class CodeEditor;
class CodeLineEditingController;
class InlineAlert;

class ManagedAgentSpecYamlEditor final : public QWidget {
public:
  using OnChanged = std::function<void(const Json& configuration)>;
  // Null when the text parses again.
  using OnError = std::function<void(std::exception_ptr error)>;

  static constexpr int kWidth = 900;
  static constexpr int kHeight = 520;
  static constexpr int kAlertLines = 5;

  ManagedAgentSpecYamlEditor(const Json& configuration, OnChanged onChanged, OnError onError,
                             QWidget* parent = nullptr);
  ~ManagedAgentSpecYamlEditor() override;

  // The current text as a specification map; a failure is shown and thrown.
  [[nodiscard]] Json parseCurrent();
  [[nodiscard]] QString text() const;
  void setText(const QString& text);
  [[nodiscard]] CodeEditor* editor() const { return editor_; }
  // The parse failure's alert; hidden while the text parses.
  [[nodiscard]] InlineAlert* alert() const { return alert_; }

private:
  void parse();
  void showError(std::exception_ptr error);

  std::unique_ptr<CodeLineEditingController> controller_;
  CodeEditor* editor_;
  InlineAlert* alert_;
  OnChanged onChanged_;
  OnError onError_;
};

}  // namespace tandrel::studio
