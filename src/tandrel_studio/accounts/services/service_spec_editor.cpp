/*
 * Shows a specification as YAML in a code editor and, for services, reads each edit back into a
 * specification. startYamlView writes the text from spec_ into a fresh controller, and edits come
 * back through the editor's change callback. The service editor parses them in textChanged and
 * replaces spec_ only on success, while the template editor hands on the raw text and leaves spec_
 * alone. Both swap controllers in the same order: detach from the editor, dispose, create, attach.
 */
#include "tandrel_studio/accounts/services/service_spec_editor.h"

#include "components/code_editor/code_editor.h"
#include "components/code_editor/code_highlight_theme.h"
#include "components/code_editor/code_line_editing_controller.h"
#include "components/ui/badge.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "tandrel_studio/shell/elided_label.h"
#include "tandrel_studio/tabs/tabs.h"
#include "text/code_language.h"
#include "yaml/yaml_writer.h"

#include <QPalette>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// The grid's cell colours for the theme's brightness, YAML mode.
CodeEditorStyle serviceSpecEditorStyle(const QWidget* view) {
  // lightness() runs from 0 to 255, so 128 splits the range in half: a window colour of #202020
  // gives 32 and picks the dark styles, white gives 255 and the light ones.
  const bool dark = view->palette().color(QPalette::Window).lightness() < 128;
  const HighlightStyleMap& theme = codeHighlightStylesFor(dark);
  CodeEditorStyle style;
  style.fontFamily = kCodeEditorFontFamily;
  style.fontSize = 16;
  style.textColor = theme.root().color;
  style.cursorColor = color(colors::kSelection);
  style.codeTheme.languages["default"] = {resolveModeForFilename("service.yaml")};
  style.codeTheme.theme = theme;
  return style;
}

QString serviceSpecFirstLines(const QString& text, int count) {
  QStringList lines = text.split('\n');
  if (lines.size() > count) lines = lines.mid(0, count);
  return lines.join('\n');
}

// The strip with its one tab; `choose` runs when the tab is pressed.
Tabs* serviceSpecYamlTabs(std::function<void()> choose, CustomTab** tab) {
  auto* label = new ElidedLabel(QStringLiteral("YAML"));
  label->setAlignment(Qt::AlignCenter);
  *tab = new CustomTab(label, std::move(choose));
  (*tab)->setObjectName(QStringLiteral("YamlTab"));
  (*tab)->setAccessibleName(QStringLiteral("YAML"));
  TabsParams params;
  params.selectedIndex = 0;
  params.tabs.push_back(*tab);
  auto* tabs = new Tabs(std::move(params));
  tabs->setFixedHeight(40);
  return tabs;
}

CodeEditor* serviceSpecCodeEditor(const QWidget* styleFrom, bool readOnly) {
  auto* editor = new CodeEditor;
  editor->setEditorStyle(serviceSpecEditorStyle(styleFrom));
  editor->setReadOnly(readOnly);
  editor->setLineWrap(false);
  // The text clear of the frame's edge, as in the other code panes.
  editor->setPadding(QMargins(12, 8, 0, 0));
  editor->setMinimumSize(240, 160);
  editor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  return editor;
}

}  // namespace

QString serviceSpecYaml(const ServiceSpec& spec) { return QString::fromStdString(dumpYaml(spec.toJson())); }

ServiceTemplateSpec blankServiceTemplateSpec() {
  ServiceTemplateSpec spec;
  spec.version = "v1";
  spec.kind = "ServiceTemplate";
  spec.container = ContainerTemplateSpec{};
  spec.container->image = std::string();
  return spec;
}

// yamlTab_ is absent from the initialisers because building tabs_ writes it through the pointer
// argument. It is declared after tabs_, so an initialiser of its own would overwrite that pointer.
// The other initialisers read params_, not the moved-from params, which works because params_ is
// declared first.
ServiceSpecEditor::ServiceSpecEditor(ServiceSpecEditorParams params, QWidget* parent)
    : QWidget(parent),
      params_(std::move(params)),
      spec_(params_.spec),
      errorAlert_(new InlineAlert(InlineAlert::Variant::destructive, {})),
      errorGap_(new QWidget),
      tabs_(serviceSpecYamlTabs([this] { startYamlView(); }, &yamlTab_)),
      editor_(serviceSpecCodeEditor(this, params_.readOnly)),
      parseAlert_(new InlineAlert(InlineAlert::Variant::primary, {})) {
  setObjectName(QStringLiteral("ServiceSpecEditor"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  errorAlert_->setObjectName(QStringLiteral("ServiceSpecSaveError"));
  column->addWidget(errorAlert_);
  // The gap is a widget, not layout spacing, so that setErrorText can hide it with the alert; the
  // spacing above the parse alert stays even while that alert is hidden.
  errorGap_->setFixedHeight(8);
  column->addWidget(errorGap_);
  column->addWidget(tabs_);
  editor_->setObjectName(QStringLiteral("ServiceSpecYaml"));
  editor_->setOnChanged([this](const QString&) { textChanged(); });
  column->addWidget(editor_, 1);
  parseAlert_->setObjectName(QStringLiteral("ServiceSpecParseError"));
  column->addSpacing(8);
  column->addWidget(parseAlert_);
  setErrorText(params_.errorText);
  startYamlView();
}

// editor_ is a child widget, deleted by the QWidget base destructor after controller_ has been
// destroyed, so without the detach it could be left pointing at a dead controller.
ServiceSpecEditor::~ServiceSpecEditor() {
  // The editor lets the control go before the controller disposes it.
  editor_->setController(nullptr);
  if (controller_) controller_->dispose();
}

QString ServiceSpecEditor::parseErrorText() const {
  return parseError_ ? QString::fromStdString(failureTextForm(parseError_)) : QString();
}

void ServiceSpecEditor::setErrorText(const std::optional<QString>& text) {
  params_.errorText = text;
  const bool shown = text.has_value();
  if (shown) errorAlert_->setTitle(serviceSpecFirstLines(*text, kErrorLines));
  errorAlert_->setVisible(shown);
  errorGap_->setVisible(shown);
}

void ServiceSpecEditor::startYamlView() {
  editor_->setController(nullptr);
  if (controller_) controller_->dispose();
  // The text is regenerated through JSON, so comments and layout typed into the YAML are lost here
  // even if that text read.
  controller_ = CodeLineEditingController::fromText(serviceSpecYaml(spec_));
  editor_->setController(controller_.get());
  // Noted before the reset so that the owner is called only on a change from invalid to valid; the
  // first call, from the constructor, finds no error and so skips the report below.
  const bool wasInvalid = bool(parseError_);
  parseError_ = nullptr;
  parseAlert_->hide();
  // The fresh text reads: an owner that was told otherwise learns it.
  if (wasInvalid && params_.onValidity) params_.onValidity(true);
}

void ServiceSpecEditor::textChanged() {
  if (!controller_) return;
  try {
    // Parsing into a local first keeps spec_ at the last specification that read when fromYaml
    // throws, and that is what startYamlView goes back to.
    ServiceSpec read = ServiceSpec::fromYaml(controller_->text().toStdString());
    spec_ = std::move(read);
    parseError_ = nullptr;
    parseAlert_->hide();
  } catch (const std::exception&) {
    // Stored before the title is set, because parseErrorText() builds its message from
    // parseError_.
    parseError_ = std::current_exception();
    parseAlert_->setTitle(serviceSpecFirstLines(parseErrorText(), kParseErrorLines));
    parseAlert_->show();
    if (params_.onValidity) params_.onValidity(false);
    return;
  }
  // Validity goes out before the specification, so an owner handling onChanged already knows that
  // the text reads.
  if (params_.onValidity) params_.onValidity(true);
  if (params_.onChanged) params_.onChanged(spec_);
}

ServiceTemplateSpecEditor::ServiceTemplateSpecEditor(std::function<void(const QString& text)> onChanged,
                                                     QWidget* parent)
    : QWidget(parent),
      onChanged_(std::move(onChanged)),
      spec_(blankServiceTemplateSpec()),
      tabs_(serviceSpecYamlTabs([this] { startYamlView(); }, &yamlTab_)),
      editor_(serviceSpecCodeEditor(this, false)) {
  setObjectName(QStringLiteral("ServiceTemplateSpecEditor"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(tabs_);
  editor_->setObjectName(QStringLiteral("ServiceTemplateYaml"));
  editor_->setOnChanged([this](const QString&) {
    if (controller_ && onChanged_) onChanged_(controller_->text());
  });
  column->addWidget(editor_, 1);
  startYamlView();
}

ServiceTemplateSpecEditor::~ServiceTemplateSpecEditor() {
  editor_->setController(nullptr);
  if (controller_) controller_->dispose();
}

// spec_ is never updated from the text, so pressing the tab replaces whatever was typed with the
// blank template.
void ServiceTemplateSpecEditor::startYamlView() {
  editor_->setController(nullptr);
  if (controller_) controller_->dispose();
  controller_ = CodeLineEditingController::fromText(QString::fromStdString(dumpYaml(spec_.toJson())));
  editor_->setController(controller_.get());
}

}  // namespace tandrel::studio
