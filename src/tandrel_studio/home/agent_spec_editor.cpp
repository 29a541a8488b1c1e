/*
 * Keeps an agent's specification as editable YAML and turns edits into either a map or an error.
 * When the code editor reports a change, parse() reads the controller's text through
 * parseCurrent() and hands the outcome to the callbacks, while a failure also fills the alert
 * below the text. An owner may call parseCurrent() directly; that updates the alert and throws on
 * failure, but runs no callback.
 */
#include "tandrel_studio/home/agent_spec_editor.h"

#include "components/code_editor/code_editor.h"
#include "components/code_editor/code_highlight_theme.h"
#include "components/code_editor/code_line_editing_controller.h"
#include "components/ui/badge.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "tandrel_studio/home/agent_spec.h"
#include "text/code_language.h"

#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

CodeEditorStyle specEditorStyle() {
  const HighlightStyleMap& theme = codeHighlightStylesFor(true);
  CodeEditorStyle style;
  style.fontFamily = kCodeEditorFontFamily;
  style.fontSize = 16;
  style.textColor = theme.root().color;
  style.cursorColor = color(colors::kSelection);
  // The file name only picks the highlighting mode; no such file is opened.
  style.codeTheme.languages["default"] = {resolveModeForFilename("agent.yaml")};
  style.codeTheme.theme = theme;
  return style;
}

// Text of `count` lines or fewer comes back unchanged. A seven-line text with a count of 5 keeps
// lines one to five, with no mark that two were cut.
QString firstLines(const QString& text, int count) {
  QStringList lines = text.split('\n');
  if (lines.size() > count) lines = lines.mid(0, count);
  return lines.join('\n');
}

}  // namespace

ManagedAgentSpecYamlEditor::ManagedAgentSpecYamlEditor(const Json& configuration, OnChanged onChanged,
                                                       OnError onError, QWidget* parent)
    : QWidget(parent),
      controller_(CodeLineEditingController::fromText(managedAgentYaml(configuration))),
      editor_(new CodeEditor),
      alert_(new InlineAlert(InlineAlert::Variant::destructive, {})),
      onChanged_(std::move(onChanged)),
      onError_(std::move(onError)) {
  setObjectName(QStringLiteral("ManagedAgentSpecYamlEditor"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  editor_->setEditorStyle(specEditorStyle());
  editor_->setReadOnly(false);
  editor_->setLineWrap(false);
  editor_->setController(controller_.get());
  editor_->setMinimumSize(240, 160);
  editor_->setMaximumSize(kWidth, kHeight);
  editor_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Connected after the controller is attached, so nothing that attaching it may report reaches
  // parse() and the callbacks.
  editor_->setOnChanged([this](const QString&) { parse(); });
  column->addWidget(editor_, 1);
  alert_->setObjectName(QStringLiteral("AgentSpecParseError"));
  alert_->hide();
  column->addWidget(alert_);
}

ManagedAgentSpecYamlEditor::~ManagedAgentSpecYamlEditor() {
  // The editor lets the control go before the controller disposes it.
  editor_->setController(nullptr);
  controller_->dispose();
}

QString ManagedAgentSpecYamlEditor::text() const { return controller_->text(); }

void ManagedAgentSpecYamlEditor::setText(const QString& text) { controller_->setText(text); }

Json ManagedAgentSpecYamlEditor::parseCurrent() {
  try {
    Json configuration = parseManagedAgentYaml(controller_->text());
    // Asks about the alert relative to this widget, so the answer holds even while the window
    // itself is not shown.
    if (alert_->isVisibleTo(this)) alert_->hide();
    return configuration;
  } catch (const std::exception&) {
    showError(std::current_exception());
    throw;
  }
}

void ManagedAgentSpecYamlEditor::parse() {
  Json configuration;
  try {
    configuration = parseCurrent();
  } catch (const std::exception&) {
    // onChanged_ is not called here, so the owner keeps the last map that parsed.
    if (onError_) onError_(std::current_exception());
    return;
  }
  if (onError_) onError_(nullptr);
  if (onChanged_) onChanged_(configuration);
}

void ManagedAgentSpecYamlEditor::showError(std::exception_ptr error) {
  alert_->setTitle(firstLines(QString::fromStdString(failureTextForm(error)), kAlertLines));
  alert_->show();
}

}  // namespace tandrel::studio
