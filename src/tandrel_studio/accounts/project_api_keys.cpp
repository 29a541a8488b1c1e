/*
 * Lists a project's API keys and runs the dialogs that add and remove them. The list page pulls
 * its rows through callbacks holding their own copies of the client and project id. Adding runs
 * through two nested dialogs: the form's OK starts createApiKey, which sends the request, opens
 * the key display over the form, and finishes the form once the display has closed. The list is
 * then loaded again, so it catches up with the server without being edited locally. The secret
 * value travels from the reply into the display's text field and is not handed back to the list.
 */
#include "tandrel_studio/accounts/project_api_keys.h"

#include "components/forms/controlled_form.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/time_ago.h"
#include "tandrel_studio/accounts/admin_row_menu.h"
#include "tandrel_studio/accounts/administration_texts.h"
#include "tandrel_studio/accounts/delete_confirmation.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/shell/elided_label.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// A missing field and one that is not a string both read as empty, so cells and menus need no
// checks of their own.
QString apiKeyText(const Json& key, const char* name) {
  const auto it = key.find(name);
  return it != key.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// "Created": empty when the time is missing or unreadable.
QString apiKeyCreated(const Json& key) {
  const QString text = apiKeyText(key, "created_at");
  const auto time = Timestamp::parseIso8601Utc(text.toStdString());
  return time ? timeAgo(*time) : QString();
}

// Without a `width` the column's own width rule stays unset. The text function is moved into the
// cell builder, which keeps it for as long as the column exists.
StudioListColumn<Json> apiKeyTextColumn(const QString& header, std::function<QString(const Json&)> text,
                                        std::optional<double> width = std::nullopt) {
  StudioListColumn<Json> column;
  column.header = header;
  column.cellBuilder = [text = std::move(text)](QWidget*, const Json& key) { return new ElidedLabel(text(key)); };
  if (width) {
    column.width = [pixels = *width](const StudioListConstraints&) -> std::optional<StudioListExtent> {
      return StudioListExtent::fixed(pixels);
    };
  }
  return column;
}

// Runs from the OK click to the closed dialog. The widgets come as QPointers because the user may
// close the dialog while a request is under way; after a co_await each one is tested before use.
// Client and project id are taken by value, so they live in the coroutine and not in the click
// handler.
async::Task<void> createApiKey(QPointer<Dialog> dialog, QPointer<ControlledForm> form, QPointer<QPushButton> ok,
                               QPointer<FormFailureAlert> alert, Tandrel client, QString projectId) {
  Form& fields = form->form();
  fields.save();
  if (!fields.validate()) co_return;
  const Json value = fields.value();
  const Json nameValue = valueAtPath(value, QStringLiteral("name"), QStringLiteral("."));
  const Json descriptionValue = valueAtPath(value, QStringLiteral("description"), QStringLiteral("."));
  // Named before the co_await: g++ 12 mishandles temporaries inside it.
  const std::string name = nameValue.is_string() ? nameValue.get<std::string>() : std::string();
  const std::string description = descriptionValue.is_string() ? descriptionValue.get<std::string>() : std::string();
  const std::string project = projectId.toStdString();
  // Fields and OK stay disabled during the request, so the typed values cannot change under it and
  // a second click cannot create a second key.
  form->controller().setEnabled(false);
  ok->setEnabled(false);
  ok->setIcon(glyphIcon(icons::kLoaderCircle));
  try {
    ApiKeyInfo key = co_await client.createApiKey(project, name, description);
    if (!dialog) co_return;
    // Waiting here keeps the form open beneath the key display. Finishing the form only afterwards
    // also delays the list's reload until the display has closed.
    co_await showApiKey(dialog, std::move(key));
    if (dialog) dialog->finish(true);
    co_return;
  } catch (const std::exception&) {
    // std::current_exception is null outside a handler, so the text has to be made here. Only this
    // failure path goes on to the lines below; they unlock the form with its typed values for
    // another try.
    if (alert) alert->showFailure(failureText(std::current_exception()));
  }
  if (form) form->controller().setEnabled(true);
  if (ok) {
    ok->setEnabled(true);
    ok->setIcon(QIcon());
    ok->setFocus();  // back into the dialog, so Escape closes it
  }
}

}  // namespace

ProjectApiKeys::ProjectApiKeys(Tandrel client, QString projectId, QWidget* parent)
    : QWidget(parent), client_(std::move(client)), projectId_(std::move(projectId)) {
  setObjectName(QStringLiteral("ProjectApiKeys"));
  newKey_ = new QPushButton(glyphIcon(icons::kPlus), QStringLiteral("New API Key"), this);
  setButtonVariant(newKey_, "secondary");
  connect(newKey_, &QPushButton::clicked, this, [this] { openNewKey(); });
  Page::Spec spec;
  // The page passes offset before count, while listApiKeysPage takes count before offset; keep the
  // swap. The third argument is not used here.
  spec.load = [client = client_, project = projectId_.toStdString()](long long offset, int count, const QString&) {
    return client.listApiKeysPage(project, count, offset);
  };
  spec.rows = [](const TandrelApiKeysPage& page) { return page.keys; };
  spec.total = [](const TandrelApiKeysPage& page) { return (long long)page.total; };
  spec.emptyText = QStringLiteral("No API keys found");
  spec.actions = {newKey_};
  spec.columns = [this] { return columns(); };
  // Made without a parent; adding it to the layout below gives it to this widget, which then owns
  // it.
  page_ = new Page(std::move(spec));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page_);
}

std::vector<StudioListColumn<Json>> ProjectApiKeys::columns() {
  return {apiKeyTextColumn(QStringLiteral("Name"), [](const Json& key) { return apiKeyText(key, "name"); }),
          apiKeyTextColumn(QStringLiteral("Description"),
                           [](const Json& key) { return apiKeyText(key, "description"); }),
          apiKeyTextColumn(QStringLiteral("Created"), apiKeyCreated, 150),
          rowMenuColumn<Json>(
              [this](QWidget*, const Json& key) -> QWidget* {
                // The key is copied into the action, which runs on a later click, when the
                // builder's reference may no longer be valid.
                return adminRowMenu({removalMenuItem(QStringLiteral("Remove Key"), [this, key] { removeKey(key); })});
              },
              150)};
}

void ProjectApiKeys::openNewKey() {
  // The dialog's result is ignored: the list is loaded again whatever value it finishes with.
  // Passing `this` ties the continuation to the widget whose page_ it uses.
  showAddProjectApiKeyDialog(this, client_, projectId_).then(this, [this](const QVariant&) { page_->reload(); });
}

void ProjectApiKeys::removeKey(const Json& key) {
  const QString id = apiKeyText(key, "id");
  const QString name = apiKeyText(key, "name");
  // A key without a name is asked about as "this key". The removal itself goes by id and works on
  // copies, so it does not depend on the row or on this widget's members.
  askThenRemove(
      this, {QStringLiteral("Remove API Key"), removalQuestion(name.isEmpty() ? QStringLiteral("this key") : name)},
      [client = client_, project = projectId_.toStdString(), id = id.toStdString()] {
        return client.deleteApiKey(project, id);
      },
      QStringLiteral("Unable to remove key"), [this] { page_->reload(); });
}

async::Future<QVariant> showAddProjectApiKeyDialog(QWidget* context, Tandrel client, const QString& projectId) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("AddProjectApiKeyDialog"));
  dialog->setTitle(QStringLiteral("New API Key"));
  auto* form = new ControlledForm([](QWidget*, FormController&, Form&) {
    auto* content = new QWidget;
    auto* fields = new QVBoxLayout(content);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(12);
    auto* name = new TextFormField(QStringLiteral("name"), QStringLiteral("Name"));
    name->setValidator([](const Json& value) -> std::optional<QString> {
      // The type is tested first because get<std::string>() throws on a value that is not a
      // string.
      if (!value.is_string() || value.get<std::string>().empty()) return QStringLiteral("Name is required");
      return std::nullopt;
    });
    fields->addWidget(name);
    fields->addWidget(new TextFormField(QStringLiteral("description"), QStringLiteral("Description")));
    return content;
  });
  const auto parts = alertOverForm(form);
  FormFailureAlert* alert = parts.alert;
  dialog->setBody(parts.body);
  auto* ok = dialog->addAction(QStringLiteral("OK"), "primary", {});
  // The raw pointers captured here become QPointers when createApiKey is called. With the dialog
  // as context object, the connection ends when the dialog is destroyed.
  QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, form, ok, alert, client, projectId] {
    if (!ok->isEnabled()) return;
    createApiKey(dialog, form, ok, alert, client, projectId).ignore();
  });
  return dialog->open();
}

async::Future<QVariant> showApiKey(QWidget* context, ApiKeyInfo key) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("ApiKeyDisplay"));
  dialog->setTitle(QStringLiteral("API Key"));
  dialog->setDescription(
      QStringLiteral("Don't share your API key with who should not have full developer access to your project."));
  dialog->setExtent(700);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* label = new QLabel(QStringLiteral("API Key"));
  column->addWidget(label);
  auto* field = new QLineEdit(QString::fromStdString(key.value));
  // The field holds its own copy by now, so the parameter's text is dropped instead of staying in
  // the record.
  key.value.clear();
  field->setObjectName(QStringLiteral("ApiKeyValue"));
  field->setReadOnly(true);
  // Masking changes only what is drawn: text() still returns the real key, so "Copy" works without
  // showing it first.
  field->setEchoMode(QLineEdit::Password);
  label->setBuddy(field);
  column->addWidget(field);
  dialog->setBody(body);
  auto* toggle = dialog->addAction(QStringLiteral("Show Key"), "secondary", {});
  QObject::connect(toggle, &QPushButton::clicked, dialog, [field, toggle] {
    // The echo mode is itself the state, so button and field cannot drift apart. On the first
    // click `hidden` is true: the key becomes readable and the button says "Hide Key".
    const bool hidden = field->echoMode() == QLineEdit::Password;
    field->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
    toggle->setText(hidden ? QStringLiteral("Hide Key") : QStringLiteral("Show Key"));
  });
  dialog->addAction(QStringLiteral("Copy"), "primary", [dialog, field] {
    // Read before finish, which ends the dialog that holds the field.
    QApplication::clipboard()->setText(field->text());
    dialog->finish(true);
  });
  return dialog->open();
}

}  // namespace tandrel::studio
