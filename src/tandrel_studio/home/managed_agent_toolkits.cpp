/*
 * Lets a chat lend client-side toolkits to an agent: room shell, room storage, or a dialog-backed
 * test tool with a schema typed by the user. The attach button's menu opens an add dialog, which
 * registers the resulting toolkit with the chat controller. confirmManagedAgentToolCall asks about
 * a call and writes the decision to the shared ManagedAgentToolCallLog; LentTool then finds that
 * open line by toolkit and tool name and fills in how the call ended, so the decision has to be
 * logged before the tool runs. The footer listens to controller and log and redraws its chips and
 * call lines from both.
 */
#include "tandrel_studio/home/managed_agent_toolkits.h"

#include "components/chat/composer/chat_thread_attach_button.h"
#include "components/chat/composer/chat_thread_input.h"
#include "components/chat/composer/composer_text_field.h"
#include "components/chat/composer/chat_thread_tool_area.h"
#include "components/code_editor/code_editor.h"
#include "components/code_editor/code_highlight_theme.h"
#include "components/code_editor/code_line_editing_controller.h"
#include "components/ui/badge.h"
#include "components/ui/dialog.h"
#include "components/ui/flow_layout.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui_toolkit/client_response_dialog.h"
#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "conversation/threads/chat_thread_controller.h"
#include "core/errors.h"
#include "tandrel/room/tool_io.h"
#include "tandrel/wire/content.h"
#include "tandrel_agents/toolkits/room_shell_toolkit.h"
#include "tandrel_agents/toolkits/room_storage_toolkit.h"
#include "tandrel_studio/home/managed_agent_chat_rules.h"
#include "text/code_language.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {

QString lentQ(const std::string& text) { return QString::fromStdString(text); }

// The newline between the parts keeps different triples apart: toolkit "a" with tool "bc" gives
// "a\nbc\n...", while "ab" with "c" gives "ab\nc\n...". Plain joining would make both "abc".
std::string lentAllowKey(const std::string& toolkit, const std::string& tool, const std::string& room) {
  return toolkit + '\n' + tool + '\n' + room;
}

// A tool of a lent toolkit: the inner tool's description and work, with how
// each allowed call ended noted in the log.
class LentTool final : public BaseTool {
public:
  // The base class is built before the members, so inner is still valid while its name, schema and
  // definitions are read; only afterwards is it moved into inner_.
  LentTool(ToolPtr inner, std::string toolkit, std::shared_ptr<ManagedAgentToolCallLog> log)
      : BaseTool(ToolInfo{inner->name(), inner->description(), inner->title(), inner->inputSchema(),
                          inner->outputSpec(), inner->defs()}),
        inner_(std::move(inner)),
        toolkit_(std::move(toolkit)),
        log_(std::move(log)) {}

  async::Task<ContentPtr> execute(Json arguments) override {
    auto running = inner_->execute(std::move(arguments));
    co_return co_await running;
  }

  async::Task<ToolCallOutputPtr> run(Json arguments, ToolCallContext context) override {
    // The line is looked up before the inner tool starts, because other calls may add lines during
    // the await. The index stays right since new lines go to the end. With no log, or no matching
    // allowed line, the call still runs and nothing is noted.
    const auto line = log_ ? log_->openLine(toolkit_, name()) : std::nullopt;
    ToolCallOutputPtr output;
    try {
      auto running = inner_->run(std::move(arguments), std::move(context));
      output = co_await running;
    } catch (...) {
      // The failure text is stored on the line and the exception passed on unchanged, so the
      // caller still sees the call fail.
      if (line) log_->setOutcome(*line, failureTextForm(std::current_exception()));
      throw;
    }
    if (line) {
      // A tool can also report failure without throwing, by returning content that is an
      // ErrorContent; its text then becomes the outcome. Everything else, a null output included,
      // falls through both casts and is noted as "done".
      const auto* content = dynamic_cast<const ToolContentOutput*>(output.get());
      const auto* error = content ? dynamic_cast<const ErrorContent*>(content->content().get()) : nullptr;
      log_->setOutcome(*line, error ? error->text() : std::string("done"));
    }
    co_return output;
  }

private:
  ToolPtr inner_;
  std::string toolkit_;
  std::shared_ptr<ManagedAgentToolCallLog> log_;
};

// Wraps each inner tool and hands it the toolkit's name, which together with the tool's name is
// what openLine matches on.
std::vector<ToolPtr> lentTools(const ToolkitPtr& inner, const std::shared_ptr<ManagedAgentToolCallLog>& log) {
  std::vector<ToolPtr> tools;
  for (const auto& tool : inner->tools()) tools.push_back(std::make_shared<LentTool>(tool, inner->name(), log));
  return tools;
}

// An already completed future, for answers that need no dialog.
async::Future<bool> lentReady(bool value) {
  async::Completer<bool> done;
  done.complete(value);
  return done.future();
}

QLabel* lentWrappedText(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  // The text can come from the agent's call, so it is fixed to plain text; QLabel's default would
  // render anything that looks like markup as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// An outlined or filled pill.
QFrame* lentPill(bool filled) {
  auto* pill = new QFrame;
  // The object name carries meaning: chips() collects its widgets by the filled name, so the
  // outlined heading pill is not counted as a chip.
  pill->setObjectName(filled ? "ManagedAgentClientToolkitChip" : "ManagedAgentClientToolkitLabel");
  pill->setStyleSheet(filled ? "QFrame { background: palette(mid); border-radius: 10px; }"
                             : "QFrame { border: 1px solid palette(mid); border-radius: 10px; }");
  auto* row = new QHBoxLayout(pill);
  row->setContentsMargins(8, 2, 6, 2);
  row->setSpacing(4);
  return pill;
}

QLabel* lentSemiBold(const QString& text) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setWeight(QFont::DemiBold);
  label->setFont(font);
  // QLabel derives from QFrame, so the pill's "QFrame" style rule would reach the label too and
  // draw a second border or background inside the pill.
  label->setStyleSheet("border: none; background: transparent;");
  return label;
}

// Wraps the toolkit before registering it, so that the outcome of its calls reaches the log.
void lentAdd(chat::ChatThreadController& controller, ToolkitPtr inner,
             const std::shared_ptr<ManagedAgentToolCallLog>& log) {
  controller.addClientToolkit(std::make_shared<ManagedAgentLentToolkit>(std::move(inner), log));
}

async::Future<void> lentRoomToolkitDialog(QWidget* context, chat::ChatThreadController& controller, Tandrel account,
                                          const QString& projectId, std::shared_ptr<ManagedAgentToolCallLog> log,
                                          bool shell) {
  // The picker finishes later, when the page may be gone; the QPointer then reads as null and the
  // pick is dropped.
  QPointer<QWidget> guard(context);
  auto picking = showRoomToolkitPickerDialog(
      context, account,
      shell ? QStringLiteral("Share selected room shell access with turns started from this chat.")
            : QStringLiteral("Share selected room storage with turns started from this chat."),
      projectId, shell ? QStringLiteral("Add Room Shell") : QStringLiteral("Add Room Storage"));
  chat::ChatThreadController* target = &controller;
  return picking.then([guard, target, account, projectId, log, shell](const std::optional<std::vector<std::string>>& rooms) {
    // An empty optional means the picker was cancelled or could not load its rooms. Nothing is
    // registered in that case, nor for an empty list.
    if (!guard || !rooms || rooms->empty()) return;
    ToolkitPtr inner;
    if (shell) {
      inner = std::make_shared<RoomShellToolkit>(account, projectId.toStdString(), *rooms);
    } else {
      inner = std::make_shared<RoomStorageToolkit>(account, projectId.toStdString(), *rooms);
    }
    lentAdd(*target, std::move(inner), log);
  });
}


// Once a lending dialog closed, the user goes back to typing: the composer
// shown under the page takes the focus again.
void lendingFocusComposer(const QPointer<QWidget>& page) {
  if (!page) return;
  // The composer has no meta-object of its own: found by its C++ type.
  for (auto* widget : page->findChildren<QWidget*>()) {
    auto* input = dynamic_cast<chat::ChatThreadInput*>(widget);
    // Composers that are hidden or have no field are passed over; the first one left takes the
    // focus and ends the search.
    if (!input || !input->isVisible() || !input->field()) continue;
    input->field()->setFocus(Qt::OtherFocusReason);
    return;
  }
}

}  // namespace

// ---- ManagedAgentToolCallLog

std::size_t ManagedAgentToolCallLog::add(Line line) {
  // Listeners run before the index is returned, so a listener already sees the new line while the
  // caller does not yet know its position.
  lines_.push_back(std::move(line));
  notifyListeners();
  return lines_.size() - 1;
}

// An index past the end is ignored without notifying anyone. An outcome that is already set is
// overwritten.
void ManagedAgentToolCallLog::setOutcome(std::size_t index, std::string outcome) {
  if (index >= lines_.size()) return;
  lines_[index].outcome = std::move(outcome);
  notifyListeners();
}

// Remembers the permission in this log object, so it lasts as long as the log does. No line is
// added and no listener is told.
void ManagedAgentToolCallLog::allowForChat(const std::string& toolkit, const std::string& tool,
                                           const std::string& room) {
  allowed_.insert(lentAllowKey(toolkit, tool, room));
}

// All three parts must match exactly: a permission for one room does not cover the same tool in
// another, and a call without a room has its own entry under the empty name.
bool ManagedAgentToolCallLog::allowedForChat(const std::string& toolkit, const std::string& tool,
                                             const std::string& room) const {
  return allowed_.contains(lentAllowKey(toolkit, tool, room));
}

std::optional<std::size_t> ManagedAgentToolCallLog::openLine(const std::string& toolkit,
                                                             const std::string& tool) const {
  for (std::size_t i = lines_.size(); i-- > 0;) {
    const auto& line = lines_[i];
    if (line.toolkit == toolkit && line.tool == tool && line.allowed && !line.outcome) return i;
  }
  return std::nullopt;
}

// ---- ManagedAgentLentToolkit

ManagedAgentLentToolkit::ManagedAgentLentToolkit(ToolkitPtr inner, std::shared_ptr<ManagedAgentToolCallLog> log)
    : Toolkit(inner->name(), inner->title(), inner->description(), lentTools(inner, log), inner->validationMode()),
      inner_(std::move(inner)) {}

// Finds the room a call names, or an empty string when the arguments are no object or hold no
// usable name. The trimmed result serves as the log text, the dialog text and the permission key,
// so " lab " and "lab" count as the same room.
std::string managedAgentCallRoom(const Json& arguments) {
  if (!arguments.is_object()) return {};
  auto it = arguments.find("room_name");
  // The second key is tried only when the first is absent. A "room_name" that is present but not a
  // string, such as 5, gives an empty room even if a destination is named.
  if (it == arguments.end()) it = arguments.find("destination_room_name");
  if (it == arguments.end() || !it->is_string()) return {};
  return QString::fromStdString(it->get<std::string>()).trimmed().toStdString();
}

// For tool "ls" in room "lab" this gives "ls in lab: allowed — done" once the outcome is known,
// and stops after "allowed" until then. A denied call without a room reads "ls in (no room):
// denied".
QString managedAgentCallLineText(const ManagedAgentToolCallLog::Line& line) {
  QString text = lentQ(line.tool) + " in " + (line.room.empty() ? QStringLiteral("(no room)") : lentQ(line.room)) +
                 ": " + (line.allowed ? "allowed" : "denied");
  if (line.outcome) text += " — " + lentQ(*line.outcome);
  return text;
}

// Resolves to true when the call may run. Each way out goes through record, so an answered call
// leaves one line in the log whether it was allowed or denied.
async::Future<bool> confirmManagedAgentToolCall(QPointer<QWidget> context, std::shared_ptr<ManagedAgentToolCallLog> log,
                                                const chat::ClientToolCallConfirmation& call) {
  const std::string room = managedAgentCallRoom(call.arguments);
  // Holds copies of the call and the room, because the dialog is answered after this function has
  // returned and the referenced call may be gone by then. The line starts without an outcome; for
  // an allowed call that is what marks it as open for openLine.
  auto record = [log, call, room](bool allowed) {
    if (log) log->add({call.toolkit, call.tool, room, allowed, allowed ? std::nullopt : std::optional<std::string>()});
    return allowed;
  };
  // A remembered permission is checked before the page, so it still answers when the page no
  // longer exists. The call is logged like any other.
  if (log && log->allowedForChat(call.toolkit, call.tool, room)) return lentReady(record(true));
  // Without a page there is nobody to ask, and the call is denied.
  if (!context) return lentReady(record(false));
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("ManagedAgentToolCallConfirmation"));
  const QString agent = call.agentName ? lentQ(*call.agentName) : QStringLiteral("The agent");
  dialog->setTitle(agent + " wants to use " + lentQ(call.toolkit));
  dialog->setDescription("Allow the tool '" + lentQ(call.tool) + "' to run in the room '" + lentQ(room) +
                         "' with your account?");
  dialog->setExtent(560);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(lentWrappedText("Agent: " + agent + "\nToolkit: " + lentQ(call.toolkit) + "\nTool: " +
                                    lentQ(call.tool) + "\nRoom: " + lentQ(room)));
  auto* arguments = lentWrappedText(lentQ(call.arguments.dump(2)));
  setTextStyle(arguments, "code");
  auto* scroll = new QScrollArea;
  scroll->setWidget(arguments);
  scroll->setWidgetResizable(true);
  // Long arguments scroll inside this height instead of stretching the dialog.
  scroll->setMaximumHeight(220);
  column->addWidget(scroll);
  dialog->setBody(body);
  dialog->addAction(QStringLiteral("Deny"), "secondary", [dialog] { dialog->finish(QStringLiteral("deny")); });
  dialog->addAction(QStringLiteral("Allow for this chat"), "outline",
                    [dialog] { dialog->finish(QStringLiteral("chat")); });
  dialog->addAction(QStringLiteral("Allow"), "primary", [dialog] { dialog->finish(QStringLiteral("once")); });
  // Only "chat" and "once" allow the call. Any other result, such as an invalid QVariant, whose
  // text is empty, counts as a denial.
  return dialog->open().then([log, call, room, record](const QVariant& choice) {
    const QString decided = choice.toString();
    // The permission is stored before the decision is recorded, so listeners told by the new line
    // already find it in place. Without a log there is nowhere to keep it, and the choice then
    // works like a single allow.
    if (decided == QStringLiteral("chat") && log) log->allowForChat(call.toolkit, call.tool, room);
    return record(decided == QStringLiteral("chat") || decided == QStringLiteral("once"));
  });
}

// ---- The tool area

chat::ChatThreadToolArea* buildManagedAgentChatToolsForTest(Tandrel account, QWidget* context,
                                                            chat::ChatThreadController& controller,
                                                            chat::DatasetChatModelController& models,
                                                            const QString& projectId,
                                                            std::shared_ptr<ManagedAgentToolCallLog> log) {
  // The fallback has to exist before the menu and the footer take their copies, so that both share
  // one log. The caller's own pointer stays null, so a log made here is not known outside.
  if (!log) log = std::make_shared<ManagedAgentToolCallLog>();
  QPointer<QWidget> guard(context);
  chat::ChatThreadAttachButton::Options options;
  // No model may be selected yet; inline attachments are then off.
  const auto& selected = models.selectedOption();
  // The button stays for the lending entries; only the file and photo
  // entries follow the model (the kit drops the whole button otherwise).
  options.allowAttachments = true;
  options.supportsInlineAttachments = selected && selected->supportsAttachments;
  options.acceptedMimeTypes = models.acceptedAttachmentMimeTypes();
  options.supportsMcp = false;
  // The menu is built and clicked long after this function returns, so the account, project, log
  // and page guard are captured by value. The controller is the one passed in with each menu.
  options.menuItemsBuilder = [guard, account, projectId, log](QWidget*, chat::ChatThreadController& target,
                                                              PopoverController& menu) {
    MenuItems items;
    items.push_back(MenuItem::action(QStringLiteral("Add Room Shell..."), icons::kSettings, [&menu, guard, &target, account, projectId, log] {
      // Each entry closes the menu before it opens its dialog, then checks that the page is still
      // there. When the dialog's future completes, also after a cancel, the focus goes back to the
      // composer.
      menu.close();
      if (!guard) return;
      showAddRoomShellToolkitDialog(guard, target, account, projectId, log)
          .then([guard] { lendingFocusComposer(guard); })
          .ignore();
    }));
    items.push_back(MenuItem::action(QStringLiteral("Add Room Storage..."), icons::kFolder, [&menu, guard, &target, account, projectId, log] {
      menu.close();
      if (!guard) return;
      showAddRoomStorageToolkitDialog(guard, target, account, projectId, log)
          .then([guard] { lendingFocusComposer(guard); })
          .ignore();
    }));
    items.push_back(MenuItem::action(QStringLiteral("Add Test Tool..."), icons::kPlus, [&menu, guard, &target, log] {
      menu.close();
      if (!guard) return;
      showAddClientToolkitDialog(guard, target, log)
          .then([guard] { lendingFocusComposer(guard); })
          .ignore();
    }));
    return items;
  };
  auto* button = new chat::ChatThreadAttachButton(controller, options);
  button->setObjectName(QStringLiteral("ManagedAgentAttachButton"));
  // The choice of model decides what may be attached.
  chat::DatasetChatModelController* modelsPtr = &models;
  // Starts from the button's current options and replaces just the two values that depend on the
  // model, so the menu builder and the other settings survive a model change. The subscription
  // sits in a shared pointer so that the handler below can hold it and cancel it.
  auto listening = std::make_shared<Subscription>(models.addListener([button, modelsPtr] {
    auto next = button->options();
    const auto& option = modelsPtr->selectedOption();
    next.supportsInlineAttachments = option && option->supportsAttachments;
    next.acceptedMimeTypes = modelsPtr->acceptedAttachmentMimeTypes();
    button->setOptions(std::move(next));
  }));
  // The listener keeps a raw pointer to the button. Cancelling when the button is destroyed stops
  // the model controller from calling into a deleted widget.
  QObject::connect(button, &QObject::destroyed, [listening] { listening->cancel(); });
  // The footer hides itself while nothing is lent, so one area serves the
  // composer for its whole life.
  return new chat::ChatThreadToolArea(button, new ManagedAgentClientToolkitFooter(controller, log));
}

// ---- "Add Test Tool"

async::Future<void> showAddClientToolkitDialog(QWidget* context, chat::ChatThreadController& controller,
                                               std::shared_ptr<ManagedAgentToolCallLog> log) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("AddClientToolkitDialog"));
  dialog->setTitle(QStringLiteral("Add Test Tool"));
  dialog->setDescription(QStringLiteral("Register a dialog-backed client-side tool for turns started from this chat."));
  // The body's fixed width of 680 plus 48; the two have to change together.
  dialog->setExtent(680 + 48);
  auto* body = new QWidget;
  body->setFixedSize(680, 520);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  // Adds a caption and a line edit to the column and returns the edit. It captures by reference,
  // which holds because it is used only while this function is running.
  auto field = [&](const QString& label, const char* id) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(id));
    edit->setPlaceholderText(label);
    edit->setAccessibleName(label);
    auto* caption = new QLabel(label);
    column->addWidget(caption);
    column->addWidget(edit);
    return edit;
  };
  QLineEdit* name = field(QStringLiteral("Name"), "name");
  QLineEdit* title = field(QStringLiteral("Title"), "title");
  QLineEdit* description = field(QStringLiteral("Description"), "description");
  column->addWidget(new QLabel(QStringLiteral("Input Schema")));
  // The editor receives just the raw pointer. Ownership lies with this shared pointer, whose
  // copies in the Add action and in the closing continuation keep the text alive while the dialog
  // is open.
  auto schema = std::shared_ptr<CodeLineEditingController>(
      CodeLineEditingController::fromText(QString::fromStdString(defaultClientToolkitSchemaText())));
  auto* editor = new CodeEditor;
  editor->setObjectName(QStringLiteral("ClientToolkitSchemaEditor"));
  const HighlightStyleMap& theme = codeHighlightStylesFor(true);
  CodeEditorStyle style;
  style.fontFamily = QStringLiteral("SourceCodePro");
  style.fontSize = 14;
  style.backgroundColor = color(colors::kCard);
  style.textColor = theme.root().color;
  style.cursorColor = color(colors::kSelection);
  // The mode is looked up from a file name, so the made-up "schema.json" is there to get JSON
  // highlighting.
  style.codeTheme.languages["default"] = {resolveModeForFilename("schema.json")};
  style.codeTheme.theme = theme;
  editor->setEditorStyle(style);
  editor->setController(schema.get());
  column->addWidget(editor, 1);
  auto* alert = new InlineAlert(InlineAlert::Variant::destructive, QString());
  alert->setObjectName(QStringLiteral("ClientToolkitSchemaError"));
  alert->setMaximumHeight(80);
  alert->hide();
  column->addWidget(alert);
  // A text shows the alert; an empty optional clears and hides it.
  auto showError = [alert](const std::optional<QString>& error) {
    alert->setTitle(error.value_or(QString()));
    alert->setVisible(error.has_value());
  };
  // Checks the schema on every edit. A throw from the validator is shown as text too, and does not
  // escape into the editor's callback.
  editor->setOnChanged([showError](const QString& text) {
    try {
      const auto error = validateClientToolkitSchemaText(text.toStdString());
      showError(error ? std::optional<QString>(lentQ(*error)) : std::nullopt);
    } catch (...) {
      showError(lentQ(failureTextForm(std::current_exception())));
    }
  });
  dialog->setBody(body);
  dialog->addAction(QStringLiteral("Cancel"), "secondary", [dialog] { dialog->finish(QVariant()); });
  QPointer<QWidget> opener(context);
  // A slot shared by the Add action, which fills it, and the continuation after closing, which
  // reads it. It stays null when the dialog is cancelled.
  auto made = std::make_shared<ToolkitPtr>();
  dialog->addAction(QStringLiteral("Add"), "primary", [=] {
    const std::string toolName = name->text().trimmed().toStdString();
    // On this and every other error the action returns without finishing, so the dialog stays open
    // with what the user typed.
    if (toolName.empty()) {
      showError(QStringLiteral("Toolkit name is required."));
      return;
    }
    try {
      const std::string text = schema->text().toStdString();
      // Malformed text makes the parser throw, and the catch below shows the message. Text such as
      // [1, 2] parses well but is refused by the next check, as it is not an object.
      const Json decoded = json::parse(text);
      if (!decoded.is_object()) throw FormatError("Schema must be a JSON object.");
      // The validator runs again because Add can be pressed while the alert still shows an error
      // from editing.
      if (auto error = validateClientToolkitSchemaText(text)) throw FormatError(*error);
      const QString toolTitle = title->text().trimmed();
      UIContext ui;
      // The toolkit outlives this dialog, so it is given the page that opened the dialog as its
      // view.
      ui.view = opener;
      *made = std::make_shared<ClientResponseDialogToolkit>(
          ui, description->text().trimmed().toStdString(), decoded, toolName,
          toolTitle.isEmpty() ? std::nullopt : std::optional<std::string>(toolTitle.toStdString()));
    } catch (...) {
      showError(lentQ(failureTextForm(std::current_exception())));
      return;
    }
    // Reached only after the toolkit was built, so a finished Add means the slot is filled.
    dialog->finish(true);
  });
  chat::ChatThreadController* target = &controller;
  QPointer<CodeEditor> editorGuard(editor);
  return dialog->open().then([made, target, schema, editorGuard, log](const QVariant&) {
    // The editor lets go of its controller before the controller goes.
    if (editorGuard) editorGuard->setController(nullptr);
    // Registration waits until the dialog has closed, and is skipped after a cancel.
    if (*made) target->addClientToolkit(*made);
    (void)log;
  });
}

// ---- The room picker

async::Future<std::optional<std::vector<std::string>>> showRoomToolkitPickerDialog(QWidget* context, Tandrel account,
                                                                                    QString description, QString projectId,
                                                                                    QString title) {
  // This is a coroutine: the raw pointer is turned into a guard before the first await, and the
  // texts are taken by value so that they outlive each suspension.
  QPointer<QWidget> guard(context);
  std::vector<ProjectRoomGrant> grants;
  // C++ does not allow co_await inside a catch handler. The failure is therefore kept here, and
  // its dialog is shown and awaited after the handler has ended.
  std::optional<QString> failure;
  try {
    auto listing = account.listRoomGrantsByUser(projectId.toStdString(), "me", 1000);
    grants = co_await listing;
  } catch (...) {
    failure = lentQ(failureTextForm(std::current_exception()));
  }
  if (failure) {
    // The page may have closed while the rooms were loading, in which case neither dialog is
    // opened.
    if (!guard) co_return std::nullopt;
    auto* failed = new Dialog(guard);
    failed->setObjectName(QStringLiteral("RoomToolkitPickerFailed"));
    failed->setTitle(QStringLiteral("Unable to Load Rooms"));
    failed->setBody(new InlineAlert(InlineAlert::Variant::destructive, *failure));
    failed->addAction(QStringLiteral("OK"), "secondary", [failed] { failed->finish(QVariant()); });
    auto closing = failed->open();
    co_await closing;
    // A failed listing ends like a cancelled pick, so callers have a single empty case to handle.
    co_return std::nullopt;
  }
  if (!guard) co_return std::nullopt;
  std::vector<std::string> rooms;
  for (const auto& grant : grants) rooms.push_back(grant.room.name);
  // std::unique removes only neighbouring duplicates, so sorting has to come first. "lab",
  // "attic", "lab" becomes "attic", "lab", "lab" and then "attic", "lab".
  std::sort(rooms.begin(), rooms.end());
  rooms.erase(std::unique(rooms.begin(), rooms.end()), rooms.end());

  auto* dialog = new Dialog(guard);
  dialog->setObjectName(QStringLiteral("RoomToolkitPicker"));
  dialog->setTitle(title);
  dialog->setDescription(description);
  dialog->setExtent(520 + 48);
  auto* body = new QWidget;
  body->setFixedSize(520, 430);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* search = new QLineEdit;
  search->setObjectName(QStringLiteral("RoomToolkitSearch"));
  search->setPlaceholderText(QStringLiteral("Search rooms"));
  column->addWidget(search);
  auto* box = new QFrame;
  box->setObjectName(QStringLiteral("RoomToolkitRooms"));
  box->setStyleSheet(QStringLiteral("#RoomToolkitRooms { border: 1px solid palette(mid); border-radius: 8px; }"));
  auto* boxColumn = new QVBoxLayout(box);
  boxColumn->setContentsMargins(10, 10, 10, 10);
  auto* empty = new QLabel;
  empty->setObjectName(QStringLiteral("RoomToolkitEmpty"));
  empty->setAlignment(Qt::AlignCenter);
  setTextStyle(empty, "muted");
  boxColumn->addWidget(empty);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* list = new QWidget;
  auto* listColumn = new QVBoxLayout(list);
  listColumn->setContentsMargins(0, 0, 0, 0);
  // Shared by the check boxes, the Add action and this coroutine. Being a set, it returns the
  // chosen names in sorted order, whatever the order of clicks.
  auto selection = std::make_shared<std::set<std::string>>();
  auto* alert = new InlineAlert(InlineAlert::Variant::destructive, QString());
  alert->hide();
  std::vector<QCheckBox*> boxes;
  for (const auto& room : rooms) {
    auto* check = new QCheckBox(lentQ(room));
    check->setToolTip(lentQ(room));
    QObject::connect(check, &QCheckBox::toggled, check, [selection, room, alert](bool on) {
      if (on) {
        selection->insert(room);
      } else {
        selection->erase(room);
      }
      alert->hide();
    });
    // As wide as its box and name, so a click beside them does not toggle it.
    listColumn->addWidget(check, 0, Qt::AlignLeft);
    boxes.push_back(check);
  }
  listColumn->addStretch(1);
  scroll->setWidget(list);
  boxColumn->addWidget(scroll, 1);
  column->addWidget(box, 1);
  column->addWidget(alert);
  // Relies on boxes[i] belonging to rooms[i], as both were filled in the same order. The match
  // ignores case and outer spaces: " LA " becomes "la" and finds "Lab". Filtering only hides
  // boxes, so a checked room stays selected while it is out of sight.
  auto refilter = [boxes, rooms, empty, scroll](const QString& text) {
    const QString query = text.trimmed().toLower();
    int shown = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const bool match = query.isEmpty() || lentQ(rooms[i]).toLower().contains(query);
      boxes[i]->setVisible(match);
      shown += match ? 1 : 0;
    }
    // The text tells a user without any rooms from one whose search found nothing. It is seen only
    // when no box matches, and the list is hidden then.
    empty->setText(rooms.empty() ? QStringLiteral("No rooms available") : QStringLiteral("No rooms found"));
    empty->setVisible(shown == 0);
    scroll->setVisible(shown > 0);
  };
  // Run once by hand, so the empty text and the list are right before the first keystroke.
  refilter(QString());
  QObject::connect(search, &QLineEdit::textChanged, search, refilter);
  dialog->setBody(body);
  dialog->addAction(QStringLiteral("Cancel"), "secondary", [dialog] { dialog->finish(QVariant()); });
  QPushButton* add = dialog->addAction(QStringLiteral("Add"), "primary", [dialog, selection, alert] {
    if (selection->empty()) {
      alert->setTitle(QStringLiteral("Select at least one room."));
      alert->show();
      return;
    }
    dialog->finish(true);
  });
  add->setObjectName(QStringLiteral("RoomToolkitAdd"));
  QPointer<QPushButton> addGuard(add);
  const auto enable = [addGuard, selection] {
    if (addGuard) addGuard->setEnabled(!selection->empty());
  };
  // Qt calls the slots of a signal in the order they were connected. The handler that updates the
  // selection was connected first, so enable already sees the new set.
  for (auto* check : boxes) QObject::connect(check, &QCheckBox::toggled, check, enable);
  // Nothing is selected at the start, so this disables Add until a room is checked.
  enable();
  auto closing = dialog->open();
  const QVariant chosen = co_await closing;
  // Add finishes with true. Cancel finishes with an invalid QVariant, which gives an empty
  // optional even if boxes were checked.
  if (!chosen.isValid() || !chosen.toBool()) co_return std::nullopt;
  co_return std::vector<std::string>(selection->begin(), selection->end());
}

async::Future<void> showAddRoomStorageToolkitDialog(QWidget* context, chat::ChatThreadController& controller,
                                                    Tandrel account, const QString& projectId,
                                                    std::shared_ptr<ManagedAgentToolCallLog> log) {
  // The last argument picks the kind of toolkit: false lends storage, true in the function below
  // lends the shell.
  return lentRoomToolkitDialog(context, controller, std::move(account), projectId, std::move(log), false);
}

async::Future<void> showAddRoomShellToolkitDialog(QWidget* context, chat::ChatThreadController& controller,
                                                  Tandrel account, const QString& projectId,
                                                  std::shared_ptr<ManagedAgentToolCallLog> log) {
  return lentRoomToolkitDialog(context, controller, std::move(account), projectId, std::move(log), true);
}

// ---- The footer

ManagedAgentClientToolkitFooter::ManagedAgentClientToolkitFooter(chat::ChatThreadController& controller,
                                                                 std::shared_ptr<ManagedAgentToolCallLog> log,
                                                                 QWidget* parent)
    : QWidget(parent), controller_(controller), log_(std::move(log)), chipsBox_(new QWidget), linesBox_(new QWidget) {
  setObjectName(QStringLiteral("ManagedAgentClientToolkitFooter"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 6, 0, 0);
  column->setSpacing(4);
  // A layout built with a widget as parent installs itself on that widget, so no pointer is kept
  // and it is reached again through layout().
  new FlowLayout(6, 6, chipsBox_);
  chipsBox_->layout()->setContentsMargins(0, 0, 0, 0);
  column->addWidget(chipsBox_);
  auto* lines = new QVBoxLayout(linesBox_);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(2);
  column->addWidget(linesBox_);
  // Both sources lead to the same full rebuild, so the footer needs no bookkeeping about what
  // changed. The log may be null, and then only the toolkits are followed.
  controllerListening_ = controller_.addListener([this] { rebuild(); });
  if (log_) logListening_ = log_->addListener([this] { rebuild(); });
  // Shows toolkits that were lent before the footer existed.
  rebuild();
}

std::vector<QWidget*> ManagedAgentClientToolkitFooter::chips() const {
  std::vector<QWidget*> out;
  // Only direct children with the chip's name count, which leaves out the heading pill. Chips
  // dropped by rebuild have lost their parent and are not found either, even before they are
  // deleted.
  for (auto* chip : chipsBox_->findChildren<QFrame*>(QStringLiteral("ManagedAgentClientToolkitChip"),
                                                     Qt::FindDirectChildrenOnly)) {
    out.push_back(chip);
  }
  return out;
}

QStringList ManagedAgentClientToolkitFooter::chipTexts() const {
  QStringList texts;
  for (auto* chip : chips()) texts << chip->property("chipText").toString();
  return texts;
}

QStringList ManagedAgentClientToolkitFooter::callLines() const {
  QStringList texts;
  for (auto* label : linesBox_->findChildren<QLabel*>()) texts << label->text();
  return texts;
}

// Empties both boxes and fills them again from the controller and the log, so it can be called at
// any time and any number of times.
void ManagedAgentClientToolkitFooter::rebuild() {
  const auto clear = [](QLayout* layout) {
    // takeAt hands over the layout item, which is deleted here, but deleting an item leaves its
    // widget alive. The widget is detached at once and deleted later, because a rebuild can be
    // caused by a click on a chip's own close button, whose signal may still be in delivery.
    while (auto* item = layout->takeAt(0)) {
      if (auto* widget = item->widget()) {
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
      }
      delete item;
    }
  };
  auto* flow = chipsBox_->layout();
  clear(flow);
  const auto toolkits = controller_.clientToolkits();
  if (!toolkits.empty()) {
    auto* label = lentPill(false);
    label->layout()->addWidget(lentSemiBold(QStringLiteral("Client Toolkits")));
    flow->addWidget(label);
    // A widget added to a parent that is already on screen does not appear along with it, so each
    // new one is shown explicitly.
    label->show();
  }
  for (const auto& toolkit : toolkits) {
    auto* chip = lentPill(true);
    const QString text = managedAgentToolkitDisplayText(*toolkit);
    // Keeps the text on the chip itself, where chipTexts() reads it without searching the labels
    // inside.
    chip->setProperty("chipText", text);
    chip->layout()->addWidget(lentSemiBold(text));
    auto* close = glyphButton(icons::kClose, 12, "icon-sm", "Remove " + text);
    close->setObjectName(QStringLiteral("ManagedAgentClientToolkitRemove"));
    // The click comes later, so the handler keeps its own copy of the name, which is also the key
    // for the removal.
    const std::string name = toolkit->name();
    QObject::connect(close, &QPushButton::clicked, this, [this, name] { controller_.removeClientToolkit(name); });
    chip->layout()->addWidget(close);
    flow->addWidget(chip);
    chip->show();
  }
  chipsBox_->setVisible(!toolkits.empty());

  auto* lines = linesBox_->layout();
  clear(lines);
  if (log_) {
    // The newest few; the chat's whole record is in its thread.
    const auto& all = log_->lines();
    const std::size_t from = all.size() > 5 ? all.size() - 5 : 0;
    for (std::size_t i = from; i < all.size(); ++i) {
      auto* line = new QLabel(managedAgentCallLineText(all[i]));
      line->setObjectName(QStringLiteral("ManagedAgentToolCallLine"));
      line->setTextFormat(Qt::PlainText);
      setTextStyle(line, "small");
      lines->addWidget(line);
      line->show();
    }
  }
  linesBox_->setVisible(log_ && !log_->lines().empty());
  // Visibility follows the toolkits alone. Removing the last one hides the call lines as well,
  // though the log keeps them and they return with the next toolkit.
  setVisible(!toolkits.empty());
}

}  // namespace tandrel::studio
