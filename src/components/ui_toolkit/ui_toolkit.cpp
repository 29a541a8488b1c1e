/*
 * Serves an agent's requests to the user: fill in a form, open a document, choose a file, see a
 * toast. The two asking tools hand AgentPrompts a function that builds the dialog, wait for the
 * dialog's result, and turn it into content or a PlainException whose text reaches the agent. That
 * function may run after a wait in the queue, so it captures copies and checks that the window
 * still exists. What the result cannot carry, a broken form or the picked files, travels in a
 * shared_ptr held by both sides. The document and toast tools answer at once with empty content.
 */
#include "components/ui_toolkit/ui_toolkit.h"

#include "components/forms/controlled_form.h"
#include "components/ui/dialog.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_theme.h"
#include "components/ui/toast.h"
#include "components/ui_toolkit/json_form.h"
#include "components/ui_toolkit/ui_toolkit_schemas.h"
#include "core/logging.h"
#include "engine/method_channel.h"

#include <QLabel>
#include <QMimeDatabase>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

constexpr const char* kUserCancelled = "The user cancelled the request";
constexpr const char* kNoFilesPicked = "The user did not pick any files";

ToolContentSpec outputOf(ToolContentType type) { return ToolContentSpec({type}, false, std::nullopt); }

// A missing key and a value that is not a string both give a null QString, so callers need no
// check of their own and get() cannot throw on a wrong type.
QString textArgument(const Json& arguments, const char* key) {
  const auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_string()) return {};
  return QString::fromStdString(it->get<std::string>());
}

// The text comes from an agent. Plain text format shows it literally, so "<b>now</b>" appears with
// its tags; QLabel's automatic detection would render it as rich text.
QLabel* wrappedText(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  return label;
}

ContentPtr emptyContent() { return std::make_shared<EmptyContent>(); }

}  // namespace

// Translates between the engine's JSON answer and PickedFile. The returned function keeps no
// state, so it can be copied and called repeatedly.
PickFile systemFilePicker() {
  return [](const QString& title) {
    Json arguments = Json::object();
    arguments["allowMultiple"] = false;
    arguments["allowedExtensions"] = nullptr;
    arguments["dialogTitle"] = title.toStdString();
    arguments["initialDirectory"] = nullptr;
    // Asks for the contents along with the name; they come back as the binary "bytes" read below.
    arguments["withData"] = true;
    return engine::MethodChannel("tandrel/file_picker")
        .invokeMethod("pickFiles", std::move(arguments))
        .then([](const Json& answer) -> std::optional<std::vector<PickedFile>> {
          // Two empty outcomes are kept apart. An answer that is not an array, such as null,
          // becomes nullopt and counts as cancelled; an empty array becomes an empty list, which
          // AskUserForFile reports with kNoFilesPicked.
          if (!answer.is_array()) return std::nullopt;
          std::vector<PickedFile> files;
          for (const auto& file : answer) {
            // Entries that are not objects are dropped, so an array holding nothing else also ends
            // as an empty list.
            if (!file.is_object()) continue;
            PickedFile picked;
            picked.name = QString::fromStdString(file.value("name", std::string()));
            if (const auto bytes = file.find("bytes"); bytes != file.end() && bytes->is_binary()) {
              const auto& raw = bytes->get_binary();
              // This constructor copies the bytes, so the file's data does not depend on the
              // answer staying alive.
              picked.data = QByteArray(reinterpret_cast<const char*>(raw.data()), qsizetype(raw.size()));
            }
            files.push_back(std::move(picked));
          }
          return files;
        });
  };
}

// A callerNames function, when set, decides alone, and its answer is used as it is. Without one
// the caller's id is shown, and a caller with no id becomes "An agent".
QString UIContext::nameOf(const ToolCaller& caller) const {
  if (callerNames) return callerNames(caller);
  return caller.callerId ? QString::fromStdString(*caller.callerId) : QStringLiteral("An agent");
}

// ask_user

AskUser::AskUser(UIContext context)
    : FunctionTool({.name = "ask_user",
                    .description = "ask the user a question",
                    .title = "ask user",
                    .inputSchema = askUserSchema(),
                    .outputSpec = outputOf(ToolContentType::json)},
                   {}),
      context_(std::move(context)) {}

// Static, so the dialog builder in execute can call it without capturing the tool.
JsonForm* AskUser::form(const Json& arguments) { return new JsonForm(arguments); }

async::Task<ContentPtr> AskUser::execute(Json arguments) { return execute(std::move(arguments), {}); }

async::Task<ContentPtr> AskUser::execute(Json arguments, ToolCallContext call) {
  // With no prompts to show a dialog in, the agent gets the same message as when the user cancels.
  auto* prompts = AgentPrompts::of(context_.view);
  if (!prompts) throw PlainException(kUserCancelled);
  // Set by the dialog builder and read after the wait. It is shared because the builder may run
  // later than this statement, from inside the prompt queue.
  auto invalid = std::make_shared<bool>(false);
  const QString who = context_.nameOf(call.caller);
  auto showing = prompts->showDialog([view = context_.view, arguments, who, invalid]() -> Dialog* {
    // The captured view is a QPointer, which turns null if the window is destroyed while the
    // request is queued.
    if (!view) return nullptr;
    auto* dialog = new Dialog(view);
    dialog->setObjectName(QStringLiteral("AskUserDialog"));
    dialog->setTitle(textArgument(arguments, "subject"));
    dialog->setDescription(QStringLiteral("%1 asks:").arg(who));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(wrappedText(textArgument(arguments, "help")));
    JsonForm* fields = nullptr;
    // The callback captures by reference and sets fields, which is read straight after
    // construction. This relies on ControlledForm calling it inside its constructor.
    auto* controlled = new ControlledForm([&](QWidget*, FormController&, Form&) {
      fields = AskUser::form(arguments);
      return fields;
    });
    if (fields->error()) {
      // A broken form is not offered: the user sees why nothing can be filled in.
      *invalid = true;
      // Copied before the form is deleted, since fields may go with it. The form has not been
      // added to the layout yet, so it has no parent that would delete it.
      const QString error = *fields->error();
      delete controlled;
      column->addWidget(new Alert(Alert::Variant::destructive, error));
      dialog->setBody(body);
      dialog->addAction(QStringLiteral("Close"), "secondary", [dialog] { dialog->dismiss(); });
      return dialog;
    }
    column->addWidget(controlled);
    dialog->setBody(body);
    // The action gets no callback of its own; the connection below decides whether the dialog may
    // finish.
    auto* ok = dialog->addAction(QStringLiteral("OK"), "primary", {});
    QPointer<ControlledForm> form(controlled);
    QObject::connect(ok, &QPushButton::pressed, dialog, [dialog, form, fields] {
      if (!form) return;
      form->form().save();
      // A form that fails validation leaves the dialog open, so the user can correct it and press
      // OK again.
      if (!form->form().validate()) return;
      Json answer = Json::object();
      answer["result"] = fields->value(form->form());
      // The answer crosses the QVariant as JSON text: a value V is sent as {"result": V}, parsed
      // again after the wait and unwrapped there.
      dialog->finish(QString::fromStdString(answer.dump()));
    });
    return dialog;
  });
  const QVariant result = co_await showing;
  // Tested before the result, because a broken form's dialog can only be dismissed and would
  // otherwise be reported as a cancellation by the user.
  if (*invalid) throw PlainException(kInvalidFieldText);
  if (!result.isValid()) throw PlainException(kUserCancelled);
  Json answer = Json::parse(result.toString().toStdString());
  co_return std::make_shared<JsonContent>(answer["result"]);
}

// display_document

DisplayDocument::DisplayDocument(OpenDocument openDocument)
    : FunctionTool({.name = "display_document",
                    .description = "display a document to the user",
                    .title = "display document",
                    .inputSchema = pathSchema(),
                    .outputSpec = outputOf(ToolContentType::empty)},
                   {}),
      openDocument_(std::move(openDocument)) {}

async::Task<ContentPtr> DisplayDocument::execute(Json arguments) {
  // Not waited for: the document opens in the room view on its own time.
  if (openDocument_) openDocument_(textArgument(arguments, "path").toStdString());
  return async::Future<ContentPtr>::value(emptyContent());
}

// ask_user_for_file

AskUserForFile::AskUserForFile(UIContext context)
    : FunctionTool({.name = "ask_user_for_file",
                    .description = "ask the user for a file (will be accessible as a blob url to other tools)",
                    .title = "ask user for file",
                    .inputSchema = askUserForFileSchema(),
                    .outputSpec = outputOf(ToolContentType::file)},
                   {}),
      context_(std::move(context)) {}

async::Task<ContentPtr> AskUserForFile::execute(Json arguments) { return execute(std::move(arguments), {}); }

// Needs two things to succeed: a valid dialog result and a file list in picked. The dialog stays
// open while the picker runs, and closing it first cancels the call even if a file is chosen
// afterwards.
async::Task<ContentPtr> AskUserForFile::execute(Json arguments, ToolCallContext call) {
  auto* prompts = AgentPrompts::of(context_.view);
  if (!prompts) throw PlainException(kUserCancelled);
  using Picked = std::optional<std::vector<PickedFile>>;
  // Shared by the Continue action, the picker's completion and this coroutine, so the list
  // outlives the dialog that started the picker.
  auto picked = std::make_shared<Picked>();
  const QString who = context_.nameOf(call.caller);
  const QString title = textArgument(arguments, "title");
  auto showing = prompts->showDialog([view = context_.view, pick = context_.pickFile, arguments, who, title,
                                      picked]() -> Dialog* {
    if (!view) return nullptr;
    auto* dialog = new Dialog(view);
    dialog->setObjectName(QStringLiteral("AskUserForFileDialog"));
    dialog->setTitle(title);
    dialog->setDescription(QStringLiteral("%1 asks you for a file:").arg(who));
    dialog->setBody(wrappedText(textArgument(arguments, "description")));
    // The picker can finish after the dialog is gone, so its completion reaches the dialog through
    // a guarded pointer.
    QPointer<Dialog> guard(dialog);
    dialog->addAction(QStringLiteral("Continue"), "primary", [guard, pick, title, picked] {
      if (!pick) {
        if (guard) guard->dismiss();
        return;
      }
      auto choosing = pick(title);
      choosing.listen([guard, picked](const async::Future<Picked>& done) {
        // A dialog closed meanwhile has already answered the call.
        if (!guard || !guard->isOpen()) {
          done.ignore();
          return;
        }
        if (done.hasError()) {
          rootLogger().warning("the file picker failed: " + describeError(done.error()));
          guard->dismiss();
          return;
        }
        *picked = done.get();
        // A cancelled picker gives an invalid QVariant, which becomes kUserCancelled below. An
        // empty list still finishes with true, so the later check can give its own message.
        guard->finish(*picked ? QVariant(true) : QVariant());
      });
    });
    return dialog;
  });
  const QVariant result = co_await showing;
  if (!result.isValid() || !*picked) throw PlainException(kUserCancelled);
  if ((*picked)->empty()) throw PlainException(kNoFilesPicked);
  const auto& file = (*picked)->front();
  // Goes by the file name alone and never looks at the contents: "report.pdf" gives
  // application/pdf, while a name with no known extension falls back to application/octet-stream.
  const auto type = QMimeDatabase().mimeTypeForFile(file.name, QMimeDatabase::MatchExtension);
  const std::string mime = type.isValid() && !type.isDefault() ? type.name().toStdString() : "application/octet-stream";
  co_return std::make_shared<FileContent>(file.data, file.name.toStdString(), mime);
}

// show_toast

ShowToast::ShowToast(UIContext context)
    : FunctionTool({.name = "show_toast",
                    .description = "show a toast notification",
                    .title = "show toast",
                    .inputSchema = toastSchema(),
                    .outputSpec = outputOf(ToolContentType::empty)},
                   {}),
      context_(std::move(context)) {}

async::Task<ContentPtr> ShowToast::execute(Json arguments) { return execute(std::move(arguments), {}); }

async::Task<ContentPtr> ShowToast::execute(Json arguments, ToolCallContext call) {
  auto* prompts = AgentPrompts::of(context_.view);
  auto* toasts = context_.view ? ToastHost::of(context_.view) : nullptr;
  // Callers without an id share one key, so admitToast cannot tell them apart.
  const std::string key = call.caller.callerId.value_or("");
  // admitToast comes last so that it is asked only when the toast can be shown. A toast that is
  // turned away still returns empty content, and the agent is not told.
  if (prompts && toasts && prompts->admitToast(key)) {
    toasts->showToast({ToastVariant::primary,
                       QStringLiteral("%1: %2").arg(context_.nameOf(call.caller), textArgument(arguments, "title")),
                       textArgument(arguments, "description")});
  }
  return async::Future<ContentPtr>::value(emptyContent());
}

// the toolkit

UIToolkit::UIToolkit(UIContext context, DisplayDocument::OpenDocument openDocument)
    : Toolkit("ui", "interface", "user interface tools",
              {std::make_shared<AskUser>(context), std::make_shared<DisplayDocument>(std::move(openDocument)),
               std::make_shared<AskUserForFile>(context), std::make_shared<ShowToast>(context)},
              ValidationMode::full) {}

}  // namespace tandrel::studio
