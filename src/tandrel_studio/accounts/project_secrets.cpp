/*
 * Lists a project's secrets and opens, saves and removes them one at a time. viewSecret fetches
 * one secret, decodes it and hands it to showSecret as a JSON map; openNew hands over a map that
 * holds only a type. showSecret builds the dialog around an editor, and its button starts
 * saveSecret, which updates when the map carried an id and creates otherwise. The dialog's result
 * comes back as a QVariant, and true makes the page reload. Reads and removals use client_, while
 * saves go through saver_.
 */
#include "tandrel_studio/accounts/project_secrets.h"

#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "tandrel_studio/accounts/admin_row_menu.h"
#include "tandrel_studio/accounts/administration_texts.h"
#include "tandrel_studio/accounts/delete_confirmation.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/own_client.h"
#include "tandrel_studio/accounts/secret_content.h"
#include "tandrel_studio/accounts/secret_editor.h"
#include "tandrel_studio/shell/elided_label.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// The member pointer lets one builder serve both the type and the name. Without a width the
// column's own rule is left as it was constructed.
StudioListColumn<ManagedSecretInfo> secretTextColumn(const QString& header, std::string ManagedSecretInfo::*member,
                                                     std::optional<double> width = std::nullopt) {
  StudioListColumn<ManagedSecretInfo> column;
  column.header = header;
  column.cellBuilder = [member](QWidget*, const ManagedSecretInfo& secret) {
    return new ElidedLabel(QString::fromStdString(secret.*member));
  };
  if (width) {
    column.width = [pixels = *width](const StudioListConstraints&) -> std::optional<StudioListExtent> {
      return StudioListExtent::fixed(pixels);
    };
  }
  return column;
}

// Runs one save for an open dialog. The widgets arrive as QPointers because the dialog can close
// while the request is pending, so each one is tested again after the co_await. The other
// arguments are taken by value and live in the coroutine until it ends.
async::Task<void> saveSecret(QPointer<Dialog> dialog, QPointer<SecretEditor> editor, QPointer<QPushButton> button,
                             QPointer<FormFailureAlert> alert, Tandrel saver, QString projectId,
                             std::optional<std::string> secretId) {
  // An editor without a current value has nothing to send; the coroutine ends before the dialog is
  // changed in any way.
  std::optional<Json> value = editor->currentValue();
  if (!value) co_return;
  // Named before the co_await: g++ 12 mishandles temporaries inside it.
  const std::string name = (*value)["name"].get<std::string>();
  const std::string type = (*value)["type"].get<std::string>();
  const Json data = (*value)["data"];
  // Name, type and data have been copied out, so this copy of the secret is dropped before the
  // wait for the server.
  value.reset();
  const std::string project = projectId.toStdString();
  // Locked for the length of the request, so that the content on screen stays the one being sent
  // and a second press cannot start another save.
  editor->setEnabled(false);
  button->setEnabled(false);
  button->setIcon(glyphIcon(icons::kLoaderCircle));
  alert->clear();
  try {
    if (secretId) {
      co_await saver.updateSecret(project, *secretId, name, type, data);
    } else {
      co_await saver.createSecret(project, name, type, data);
    }
    // The callers test this result with toBool() to decide on a reload. Returning here skips the
    // unlocking below, which is meant for a failed save.
    if (dialog) dialog->finish(true);
    co_return;
  } catch (const std::exception&) {
    if (alert) alert->showFailure("Unable to save secret: " + QString::fromStdString(friendlyApiError(std::current_exception())));
  }
  // Reached only after a failure: the editor still holds what was typed, so the user can correct
  // it and press again.
  if (editor) editor->setEnabled(true);
  if (button) {
    button->setEnabled(true);
    button->setIcon(QIcon());
    button->setFocus();  // back into the dialog, so Escape closes it
  }
}

}  // namespace

// saver_ is made from the member client_, since the parameter has already been moved from. This
// relies on client_ being declared before saver_ in the class.
ProjectSecrets::ProjectSecrets(Tandrel client, QString projectId, QWidget* parent)
    : QWidget(parent), client_(std::move(client)), saver_(ownAccountClient(client_)), projectId_(std::move(projectId)) {
  setObjectName(QStringLiteral("ProjectSecrets"));
  newKeys_ = new QPushButton(glyphIcon(icons::kPlus), QStringLiteral("New Secret Keys"), this);
  newPullSecret_ = new QPushButton(glyphIcon(icons::kPlus), QStringLiteral("New Image Pull Secret"), this);
  for (auto* button : {newKeys_, newPullSecret_}) setButtonVariant(button, "secondary");
  connect(newKeys_, &QPushButton::clicked, this, [this] { openNew("keys"); });
  connect(newPullSecret_, &QPushButton::clicked, this, [this] { openNew("docker"); });
  Page::Spec spec;
  // The list passes the offset first and the count second, while the client takes the count first.
  // Swapping them would compile and fetch the wrong rows.
  spec.load = [client = client_, project = projectId_.toStdString()](long long offset, int count, const QString&) {
    return client.listProjectSecretsPage(project, count, offset);
  };
  spec.rows = [](const TandrelSecretsPage& page) { return page.secrets; };
  spec.total = [](const TandrelSecretsPage& page) { return (long long)page.total; };
  spec.emptyText = QStringLiteral("No secrets found");
  spec.actions = {newKeys_, newPullSecret_};
  spec.columns = [this] { return columns(); };
  spec.onRowTap = [this](const ManagedSecretInfo& secret) { viewSecret(secret); };
  page_ = new Page(std::move(spec));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page_);
}

// Type and the row menu take 250 each and Name sets no width. The menu's actions hold copies of
// the secret because they run after the cell builder, and the reference it was given, are done.
std::vector<StudioListColumn<ManagedSecretInfo>> ProjectSecrets::columns() {
  return {secretTextColumn(QStringLiteral("Type"), &ManagedSecretInfo::type, 250),
          secretTextColumn(QStringLiteral("Name"), &ManagedSecretInfo::name),
          rowMenuColumn<ManagedSecretInfo>(
              [this](QWidget*, const ManagedSecretInfo& secret) -> QWidget* {
                return adminRowMenu(
                    {MenuItem::action(QStringLiteral("View Secret"), icons::kEye, [this, secret] { viewSecret(secret); }),
                     removalMenuItem(QStringLiteral("Remove Secret"), [this, secret] { removeSecret(secret); })});
              },
              250)};
}

void ProjectSecrets::openNew(const char* type) {
  SecretDialogTexts texts;
  // Compares the characters; == on two const char pointers would compare addresses.
  if (QByteArrayView(type) == "docker") {
    texts.title = QStringLiteral("Image Pull Secret");
    texts.description = QStringLiteral(
        "Image pull secrets are used to authenticate with a private image registry for fetching service images");
  }
  showSecret(this, saver_, projectId_, Json{{"type", type}}, texts).then(this, [this](const QVariant& saved) {
    if (saved.toBool()) page_->reload();
  });
}

void ProjectSecrets::viewSecret(const ManagedSecretInfo& secret) {
  client_.getProjectSecret(projectId_.toStdString(), secret.id)
      .then(
          this,
          [this](const ManagedSecret& stored) {
            // Declared outside the try so that it can be moved into the map below. Content that
            // cannot be decoded ends in a toast and no dialog, so it is never offered for editing
            // as if it were empty.
            Json data;
            try {
              data = decodeSecretContent(stored.dataBase64);
            } catch (const std::exception&) {
              showFailureToast(this, "Unable to read secret: " + failureText(std::current_exception()), QString());
              return;
            }
            // The "id" entry is what turns the dialog into an update of this secret.
            Json map = {{"id", stored.id}, {"name", stored.name}, {"type", stored.type}, {"data", std::move(data)}};
            showSecret(this, saver_, projectId_, std::move(map)).then(this, [this](const QVariant& saved) {
              if (saved.toBool()) page_->reload();
            });
          },
          [this](const std::exception_ptr& failure) {
            showFailureToast(this, QStringLiteral("Unable to read secret: ") + QString::fromStdString(friendlyApiError(failure)),
                             QString());
          });
}

void ProjectSecrets::removeSecret(const ManagedSecretInfo& secret) {
  askThenRemove(
      this, {QStringLiteral("Remove Secret"), removalQuestion(QString::fromStdString(secret.name))},
      [client = client_, project = projectId_.toStdString(), id = secret.id] { return client.deleteSecret(project, id); },
      QStringLiteral("Unable to remove secret"), [this] { page_->reload(); });
}

async::Future<QVariant> showSecret(QWidget* context, Tandrel saver, const QString& projectId, Json secret,
                                   const SecretDialogTexts& texts) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("SecretDialog"));
  dialog->setTitle(texts.title);
  dialog->setDescription(texts.description);
  dialog->setExtent(700);
  // Read before `secret` is moved into the editor below. An "id" that is missing or not a string
  // leaves this empty, and the dialog then creates a new secret.
  std::optional<std::string> secretId;
  if (secret.contains("id") && secret["id"].is_string()) secretId = secret["id"].get<std::string>();
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, secretId ? 12 : 0, 0, 0);
  column->setSpacing(12);
  auto* alert = new FormFailureAlert;
  column->addWidget(alert);
  // Added without a handler: the handler needs the editor, and the editor's change callback needs
  // this button, so the click is connected once both exist.
  QPointer<QPushButton> button =
      dialog->addAction(secretId ? QStringLiteral("Update Secret") : QStringLiteral("Create Secret"), "primary", {});
  button->setEnabled(false);
  auto* editor = new SecretEditor(std::move(secret), [button](const SecretEditor::ValueReader&) {
    if (button) button->setEnabled(true);
  });
  column->addWidget(editor);
  dialog->setBody(body);
  // The dialog is the connection's context, so the raw pointers held here are not used by a click
  // after it is destroyed. The call to saveSecret turns them into QPointers for the time of the
  // request.
  QObject::connect(button, &QPushButton::clicked, dialog,
                   [dialog, editor, button = button.data(), alert, saver, projectId, secretId] {
                     saveSecret(dialog, editor, button, alert, saver, projectId, secretId).ignore();
                   });
  return dialog->open();
}

}  // namespace tandrel::studio
