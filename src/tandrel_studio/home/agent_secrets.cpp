/*
 * Lists an agent's secrets by type and name, and moves a single value between the server and an
 * editor when one is opened. Editing fetches the secret, decodes its Base64 to text and passes
 * that as a small map to the editor; whether this map has an "id" decides between an update and a
 * create. After a successful save or removal the sheet reads its list again. The requests run as
 * coroutines that can outlast the widgets, so they work on copies and guarded pointers and test
 * these after each wait.
 */
#include "tandrel_studio/home/agent_secrets.h"

#include "components/ui/badge.h"
#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/menu_button.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/toast.h"
#include "core/errors.h"
#include "tandrel_studio/shell/elided_label.h"
#include "tandrel_studio/shell/studio_list.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <cmath>

namespace tandrel::studio {
namespace {

// A missing key or a value that is not text gives an empty string. The map of a new secret holds
// just a "type", so both fields of its editor start empty.
QString secretMapText(const Json& map, const char* key) {
  const auto it = map.find(key);
  return it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

void showSecretToast(QWidget* view, const QString& title, const QString& description) {
  // Without a toast host for the view the message is dropped.
  if (auto* host = ToastHost::of(view)) host->showToast({ToastVariant::destructive, title, description});
}

// The dialog's two flags and fields; the value lives here and nowhere else.
struct SecretEditorState {
  // The state is shared by the signal handlers and a running save, so it can outlive the dialog's
  // widgets; these pointers then turn null instead of dangling.
  QPointer<QLineEdit> name;
  QPointer<QLineEdit> value;
  QPointer<QPushButton> action;
  QPointer<InlineAlert> alert;
  // True from just before the request until its answer. It keeps the button disabled even if
  // typing makes the input valid again.
  bool saving = false;
  bool valid = false;

  void updateValid() {
    // The name is judged as it will be sent, without outer spaces. Two limits apply and the
    // tighter one wins: a name of 40 characters passes isValidSecretName(), which allows 63, but
    // fails the maximum of 36. The value is not trimmed, so a single space counts as a value.
    const QString trimmed = name ? name->text().trimmed() : QString();
    valid = isValidSecretName(trimmed) && trimmed.size() <= kAgentSecretNameMaxLength && value &&
            !value->text().isEmpty();
    if (action) action->setEnabled(valid && !saving);
  }
};

// Takes everything by value: the coroutine is suspended during the request, and references to the
// caller's data could be dead when it resumes.
async::Task<void> saveSecret(QPointer<Dialog> dialog, std::shared_ptr<SecretEditorState> state,
                             std::optional<std::string> id, Tandrel client, QString projectId, std::string agentId,
                             std::function<void()> onSaved) {
  if (!state->name || !state->value) co_return;
  // Both fields are read before the first wait, so typing during the request does not alter what
  // is sent, and closing the dialog does not lose it.
  const std::string name = state->name->text().trimmed().toStdString();
  const QByteArray bytes = encodeSecretValue(state->value->text());
  state->saving = true;
  // Has to follow the flag set above, since updateValid() derives the button's state from it.
  state->updateValid();
  if (state->alert) state->alert->hide();
  try {
    // An id means that the secret exists, and the update carries the name as well, so a rename
    // goes the same way as a new value.
    if (id) {
      co_await client.updateAgentSecret(projectId.toStdString(), agentId, *id, name, bytes);
    } else {
      (void)co_await client.createAgentSecret(projectId.toStdString(), agentId, name, name, bytes);
    }
  } catch (const std::exception&) {
    // Cleared before anything else, because the click handler ignores presses while saving is set
    // and a retry would otherwise do nothing.
    state->saving = false;
    state->updateValid();
    // The editor stays open with the value, and says why.
    if (dialog && dialog->isOpen() && state->alert) {
      state->alert->setTitle(QString::fromStdString(failureTextForm(std::current_exception())));
      state->alert->show();
    }
    co_return;
  }
  state->saving = false;
  state->updateValid();
  // Runs even if the dialog was closed during the request: the server has taken the change, so the
  // list behind it is out of date either way.
  if (onSaved) onSaved();
  if (dialog && dialog->isOpen()) dialog->finish(true);
}

async::Task<void> removeSecret(QPointer<Dialog> dialog, QPointer<AgentSecretsSheet> sheet,
                               std::vector<QPointer<QPushButton>> buttons, Tandrel client, QString projectId,
                               std::string agentId, ManagedSecretInfo secret) {
  // Both buttons are blocked, Cancel too, because the removal can no longer be called back once
  // the request is on its way.
  for (auto& button : buttons) {
    if (button) button->setEnabled(false);
  }
  try {
    co_await client.deleteAgentSecret(projectId.toStdString(), agentId, secret.id);
  } catch (const std::exception&) {
    // A failed removal closes the dialog as well, since it holds no input worth keeping. The
    // reason is therefore shown on the sheet, if that still exists.
    if (dialog) dialog->finish(false);
    if (sheet) {
      showSecretToast(sheet, "Unable to remove secret " + QString::fromStdString(secret.name),
                      QString::fromStdString(failureTextForm(std::current_exception())));
    }
    co_return;
  }
  if (dialog) dialog->finish(true);
  if (sheet) sheet->refresh();
}

}  // namespace

bool isValidSecretName(const QString& name) {
  // The lookahead limits the length and the rest sets the characters. The optional group lets one
  // character stand alone: "a" and "db-key.1" match, while "-a", "a-" and "DB" do not. Being
  // static, the expression is built only once.
  static const QRegularExpression rule(QStringLiteral("^(?=.{1,63}$)[a-z0-9]([-a-z0-9.]*[a-z0-9])?$"));
  return rule.match(name).hasMatch();
}

// Spaces at either end are kept as part of the value.
QByteArray encodeSecretValue(const QString& text) { return text.toUtf8(); }

Json decodeSecret(const ManagedSecret& secret) {
  // Without the abort flag Qt skips invalid characters and returns other bytes than those stored.
  // As an example, "aGk=" decodes to the two bytes of "hi", while text with a stray "!" is
  // refused.
  const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(secret.dataBase64),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw FormatError("The stored value is not valid Base64.");
  // A stateless decoder reports a sequence cut off at the end as an error; a stateful one would
  // hold it back and wait for more input.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The type must be spelled out: decode() returns a lazy object, and the conversion to QString
  // does the work. With auto, hasError() below would be asked before anything had been decoded. A
  // value that failed here must not reach the editor, where saving would overwrite the original
  // bytes with replacement characters.
  const QString value = utf8.decode(*decoded);
  if (utf8.hasError()) throw FormatError("The stored value is not UTF-8 text.");
  return {{"id", secret.id}, {"name", secret.name}, {"type", secret.type}, {"value", value.toStdString()}};
}

AgentSecretsSheet::AgentSecretsSheet(QString projectId, ManagedAgent agent, Tandrel client, QWidget* parent)
    : QWidget(parent),
      projectId_(std::move(projectId)),
      agent_(std::move(agent)),
      client_(std::move(client)),
      newSecret_(new QPushButton(glyphIcon(icons::kPlus), QStringLiteral("New Secret"))),
      list_(new StudioList<ManagedSecretInfo>) {
  setObjectName(QStringLiteral("AgentSecretsSheet"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);
  setButtonVariant(newSecret_, "secondary");
  connect(newSecret_, &QPushButton::clicked, this, [this] {
    // This map has no "id", which makes the editor create a secret instead of updating one.
    showSecretEditor(this, Json{{"type", "opaque"}}, client_, projectId_, agent_.id,
                     [guard = QPointer<AgentSecretsSheet>(this)] {
                       if (guard) guard->refresh();
                     })
        .ignore();
  });
  secrets_ = std::make_unique<Resource<std::vector<ManagedSecretInfo>>>(
      [this] { return client_.listAgentSecrets(projectId_.toStdString(), agent_.id); });
  listening_ = secrets_->addListener([this] { rebuild(); });
  // Needs secrets_ to exist, so it comes after the resource is made; it draws the list before the
  // first answer.
  rebuild();
}

AgentSecretsSheet::~AgentSecretsSheet() = default;

void AgentSecretsSheet::refresh() { secrets_->refresh().ignore(); }

void AgentSecretsSheet::editSecret(const ManagedSecretInfo& secret) { fetchAndEdit(secret).ignore(); }

async::Task<void> AgentSecretsSheet::fetchAndEdit(ManagedSecretInfo secret) {
  // The sheet may be destroyed while the secret is fetched. All that is needed afterwards is
  // copied here, and no member is touched after the wait except through the guard.
  QPointer<AgentSecretsSheet> guard(this);
  const Tandrel client = client_;
  const QString projectId = projectId_;
  const std::string agentId = agent_.id;
  Json editorMap;
  try {
    // Decoding stays inside the try block, so a value that cannot be shown as text ends in the
    // same toast as a failed request.
    editorMap = decodeSecret(co_await client.getAgentSecret(projectId.toStdString(), agentId, secret.id));
  } catch (const std::exception&) {
    if (guard) {
      showSecretToast(guard, "Unable to open secret: " + QString::fromStdString(failureTextForm(std::current_exception())),
                      {});
    }
    co_return;
  }
  if (!guard) co_return;
  showSecretEditor(guard, editorMap, client, projectId, agentId, [guard] {
    if (guard) guard->refresh();
  }).ignore();
}

void AgentSecretsSheet::confirmRemove(const ManagedSecretInfo& secret) {
  auto* dialog = new Dialog(this);
  dialog->setObjectName(QStringLiteral("RemoveSecretDialog"));
  dialog->setTitle(QStringLiteral("Remove Secret"));
  dialog->setDescription("Remove the secret \"" + QString::fromStdString(secret.name) + "\" from " +
                         QString::fromStdString(agent_.name) + "? Its value cannot be recovered.");
  auto* cancel = dialog->addAction(QStringLiteral("Cancel"), "secondary", [dialog] { dialog->finish(false); });
  // The callback is left empty because the handler needs pointers to both buttons, which exist
  // only after this call.
  auto* remove = dialog->addAction(QStringLiteral("Remove Secret"), "destructive", {});
  connect(remove, &QPushButton::clicked, dialog,
          [dialog, sheet = QPointer<AgentSecretsSheet>(this),
           buttons = std::vector<QPointer<QPushButton>>{cancel, remove}, client = client_, projectId = projectId_,
           agentId = agent_.id, secret] {
            // removeSecret() disables the buttons at its start, so a second click stops here and
            // sends no second request. back() is the remove button, by the order of the list
            // above.
            if (!buttons.back() || !buttons.back()->isEnabled()) return;
            removeSecret(dialog, sheet, buttons, client, projectId, agentId, secret).ignore();
          });
  dialog->open().ignore();
}

void AgentSecretsSheet::rebuild() {
  StudioListParams<ManagedSecretInfo> params;
  if (secrets_->value()) params.items = *secrets_->value();
  // Once there is a value, a refresh does not count as loading, so the known rows need not give
  // way to a progress display after each save.
  params.loading = secrets_->isLoading() && !secrets_->value();
  params.error = secrets_->hasFailed() ? secrets_->error() : nullptr;
  params.errorTitle = QStringLiteral("Unable to load data");
  params.emptyText = QStringLiteral("No agent secrets found");
  params.actions = {newSecret_};
  params.onRefresh = [this] { refresh(); };
  params.onRowTap = [this](int index) {
    const auto& items = list_->items();
    if (index >= 0 && index < int(items.size())) editSecret(items[std::size_t(index)]);
  };
  StudioListColumn<ManagedSecretInfo> type;
  type.header = QStringLiteral("Type");
  type.cellBuilder = [](QWidget*, const ManagedSecretInfo& secret) {
    return new ElidedLabel(QString::fromStdString(secret.type));
  };
  type.width = [](const StudioListConstraints&) -> std::optional<StudioListExtent> {
    return StudioListExtent::fixed(180);
  };
  StudioListColumn<ManagedSecretInfo> name;
  name.header = QStringLiteral("Name");
  name.cellBuilder = [](QWidget*, const ManagedSecretInfo& secret) {
    return new ElidedLabel(QString::fromStdString(secret.name));
  };
  // 280 is the 180 of the type column plus the 100 of the actions. In a sheet 1000 wide the names
  // get 720; below 280 they get 0.
  name.width = [](const StudioListConstraints& c) -> std::optional<StudioListExtent> {
    if (!std::isfinite(c.maxWidth)) return std::nullopt;
    return StudioListExtent::fixed(std::max(0.0, c.maxWidth - 280));
  };
  StudioListColumn<ManagedSecretInfo> actions;
  actions.cellBuilder = [this](QWidget*, const ManagedSecretInfo& secret) -> QWidget* {
    MenuItems items;
    items.push_back(
        MenuItem::action(QStringLiteral("Edit Secret"), icons::kPencil, [this, secret] { editSecret(secret); }));
    auto remove =
        MenuItem::action(QStringLiteral("Remove Secret"), icons::kTrash, [this, secret] { confirmRemove(secret); });
    remove.destructive = true;
    items.push_back(std::move(remove));
    return new ShadMenuButton(ShadMenuButton::standardTrigger(), std::move(items));
  };
  actions.width = [](const StudioListConstraints&) -> std::optional<StudioListExtent> {
    return StudioListExtent::fixed(100);
  };
  actions.alignment = Qt::AlignRight | Qt::AlignVCenter;
  params.columns = {std::move(type), std::move(name), std::move(actions)};
  list_->setParams(std::move(params));
}

async::Future<QVariant> showSecretEditor(QWidget* context, const Json& editorMap, Tandrel client,
                                         const QString& projectId, const std::string& agentId,
                                         std::function<void()> onSaved) {
  std::optional<std::string> id;
  // Only "id", "name" and "value" are read from the map; its "type" plays no part here.
  if (const auto it = editorMap.find("id"); it != editorMap.end() && it->is_string()) id = it->get<std::string>();
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("SecretEditorDialog"));
  // A press beside it must not throw away a typed value.
  dialog->setBarrierDismissible(false);
  dialog->setExtent(700);
  dialog->setTitle(id ? QStringLiteral("Edit Secret") : QStringLiteral("New Secret"));
  dialog->setDescription(QStringLiteral(
      "Store a single opaque value for this managed agent. The value is encrypted and only shown while editing."));
  auto state = std::make_shared<SecretEditorState>();
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* alert = new InlineAlert(InlineAlert::Variant::destructive, {}, {}, icons::kCircleAlert);
  alert->setObjectName(QStringLiteral("SecretEditorError"));
  alert->hide();
  state->alert = alert;
  column->addWidget(alert);
  auto* name = new TextFormField(
      QStringLiteral("name"), QStringLiteral("Name"),
      QStringLiteral("Use lowercase letters, numbers, dashes, or periods. Names must be unique for this agent."));
  name->setPlaceholder(QStringLiteral("secret-name"));
  // Filled before the change signals are connected, so the first validity check has to be made by
  // hand at the end.
  name->lineEdit()->setText(secretMapText(editorMap, "name"));
  state->name = name->lineEdit();
  column->addWidget(name);
  auto* value = new TextFormField(QStringLiteral("value"), QStringLiteral("Value"),
                                  QStringLiteral("Stored as an opaque secret value."));
  value->setPlaceholder(QStringLiteral("Secret value"));
  value->lineEdit()->setEchoMode(QLineEdit::Password);
  value->lineEdit()->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
  value->lineEdit()->setText(secretMapText(editorMap, "value"));
  state->value = value->lineEdit();
  column->addWidget(value);
  dialog->setBody(body);
  // No callback is given here, since the outcome of the save decides whether the dialog closes:
  // saveSecret() finishes it on success and leaves it open on failure.
  state->action = dialog->addAction(id ? QStringLiteral("Update Secret") : QStringLiteral("Create Secret"), "primary", {});
  QObject::connect(state->name, &QLineEdit::textChanged, dialog, [state] { state->updateValid(); });
  QObject::connect(state->value, &QLineEdit::textChanged, dialog, [state] { state->updateValid(); });
  QObject::connect(state->action, &QPushButton::clicked, dialog, [dialog, state, id, client, projectId, agentId, onSaved] {
    // Checks the state itself and not just the button, so a second press cannot start another save
    // during the first.
    if (!state->valid || state->saving) return;
    saveSecret(dialog, state, id, client, projectId, agentId, onSaved).ignore();
  });
  // Sets the button's first state: disabled for a new secret, enabled at once for an existing one
  // whose name and value already pass.
  state->updateValid();
  return dialog->open();
}

}  // namespace tandrel::studio
