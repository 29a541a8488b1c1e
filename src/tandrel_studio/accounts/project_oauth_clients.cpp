/*
 * Lists a project's OAuth clients and runs the dialogs that create, edit and delete them and show
 * a new client's secret. Rows are kept as JSON maps, which the columns, the row menu and the edit
 * dialog all read. Creating and editing share one dialog, whose state says which of the two it is;
 * submitting validates the form, calls the server and finishes with true after an edit or with the
 * new client as JSON text after a creation. ProjectOAuthClients::create uses that difference to
 * open the secret dialog before it reloads the page.
 */
#include "tandrel_studio/accounts/project_oauth_clients.h"

#include "components/forms/controlled_form.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/tooltip.h"
#include "tandrel_studio/accounts/admin_row_menu.h"
#include "tandrel_studio/accounts/delete_confirmation.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/oauth_client_rules.h"
#include "tandrel_studio/shell/elided_label.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// A missing key and a value that is not a string both give an empty string, so callers cannot tell
// them apart. Where the difference matters, as for the client secret, the caller checks the type
// itself.
QString oauthText(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Tolerates malformed data: anything but an array gives an empty list, and elements that are not
// strings are skipped, so ["code", 5] becomes just "code".
TextList oauthTextList(const Json& object, const char* key) {
  TextList out;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return out;
  for (const auto& item : *it) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

bool oauthHas(const TextList& list, const char* value) { return std::find(list.begin(), list.end(), value) != list.end(); }

// Builds a column whose cells are elided labels. Passing nullopt as the width leaves the column's
// width rule unset, which the "Redirect URIs" column relies on; the others get a fixed pixel
// width.
StudioListColumn<Json> oauthColumn(const QString& header, std::function<QString(const Json&)> text,
                                   std::optional<double> width) {
  StudioListColumn<Json> column;
  column.header = header;
  column.cellBuilder = [text = std::move(text)](QWidget*, const Json& client) { return new ElidedLabel(text(client)); };
  if (width) {
    column.width = [pixels = *width](const StudioListConstraints&) -> std::optional<StudioListExtent> {
      return StudioListExtent::fixed(pixels);
    };
  }
  return column;
}

// Pairs the value sent to the server with the id under which the form stores its checkbox. The two
// differ, so a form result has to be translated back through the same table.
struct OAuthGrantChoice {
  const char* value;
  const char* fieldId;
};
// This table and the next must hold exactly three entries each, because oauthCheckboxRow and
// oauthTicked receive a bare pointer and loop to 3. A fourth entry would be neither shown nor
// sent.
constexpr OAuthGrantChoice kOAuthGrantTypes[] = {
    {"authorization_code", "gt_auth_code"}, {"refresh_token", "gt_refresh_token"}, {"client_credentials", "gt_client_credentials"}};
// The order matters here: the warning in oauthForm looks at positions 1 and 2, "token" and
// "id_token".
constexpr OAuthGrantChoice kOAuthResponseTypes[] = {{"code", "rt_code"}, {"token", "rt_token"}, {"id_token", "rt_id_token"}};

// Shared by the form, the submit button's handler and the running coroutine, whichever lasts
// longest. The widgets are held by QPointer, so the state neither owns them nor keeps the dialog
// alive through a cycle. An engaged `editing` means an existing client is being changed; an empty
// one means a new client.
struct OAuthDialogState {
  std::optional<Json> editing;  // the edited client's map
  QPointer<ControlledForm> form;
  QPointer<FormFailureLine> error;
  QPointer<QPushButton> submit;
  // Set from just before the request until it fails, and tested on entry, so a second submit
  // cannot start another request. It stays set after success, when the dialog is finished anyway.
  bool saving = false;
};

// Adds a heading and a row of three checkboxes, ticking those whose value is in `ticked`. When
// `boxes` is given, it receives the checkboxes in table order, so the caller can address them by
// position.
QWidget* oauthCheckboxRow(const QString& heading, const OAuthGrantChoice* choices, const TextList& ticked,
                          QVBoxLayout* fields, std::vector<CheckboxFormField*>* boxes = nullptr) {
  auto* title = new QLabel(heading);
  setTextStyle(title, "title");
  fields->addWidget(title);
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(16);
  for (int i = 0; i < 3; ++i) {
    auto* box = new CheckboxFormField(QString::fromLatin1(choices[i].fieldId), QString::fromLatin1(choices[i].value));
    box->setValue(oauthHas(ticked, choices[i].value));
    line->addWidget(box);
    if (boxes) boxes->push_back(box);
  }
  line->addStretch(1);
  fields->addWidget(row);
  return row;
}

// Builds the dialog's body and records the form and the error line in the state for
// submitOAuthClient. The state's `editing` must be filled in before this runs, since it supplies
// the initial values and decides between the edit and create variants. The builder lambda takes
// its own copy of the client map.
QWidget* oauthForm(const std::shared_ptr<OAuthDialogState>& state) {
  const Json client = state->editing.value_or(Json::object());
  const bool editing = state->editing.has_value();
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  auto* form = new ControlledForm([client, editing](QWidget*, FormController&, Form&) {
    auto* content = new QWidget;
    auto* fields = new QVBoxLayout(content);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(14);
    auto* name = new TextFormField(QStringLiteral("name"), QStringLiteral("Name"));
    const Json metadata = client.value("metadata", Json::object());
    // The default above covers only a missing key; metadata stored as null or another type still
    // comes through, and asking that for "name" would throw.
    if (metadata.is_object()) name->setValue(metadata.value("name", Json("")));
    // Judges the trimmed text, so a name of spaces is refused. This matches submitOAuthClient,
    // which trims the name before sending it.
    name->setValidator([](const Json& value) -> std::optional<QString> {
      if (!value.is_string() || QString::fromStdString(value.get<std::string>()).trimmed().isEmpty()) {
        return QStringLiteral("Name is required");
      }
      return std::nullopt;
    });
    fields->addWidget(name);
    auto* scope = new TextFormField(
        QStringLiteral("scope"), QStringLiteral("Scopes"),
        QStringLiteral("Space-separated Tandrel scopes. Allowed values: profile; project/{id} or project/*; room/{id} "
                       "or room/*; create_users; create_rooms; admin; developer; connect_room; delete_room; "
                       "update_room."));
    scope->setValue(oauthText(client, "scope").toStdString());
    fields->addWidget(scope);
    auto* redirects = new TextFormField(QStringLiteral("redirect_uris"), QStringLiteral("Redirect URIs"),
                                        editing ? QString() : QStringLiteral("One per line; required when using authorization_code."),
                                        true);
    redirects->textEdit()->setMinimumHeight(56);
    redirects->textEdit()->setMaximumHeight(120);
    if (editing) {
      QStringList lines;
      for (const auto& uri : oauthTextList(client, "redirect_uris")) lines << QString::fromStdString(uri);
      redirects->setValue(lines.join('\n').toStdString());
    } else {
      redirects->setPlaceholder(QStringLiteral("https://app.example.com/oauth/callback\nmyapp://oauth/callback"));
    }
    // Checks the lines one at a time and reports the first bad one. An empty field passes here,
    // because whether an address is needed depends on the ticked grant types; submitOAuthClient
    // checks that combination.
    redirects->setValidator([](const Json& value) -> std::optional<QString> {
      if (!value.is_string()) return std::nullopt;
      for (const QString& uri : splitMultiline(QString::fromStdString(value.get<std::string>()))) {
        if (auto message = redirectUriError(uri)) return message;
      }
      return std::nullopt;
    });
    fields->addWidget(redirects);
    // A new client starts with "authorization_code" and "refresh_token" ticked. An edited client
    // shows exactly what it has stored, even if that is nothing.
    oauthCheckboxRow(QStringLiteral("Grant Types"), kOAuthGrantTypes,
                     editing ? oauthTextList(client, "grant_types") : TextList{"authorization_code", "refresh_token"},
                     fields);
    std::vector<CheckboxFormField*> responses;
    oauthCheckboxRow(QStringLiteral("Response Types"), kOAuthResponseTypes,
                     editing ? oauthTextList(client, "response_types") : TextList{"code"}, fields, &responses);
    auto* warning = new QLabel(QStringLiteral(
        "With \"token\" or \"id_token\", tokens travel in redirect addresses, where browser history and logs can "
        "keep them. Prefer \"code\"."));
    warning->setObjectName(QStringLiteral("ImplicitFlowWarning"));
    warning->setWordWrap(true);
    warning->setProperty("role", "error");
    fields->addWidget(warning);
    // Shows the warning while "token" or "id_token" is ticked; "code" alone, the default for a new
    // client, keeps it hidden. The vector is copied into the lambda, since the local one ends with
    // this builder.
    const auto showWarning = [warning, responses] {
      warning->setVisible(responses[1]->checkBox()->isChecked() || responses[2]->checkBox()->isChecked());
    };
    for (auto* box : responses) QObject::connect(box->checkBox(), &QCheckBox::toggled, warning, showWarning);
    // Sets the first state by hand: the initial ticks were applied before the signals were
    // connected, and toggled fires only on a change. The label is already in the layout by now, so
    // making it visible cannot open it as a window of its own.
    showWarning();
    return content;
  });
  column->addWidget(form);
  state->form = form;
  auto* error = new FormFailureLine;
  column->addWidget(error);
  state->error = error;
  return body;
}

// Translates the form's checkbox results back into server values, in table order. With
// "gt_auth_code" true and "gt_refresh_token" false, the result is just "authorization_code". An
// absent or non-boolean entry counts as not ticked.
TextList oauthTicked(const Json& values, const OAuthGrantChoice* choices) {
  TextList out;
  for (int i = 0; i < 3; ++i) {
    const auto it = values.find(choices[i].fieldId);
    if (it != values.end() && it->is_boolean() && it->get<bool>()) out.push_back(choices[i].value);
  }
  return out;
}

// Collects the form's values, then creates or updates the client depending on the state. Returns
// early without a request when the form is gone, a save is running or validation fails. After the
// co_await the dialog and its widgets may have been destroyed, so they are tested again, while the
// shared state itself is kept alive by this coroutine's copy.
async::Task<void> submitOAuthClient(QPointer<Dialog> dialog, std::shared_ptr<OAuthDialogState> state, Tandrel client,
                                    QString projectId) {
  if (!state->form || state->saving) co_return;
  Form& fields = state->form->form();
  fields.save();
  if (!fields.validate()) co_return;
  const Json values = fields.value();
  const TextList grantTypes = oauthTicked(values, kOAuthGrantTypes);
  const TextList responseTypes = oauthTicked(values, kOAuthResponseTypes);
  TextList redirectUris;
  for (const QString& uri : splitMultiline(oauthText(values, "redirect_uris"))) redirectUris.push_back(uri.toStdString());
  const std::string scope = oauthText(values, "scope").trimmed().toStdString();
  Json metadata = Json::object();
  // Starts from the stored metadata because the update sends the whole object. Only "name" is
  // replaced: {"name": "A", "x": 1} renamed to "B" is sent as {"name": "B", "x": 1}. A new client,
  // or one whose metadata is not an object, starts from an empty object.
  if (state->editing) {
    const auto it = state->editing->find("metadata");
    if (it != state->editing->end() && it->is_object()) metadata = *it;
  }
  metadata["name"] = oauthText(values, "name").trimmed().toStdString();
  // Joins two fields, so it cannot live in a single field's validator. It must come before the
  // form is disabled, as this return does not enable it again.
  if (oauthHas(grantTypes, "authorization_code") && redirectUris.empty()) {
    state->error->showFailure(QStringLiteral("At least one Redirect URI is required for authorization_code."));
    co_return;
  }
  state->error->clear();
  state->saving = true;
  state->form->controller().setEnabled(false);
  state->submit->setEnabled(false);
  const std::string project = projectId.toStdString();
  try {
    if (state->editing) {
      const std::string clientId = oauthText(*state->editing, "client_id").toStdString();
      co_await client.updateOAuthClient(project, clientId, grantTypes, responseTypes, redirectUris, scope, metadata);
      if (dialog) dialog->finish(true);
    } else {
      const OAuthClient created =
          co_await client.createOAuthClient(project, grantTypes, responseTypes, redirectUris, scope, metadata);
      // Finishes with JSON text instead of true, because the caller needs the created client's
      // data for the secret dialog. ProjectOAuthClients::create recognises this result by its
      // string type.
      if (dialog) dialog->finish(QVariant::fromValue(QString::fromStdString(json::dump(oauthClientMap(created)))));
    }
    co_return;
  } catch (const std::exception&) {
    if (state->error) state->error->showFailure(failureText(std::current_exception()));
  }
  // Both branches of the try block end in co_return, so only a failure gets here. The form is
  // opened again with the user's input for another attempt.
  state->saving = false;
  if (state->form) state->form->controller().setEnabled(true);
  if (state->submit) state->submit->setEnabled(true);
}

async::Future<QVariant> openOAuthClientDialog(QWidget* context, Tandrel client, const QString& projectId,
                                              std::optional<Json> editing) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("OAuthClientDialog"));
  dialog->setExtent(720);
  if (editing) {
    dialog->setTitle(QStringLiteral("Edit OAuth Client"));
    // Reads the client id while `editing` still holds the map; it is moved into the state further
    // down.
    dialog->setDescription("Client ID: " + oauthText(*editing, "client_id"));
  } else {
    dialog->setTitle(QStringLiteral("New OAuth Client"));
    dialog->setDescription(QStringLiteral(
        "Create an OAuth2/OIDC client to enable Tandrel sign in for your apps. A client is used to identify a single "
        "app to Tandrel's OAuth servers."));
  }
  auto state = std::make_shared<OAuthDialogState>();
  // Has to precede oauthForm, which reads it to fill in the fields, and the button's label below,
  // which depends on it.
  state->editing = std::move(editing);
  dialog->setBody(oauthForm(state));
  state->submit = dialog->addAction(state->editing ? QStringLiteral("Save Changes") : QStringLiteral("Create"), "primary", {});
  // The handler's copy of the shared pointer keeps the state alive as long as the connection
  // exists. The dialog is the connection's context, so the handler goes away with it.
  QObject::connect(state->submit, &QPushButton::clicked, dialog, [dialog, state, client, projectId] {
    submitOAuthClient(dialog, state, client, projectId).ignore();
  });
  return dialog->open();
}

// Takes a function rather than a string, so the text is fetched at the moment of the click and
// follows a field whose content may differ from when the button was made.
QPushButton* oauthCopyButton(const QString& tooltip, std::function<QString()> text) {
  auto* button = new QPushButton(glyphIcon(icons::kCopy), QString());
  setButtonVariant(button, "ghost");
  button->setFixedSize(28, 28);
  button->setAccessibleName(tooltip);
  Tooltip::attach(button, tooltip);
  QObject::connect(button, &QPushButton::clicked, button, [text = std::move(text)] {
    QApplication::clipboard()->setText(text());
  });
  return button;
}

QWidget* oauthLabelRow(const QString& label, QPushButton* copy) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(6);
  line->addWidget(new QLabel(label));
  line->addWidget(copy);
  line->addStretch(1);
  return row;
}

}  // namespace

ProjectOAuthClients::ProjectOAuthClients(Tandrel client, QString projectId, QWidget* parent)
    : QWidget(parent), client_(std::move(client)), projectId_(std::move(projectId)) {
  setObjectName(QStringLiteral("ProjectOAuthClients"));
  new_ = new QPushButton(glyphIcon(icons::kPlus), QStringLiteral("New OAuth Client"), this);
  setButtonVariant(new_, "secondary");
  connect(new_, &QPushButton::clicked, this, [this] { create().ignore(); });
  Page::Spec spec;
  // Swaps the order as the client expects count before offset. Unlike the members tab, the filter
  // is passed on as it is, empty or not.
  spec.load = [client = client_, project = projectId_.toStdString()](long long offset, int count, const QString& filter) {
    return client.listOAuthClientsPage(project, count, offset, filter.toStdString());
  };
  // Converts each client to its JSON map once, when the page is read, so the cells and dialogs
  // work on one uniform form and have no need of the typed client.
  spec.rows = [](const OAuthClientsPage& page) {
    std::vector<Json> rows;
    for (const auto& client : page.clients) rows.push_back(oauthClientMap(client));
    return rows;
  };
  spec.total = [](const OAuthClientsPage& page) { return (long long)page.total; };
  spec.emptyText = QStringLiteral("No OAuth clients found");
  spec.filterPlaceholder = QStringLiteral("Filter OAuth clients");
  spec.actions = {new_};
  spec.columns = [this] { return columns(); };
  spec.onRowTap = [this](const Json& client) { edit(client); };
  page_ = new Page(std::move(spec));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page_);
}

std::vector<StudioListColumn<Json>> ProjectOAuthClients::columns() {
  return {oauthColumn(QStringLiteral("Name"), clientDisplayName, 220),
          oauthColumn(
              QStringLiteral("Redirect URIs"),
              [](const Json& client) {
                const Json uris = client.value("redirect_uris", Json::array());
                // Shows a dash for a missing, empty or non-array value, where a joined list would
                // leave the cell blank.
                return uris.is_array() && !uris.empty() ? fmtList(uris) : QStringLiteral("—");
              },
              std::nullopt),
          oauthColumn(
              QStringLiteral("Grant Types"),
              [](const Json& client) { return fmtList(client.value("grant_types", Json::array())); }, 220),
          oauthColumn(
              QStringLiteral("Response Types"),
              [](const Json& client) { return fmtList(client.value("response_types", Json::array())); }, 220),
          rowMenuColumn<Json>(
              [this](QWidget*, const Json& client) -> QWidget* {
                // The actions capture the row's map by value, so they still act on the client the
                // menu was opened for if the rows are replaced in the meantime.
                return adminRowMenu({MenuItem::action(QStringLiteral("Copy Client ID"), icons::kCopy,
                                                      [client] {
                                                        QApplication::clipboard()->setText(
                                                            fmtList(client.value("client_id", Json(""))));
                                                      }),
                                     MenuItem::action(QStringLiteral("Edit"), icons::kPencil, [this, client] { edit(client); }),
                                     removalMenuItem(QStringLiteral("Delete"), [this, client] { remove(client); })});
              },
              100)};
}

// Runs the two dialogs one after the other and then reloads. Each co_await can last as long as the
// user leaves a dialog open, and this widget may be destroyed meanwhile, so `self` is tested after
// both before any member is used.
async::Task<void> ProjectOAuthClients::create() {
  QPointer<ProjectOAuthClients> self(this);
  const QVariant created = co_await showAddOAuthClientDialog(this, projectId_, client_);
  if (!self) co_return;
  // Only a successful creation finishes with a string. Any other result skips the secret dialog
  // and goes on to the reload.
  if (created.typeId() == QMetaType::QString) {
    // The secret travels only from the add dialog into the secret dialog.
    const Json map = json::parse(created.toString().toStdString());
    co_await showOAuthClientSecretDialog(this, map);
    if (!self) co_return;
  }
  page_->reload();
}

void ProjectOAuthClients::edit(const Json& client) {
  showEditOAuthClientDialog(this, client_, projectId_, client).then(this, [this](const QVariant& saved) {
    // An edit finishes with true. An empty QVariant converts to false, so a dialog that ends
    // without a value causes no reload.
    if (saved.toBool()) page_->reload();
  });
}

// The id is taken out of the map first and copied into the request, which therefore does not
// depend on the row still existing. The page reloads only when the deletion is reported as done.
void ProjectOAuthClients::remove(const Json& client) {
  const QString id = oauthText(client, "client_id");
  confirmAndDelete(this,
                   {QStringLiteral("Delete OAuth Client"),
                    QStringLiteral("Delete client “") + id + QStringLiteral("”? This cannot be undone.")},
                   [client = client_, project = projectId_.toStdString(), id = id.toStdString()] {
                     return client.deleteOAuthClient(project, id);
                   })
      .then(this, [this](bool deleted) {
        if (deleted) page_->reload();
      });
}

// Takes the project id before the client, while showEditOAuthClientDialog takes the client first.
// Both end in the same dialog; the nullopt here is what makes it a creation.
async::Future<QVariant> showAddOAuthClientDialog(QWidget* context, const QString& projectId, Tandrel client) {
  return openOAuthClientDialog(context, std::move(client), projectId, std::nullopt);
}

async::Future<QVariant> showEditOAuthClientDialog(QWidget* context, Tandrel client, const QString& projectId,
                                                  Json oauthClient) {
  return openOAuthClientDialog(context, std::move(client), projectId, std::move(oauthClient));
}

// Shows the id, the secret and a ready-made snippet for a client just created. The secret field's
// echo mode is the one record of whether the secret is hidden; the toggle and the snippet both
// read it, so no separate flag can fall out of step.
async::Future<QVariant> showOAuthClientSecretDialog(QWidget* context, const Json& oauthClient) {
  const QString clientId = oauthText(oauthClient, "client_id");
  std::optional<QString> secret;
  // The key must be known to exist before it is indexed, because operator[] on a constant JSON
  // object does not handle a missing key. An absent or non-string secret leaves the optional
  // empty.
  if (oauthClient.contains("client_secret") && oauthClient["client_secret"].is_string()) {
    secret = oauthText(oauthClient, "client_secret");
  }
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("OAuthClientSecretDialog"));
  dialog->setTitle(QStringLiteral("OAuth Client Created"));
  dialog->setDescription(QStringLiteral("Copy the client secret now. You won't be able to see it again."));
  dialog->setExtent(680);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* idField = new QLineEdit(clientId);
  idField->setObjectName(QStringLiteral("OAuthClientIdValue"));
  idField->setReadOnly(true);
  column->addWidget(oauthLabelRow(QStringLiteral("Client ID"),
                                  oauthCopyButton(QStringLiteral("Copy Client ID"), [clientId] { return clientId; })));
  column->addWidget(idField);
  column->addSpacing(10);
  auto* secretField = new QLineEdit(secret.value_or(QString()));
  secretField->setObjectName(QStringLiteral("OAuthClientSecretValue"));
  secretField->setReadOnly(true);
  // Only the display is masked: text() still returns the real secret, which the copy button, the
  // snippet and the "Copy" action rely on.
  secretField->setEchoMode(QLineEdit::Password);
  column->addWidget(oauthLabelRow(QStringLiteral("Client Secret"),
                                  oauthCopyButton(QStringLiteral("Copy Client Secret"),
                                                  [secretField] { return secretField->text(); })));
  column->addWidget(secretField);
  column->addSpacing(10);
  auto* snippet = new QPlainTextEdit;
  snippet->setObjectName(QStringLiteral("OAuthClientSnippet"));
  snippet->setReadOnly(true);
  snippet->setFrameShape(QFrame::NoFrame);
  // A long secret breaks anywhere rather than running out of the card.
  snippet->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  snippet->setStyleSheet(QStringLiteral(
      "QPlainTextEdit { background: #000000; color: #d4d4d4; border-radius: 8px; padding: 8px; font-family: monospace; }"));
  // Leaves room for five lines plus 28 pixels; with a line spacing of 16 that is 5 * 16 + 28 =
  // 108. The height is fixed, so it does not jump when the secret is shown or hidden.
  snippet->setFixedHeight(snippet->fontMetrics().lineSpacing() * 5 + 28);
  column->addWidget(snippet);
  // Fills the snippet from the current echo mode. A hidden secret becomes as many bullets as it
  // has characters, so "abcd" shows as four, and an empty one is passed as absent. The last
  // character of the generated text is cut off for display only; the "Copy" action puts the full
  // text on the clipboard.
  const auto showSnippet = [snippet, clientId, secretField] {
    const bool hidden = secretField->echoMode() == QLineEdit::Password;
    const QString text = secretField->text();
    std::optional<QString> shown;
    if (!text.isEmpty()) shown = hidden ? QString(text.size(), QChar(0x2022)) : text;
    snippet->setPlainText(clientSecretSnippet(clientId, shown).chopped(1));
  };
  showSnippet();
  dialog->setBody(body);
  auto* toggle = dialog->addAction(QStringLiteral("Show Secret"), "secondary", {});
  // Reads the mode before flipping it, so `hidden` describes the state up to the click. The
  // snippet is refreshed last because it looks at the new mode.
  QObject::connect(toggle, &QPushButton::clicked, dialog, [secretField, toggle, showSnippet] {
    const bool hidden = secretField->echoMode() == QLineEdit::Password;
    secretField->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
    toggle->setText(hidden ? QStringLiteral("Hide Secret") : QStringLiteral("Show Secret"));
    showSnippet();
  });
  // Copies the whole snippet with the real secret even while the display is masked, then closes
  // the dialog. Without a secret in the client map the snippet is made without one.
  dialog->addAction(QStringLiteral("Copy"), "primary", [dialog, clientId, secretField, secret] {
    QApplication::clipboard()->setText(
        clientSecretSnippet(clientId, secret ? std::optional(secretField->text()) : std::nullopt));
    dialog->finish(true);
  });
  return dialog->open();
}

}  // namespace tandrel::studio
