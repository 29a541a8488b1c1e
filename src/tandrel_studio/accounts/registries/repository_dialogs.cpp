/*
 * Builds the create, edit and delete dialogs for repositories and sends their requests. Creating
 * and editing differ only in texts, prefilled values and the save function, which they put into a
 * shared RepositoryFormState; openRepositoryDialog() builds the form around it and
 * saveRepositoryForm() runs on the submit button. A successful save finishes the dialog with true,
 * while a failed one leaves it open with its input. Deleting has no form and goes through the
 * common confirmation helper.
 */
#include "tandrel_studio/accounts/registries/repository_dialogs.h"

#include "components/forms/controlled_form.h"
#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "session/tandrel_config.h"
#include "tandrel_studio/accounts/delete_confirmation.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/registries/repository_rules.h"
#include "tandrel_studio/accounts/resource_forms.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace tandrel::studio {
namespace {

// What the save operation gets: the trimmed name and description, the
// parsed annotations.
using RepositorySave =
    std::function<async::Future<void>(const std::string& name, const std::string& description, const TextMap& annotations)>;

// Shared by the form's builder and the submit handler, which keep it alive. An empty repository
// means creating. The widgets are held by QPointer because they belong to the dialog and can
// vanish during a save; test them before use.
struct RepositoryFormState {
  std::optional<ProjectRepository> repository;
  RepositorySave save;
  QPointer<ControlledForm> form;
  QPointer<FormFailureAlert> alert;
  QPointer<QPushButton> submit;
};

QString repositoryRegistryHost() {
  const auto config = appConfig();
  return QString::fromStdString(config ? config->displayRegistryHost() : std::string("Unavailable"));
}

// Builds the fields inside a ControlledForm with an alert above it, and records both in the state
// for the save. The builder captures the shared state, so the repository it reads stays alive with
// the form.
QWidget* repositoryFormFields(const std::shared_ptr<RepositoryFormState>& state) {
  auto* form = new ControlledForm([state](QWidget*, FormController&, Form&) {
    const std::optional<ProjectRepository>& repository = state->repository;
    auto* content = new QWidget;
    auto* fields = new QVBoxLayout(content);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(12);
    auto* caption = new QLabel(QStringLiteral("Registry host"));
    caption->setProperty("role", "caption");
    fields->addWidget(caption);
    auto* host = new QLabel(repositoryRegistryHost());
    host->setObjectName(QStringLiteral("RegistryHost"));
    host->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fields->addWidget(host);
    const bool editing = repository.has_value();
    auto* name = new TextFormField(QStringLiteral("name"), QStringLiteral("Repository Name"),
                                   editing ? QStringLiteral("Repository path is fixed after creation.")
                                           : QStringLiteral("OCI repository path inside this project, for example "
                                                            "team/app or archives/site."));
    if (editing) {
      name->setValue(repository->name);
      // Read-only rather than left out: the name still takes part in validation and is sent with
      // the update.
      name->lineEdit()->setReadOnly(true);
    }
    name->setValidator([](const Json& value) {
      // A value that is not a string is validated as an empty name.
      return validateRepositoryName(value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString());
    });
    fields->addWidget(name);
    auto* description = new TextFormField(QStringLiteral("description"), QStringLiteral("Description"));
    if (editing) description->setValue(repository->description);
    fields->addWidget(description);
    fields->addWidget(annotationsFormField(editing ? repository->annotations : TextMap{}));
    return content;
  });
  state->form = form;
  auto [body, alert] = alertOverForm(form);
  state->alert = alert;
  return body;
}

// Checks, reads and sends the form. Invalid input returns before any request, leaving the dialog
// as it is.
async::Task<void> saveRepositoryForm(QPointer<Dialog> dialog, std::shared_ptr<RepositoryFormState> state) {
  // Ignores a click when the form is gone or an earlier save still holds the button, so one dialog
  // does not send two saves at once.
  if (!state->form || SubmitLock::holds(state->submit)) co_return;
  Form& fields = state->form->form();
  fields.save();
  if (!fields.validate()) co_return;
  const Json values = fields.value();
  // Goes through QString for its trimming: "  team/app " is sent as "team/app". Inner spaces are
  // untouched.
  const std::string name = QString::fromStdString(formText(values, "name")).trimmed().toStdString();
  const std::string description = QString::fromStdString(formText(values, "description")).trimmed().toStdString();
  const TextMap annotations = annotationsFromForm(values);
  // A local of the coroutine, so it lives across the wait below and ends on success and failure
  // alike. After a refused save the form can be used again.
  SubmitLock lock(state->form, state->submit);
  try {
    // The save function takes references; they stay valid during the wait because the strings and
    // annotations live in this coroutine.
    co_await state->save(name, description, annotations);
    if (dialog) dialog->finish(true);
    co_return;
  } catch (const std::exception&) {
    const auto failure = std::current_exception();
    qDebug("%s", qPrintable("Save repository error: " + failureText(failure)));
    // If the dialog was closed meanwhile, the failure goes to the log alone.
    if (dialog && state->alert) state->alert->showFailure("Unable to save repository: " + failureText(failure));
  }
}

// Sets up the dialog common to creating and editing. The caller must have filled in save, and for
// editing the repository, before calling, since the form is built from the state.
async::Future<bool> openRepositoryDialog(QWidget* context, const QString& name, const QString& title,
                                         const QString& description, const QString& submitText,
                                         std::shared_ptr<RepositoryFormState> state) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(name);
  dialog->setTitle(title);
  dialog->setDescription(description);
  dialog->setExtent(560);
  dialog->setBody(repositoryFormFields(state));
  state->submit = dialog->addAction(submitText, "primary", {});
  // The dialog is also the connection's context object, so the handler is disconnected when the
  // dialog is destroyed and its captured pointer is not used afterwards.
  QObject::connect(state->submit, &QPushButton::clicked, dialog,
                   [dialog, state] { saveRepositoryForm(dialog, state).ignore(); });
  // An invalid QVariant converts to false, so closing without a value counts as not saved.
  return dialog->open().then([](const QVariant& result) { return result.toBool(); });
}

}  // namespace

async::Future<bool> showNewRepositoryDialog(QWidget* context, Tandrel client, QString projectId) {
  auto state = std::make_shared<RepositoryFormState>();
  state->save = [client = std::move(client), project = projectId.toStdString()](
                    const std::string& name, const std::string& description, const TextMap& annotations) {
    // The created repository is discarded, as the form needs only success or failure; the page has
    // to load its list again to see it.
    return client.createRepository(project, name, description, annotations).then([](const ProjectRepository&) {});
  };
  return openRepositoryDialog(context, QStringLiteral("NewRepositoryDialog"), QStringLiteral("New Repository"),
                              QStringLiteral("Create a repository in this project registry."),
                              QStringLiteral("Create"), std::move(state));
}

async::Future<bool> showEditRepositoryDialog(QWidget* context, Tandrel client, QString projectId,
                                             ProjectRepository repository) {
  auto state = std::make_shared<RepositoryFormState>();
  // The text and the id captured below are taken before the repository is moved into the state;
  // moving it earlier would leave them empty or unspecified.
  const QString description = "Update " + QString::fromStdString(repository.name) + ".";
  state->save = [client = std::move(client), project = projectId.toStdString(), id = repository.id](
                    const std::string& name, const std::string& text, const TextMap& annotations) {
    return client.updateRepository(project, id, name, text, annotations).then([](const ProjectRepository&) {});
  };
  state->repository = std::move(repository);
  return openRepositoryDialog(context, QStringLiteral("EditRepositoryDialog"), QStringLiteral("Update Repository"),
                              description, QStringLiteral("Save"), std::move(state));
}

// The question shows the reference built from the project key and name, while the request
// identifies the repository by project id and repository id.
async::Future<bool> confirmDeleteRepository(QWidget* context, Tandrel client, QString projectId, QString projectKey,
                                            ProjectRepository repository) {
  const QString reference = QString::fromStdString(repositoryRef(projectKey.toStdString(), repository.name));
  return confirmAndDeleteInPlace(
      context, {QStringLiteral("Delete Repository"), removalQuestion(reference)},
      [client = std::move(client), project = projectId.toStdString(), id = repository.id] {
        return client.deleteRepository(project, id);
      },
      {QStringLiteral("Unable to delete repository: "), QStringLiteral("Delete repository error: ")});
}

}  // namespace tandrel::studio
