/*
 * Answers a tool call by asking the user for a JSON object. execute hands a dialog maker to the
 * window's AgentPrompts queue and suspends until the dialog closes or is refused. The maker, the
 * editor's change handler, the Send action and the coroutine share one ResponseDialogState: Send
 * parses the text and stores the answer there before finishing the dialog. Once resumed, the
 * coroutine releases the controller and turns the stored answer, a refusal or a cancellation into
 * content.
 */
#include "components/ui_toolkit/client_response_dialog.h"

#include "components/code_editor/code_editor.h"
#include "components/ui/badge.h"
#include "components/ui/dialog.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "text/code_language.h"

#include <QLabel>

#include <algorithm>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

constexpr const char* kUnmounted =
    "Client toolkit request could not be shown because the chat view is no longer mounted.";
constexpr const char* kRequestCancelled = "Client toolkit request was cancelled.";
constexpr const char* kNotAnObject = "Response must be a JSON object.";
constexpr const char* kDefaultDescription = "The agent requested a response from this client-side tool.";

QString trimmed(const std::string& text) { return QString::fromStdString(text).trimmed(); }

ContentPtr errorContent(const QString& text) { return std::make_shared<ErrorContent>(text.toStdString()); }

CodeEditorStyle responseEditorStyle() {
  const HighlightStyleMap& theme = codeHighlightStylesFor(true);
  CodeEditorStyle style;
  style.fontFamily = kCodeEditorFontFamily;
  style.fontSize = 14;
  style.textColor = theme.root().color;
  style.cursorColor = color(colors::kSelection);
  style.codeTheme.languages["default"] = {resolveModeForFilename("response.json")};
  style.codeTheme.theme = theme;
  return style;
}

QLabel* sectionLabel(const QString& text) {
  auto* label = new QLabel(text);
  setTextStyle(label, "label");
  return label;
}

// The dialog of one call, with its editor and pending error.
struct ResponseDialogState {
  // Owned here, while the editor is given only a raw pointer, so release() must detach the editor
  // before the controller is destroyed. The widgets below belong to the dialog and may go first,
  // hence the QPointers.
  std::unique_ptr<CodeLineEditingController> controller;
  QPointer<CodeEditor> editor;
  QPointer<QVBoxLayout> alertSlot;
  QPointer<InlineAlert> alert;
  // Set only by a Send whose text parsed to an object; empty means there is nothing to answer
  // with.
  std::optional<ContentPtr> answer;

  // Shows the message in a destructive alert (at most three lines), or none.
  void setError(const std::optional<QString>& error) {
    // deleteLater acts only once control is back in the event loop, so the old alert is hidden now
    // to keep it from showing beside its successor.
    if (alert) {
      alert->hide();
      alert->deleteLater();
    }
    if (!error || !alertSlot) return;
    alert = new InlineAlert(InlineAlert::Variant::destructive, *error);
    alert->setObjectName(QStringLiteral("ClientResponseError"));
    // With a line spacing of 16 pixels the limit is 16 × 3 + 24 = 72 pixels.
    alert->setMaximumHeight(alert->fontMetrics().lineSpacing() * 3 + 24);
    alertSlot->addWidget(alert);
    alert->show();
  }
  // Lets the editor go before its controller.
  void release() {
    if (editor) editor->setController(nullptr);
    controller.reset();
  }
};

}  // namespace

// navigator_ is computed from the member context_, not from the parameter, which has been moved
// from by then; this relies on context_ being declared before navigator_. The title is copied for
// the base class before givenTitle_ takes it.
ClientResponseDialogTool::ClientResponseDialogTool(UIContext context, std::string name, std::string description,
                                                   Json inputSchema, std::optional<std::string> title)
    : FunctionTool({.name = std::move(name),
                    .description = std::move(description),
                    .title = title.value_or(""),
                    .inputSchema = std::move(inputSchema)},
                   {}),
      context_(std::move(context)),
      navigator_(context_.view ? context_.view->window() : nullptr),
      givenTitle_(std::move(title)) {}

// A title of blanks only counts as none: "  " gives the tool's name.
QString ClientResponseDialogTool::dialogTitle() const {
  if (givenTitle_) {
    const auto text = trimmed(*givenTitle_);
    if (!text.isEmpty()) return text;
  }
  return QString::fromStdString(name());
}

QString ClientResponseDialogTool::dialogDescription() const {
  const auto text = trimmed(description());
  return text.isEmpty() ? QString::fromLatin1(kDefaultDescription) : text;
}

async::Task<ContentPtr> ClientResponseDialogTool::execute(Json arguments) {
  // An empty context carries no caller id, so the dialog's description goes without the "asks"
  // prefix.
  return execute(std::move(arguments), {});
}

async::Task<ContentPtr> ClientResponseDialogTool::execute(Json arguments, ToolCallContext call) {
  if (!navigator_) co_return errorContent(QString::fromLatin1(kUnmounted));
  auto* prompts = AgentPrompts::of(navigator_);
  auto state = std::make_shared<ResponseDialogState>();
  const QString title = dialogTitle();
  QString description = dialogDescription();
  // Both values go into one arg() call, which replaces the markers in a single pass; a "%2" inside
  // the caller's name therefore stays as it is.
  if (call.caller.callerId) description = QStringLiteral("%1 asks: %2").arg(context_.nameOf(call.caller), description);
  auto showing = prompts->showDialog([navigator = navigator_, arguments, title, description, state]() -> Dialog* {
    // Checked again because the maker may run long after the call was queued. A null dialog
    // completes with an invalid QVariant, which ends below as a cancelled request.
    if (!navigator) return nullptr;
    auto* dialog = new Dialog(navigator);
    dialog->setObjectName(QStringLiteral("ClientResponseDialog"));
    dialog->setTitle(title);
    dialog->setDescription(description);
    dialog->setExtent(720);
    auto* body = new QWidget;
    // 680 × 420, narrower only when the window is.
    body->setFixedHeight(420);
    // A window 1000 pixels wide gives 680, one of 600 gives 504, and one of 300 gives the minimum
    // of 240 rather than 204.
    body->setFixedWidth(std::max(240, std::min(680, navigator->width() - 96)));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (!arguments.empty()) {
      column->addWidget(sectionLabel(QStringLiteral("Arguments")));
      auto* shown = new QLabel(QString::fromStdString(arguments.dump(2)));
      shown->setObjectName(QStringLiteral("ClientResponseArguments"));
      // Left to itself, a QLabel detects rich text, and arguments that contain tags would be
      // rendered instead of shown literally.
      shown->setTextFormat(Qt::PlainText);
      shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
      setTextStyle(shown, "code");
      shown->setAlignment(Qt::AlignTop | Qt::AlignLeft);
      auto* box = new QFrame;
      box->setObjectName(QStringLiteral("ClientResponseArgumentsBox"));
      box->setAttribute(Qt::WA_StyledBackground);
      box->setStyleSheet(QStringLiteral("QFrame#ClientResponseArgumentsBox { background: %1; border-radius: 6px; }")
                             .arg(QLatin1String(colors::kMutedSurface)));
      auto* boxLayout = new QVBoxLayout(box);
      boxLayout->setContentsMargins(10, 8, 10, 8);
      boxLayout->addWidget(shown);
      auto* scroll = new QScrollArea;
      scroll->setWidget(box);
      scroll->setWidgetResizable(true);
      scroll->setFrameShape(QFrame::NoFrame);
      // Long arguments scroll within this height, so the editor keeps its share of the fixed body.
      scroll->setMaximumHeight(140);
      column->addWidget(scroll);
    }
    column->addWidget(sectionLabel(QStringLiteral("Response")));
    // The starting text is itself a valid object, so sending it unchanged answers with an empty
    // "answer".
    state->controller = CodeLineEditingController::fromText(QStringLiteral("{\n  \"answer\": \"\"\n}"));
    auto* editor = new CodeEditor;
    editor->setEditorStyle(responseEditorStyle());
    editor->setReadOnly(false);
    editor->setLineWrap(false);
    editor->setController(state->controller.get());
    editor->setOnChanged([state](const QString&) { state->setError(std::nullopt); });
    state->editor = editor;
    column->addWidget(editor, 1);
    auto* alertSlot = new QVBoxLayout;
    alertSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(alertSlot);
    // An empty layout under the editor; an alert added here takes its height from the editor, the
    // only stretching item.
    state->alertSlot = alertSlot;
    dialog->setBody(body);
    QPointer<Dialog> guard(dialog);
    dialog->addAction(QStringLiteral("Cancel"), "secondary", [guard] {
      if (guard) guard->dismiss();
    });
    dialog->addAction(QStringLiteral("Send"), "primary", [guard, state] {
      // After release() the controller is null, so a late press does nothing.
      if (!guard || !state->controller) return;
      const std::string text = state->controller->text().toStdString();
      Json parsed;
      try {
        parsed = Json::parse(text);
      } catch (const std::exception& error) {
        state->setError(QString::fromStdString(error.what()));
        return;
      }
      // Valid JSON is not enough: [1] or "yes" parses but is turned down here, while unfinished
      // text such as {"a": has already failed in the parser.
      if (!parsed.is_object()) {
        state->setError(QString::fromLatin1(kNotAnObject));
        return;
      }
      // Stored before the dialog finishes, since the coroutine reads it as soon as the close
      // resumes it.
      state->answer = std::make_shared<JsonContent>(std::move(parsed));
      guard->finish(true);
    });
    return dialog;
  });
  QVariant result;
  std::optional<QString> refused;
  try {
    result = co_await showing;
  } catch (const std::exception& error) {
    // Kept rather than returned from the handler, so that release() runs on this path as well.
    refused = QString::fromStdString(error.what());
  }
  state->release();
  if (refused) co_return errorContent(*refused);
  if (result.isValid() && state->answer) co_return *state->answer;
  co_return errorContent(QString::fromLatin1(kRequestCancelled));
}

// Name, description and title are copied because both the toolkit and its tool need them, and the
// order in which the base's arguments are evaluated is not fixed. Only the context and schema,
// used once each, are moved.
ClientResponseDialogToolkit::ClientResponseDialogToolkit(UIContext context, std::string description, Json inputSchema,
                                                         std::string name, std::optional<std::string> title)
    : Toolkit(name, title.value_or(""), description,
              {std::make_shared<ClientResponseDialogTool>(std::move(context), name, description,
                                                          std::move(inputSchema), title)},
              ValidationMode::full) {}

}  // namespace tandrel::studio
