/*
 * Shows the services of a project, or of one room in it, and on editable pages lets them be added,
 * changed and removed and the room server version be set. There readProject fetches the project's
 * settings and image pull secrets once, and showService waits for that read to end, in success or
 * failure, before it builds a sheet. The sheet's editor and save button share a ServiceSheetState,
 * and saveService sends the specification the editor last reported. updateRoomVersion builds on
 * the settings that readProject kept, and showVersion brings the version controls in line with
 * them.
 */
#include "tandrel_studio/accounts/project_services.h"

#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/searchable_select.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/toast.h"
#include "core/errors.h"
#include "tandrel/account/tandrel_exception.h"
#include "tandrel_studio/accounts/admin_row_menu.h"
#include "tandrel_studio/accounts/delete_confirmation.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/new_service/new_service_dialog.h"
#include "tandrel_studio/accounts/own_client.h"
#include "tandrel_studio/accounts/services/service_spec_editor.h"
#include "tandrel_studio/shell/elided_label.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {

// Only a label: the option's value is a null QString, which the change handler reads as no version
// chosen.
const QString kServicesLatest = QStringLiteral("latest");

StudioListColumn<ServiceSpec> servicesTextColumn(const QString& header, std::function<QString(const ServiceSpec&)> text,
                                                 StudioListWidthRule width) {
  StudioListColumn<ServiceSpec> column;
  column.header = header;
  column.cellBuilder = [text = std::move(text)](QWidget*, const ServiceSpec& spec) { return new ElidedLabel(text(spec)); };
  column.width = std::move(width);
  return column;
}

}  // namespace

// `valid` starts out true, so it is the test of `reported` that keeps the button off in an
// untouched sheet. The button is a QPointer, so a call made before it is added or after it is
// destroyed does nothing.
void ServiceSheetState::refresh() {
  if (save) save->setEnabled(!saving && valid && reported.has_value());
}

// A container with an empty image falls through to the external address, and a specification with
// neither gives the fixed word.
QString serviceImageText(const ServiceSpec& spec) {
  if (spec.container && !spec.container->image.empty()) return QString::fromStdString(spec.container->image);
  if (spec.external && spec.external->url) return QString::fromStdString(*spec.external->url);
  return QStringLiteral("external");
}

// Rethrows the failure to sort it by type, so the pointer must not be null. A message of blanks
// only trims to nothing and falls through to failureText. The catch-all keeps other exception
// types from leaving this function, which saveService calls while handling a failure.
QString serviceSaveErrorText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const TandrelException& error) {
    const QString message = QString::fromStdString(error.message()).trimmed();
    if (!message.isEmpty()) return message;
  } catch (...) {
  }
  return failureText(failure);
}

// Sorts pointers into `secrets`, which stays unchanged meanwhile, and copies only at the end.
// Equal names keep their listing order. Docker secrets "b" and "B" with a "keys" secret "a" give
// "B", "b": "a" is left out, and U+0042 sorts before U+0062.
std::vector<Json> serviceImagePullSecrets(const std::vector<ManagedSecretInfo>& secrets) {
  std::vector<const ManagedSecretInfo*> docker;
  for (const auto& secret : secrets) {
    if (secret.type == "docker") docker.push_back(&secret);
  }
  // By UTF-16 code unit, as the names are compared everywhere else they show.
  std::stable_sort(docker.begin(), docker.end(), [](const ManagedSecretInfo* a, const ManagedSecretInfo* b) {
    return QString::fromStdString(a->name) < QString::fromStdString(b->name);
  });
  std::vector<Json> out;
  for (const auto* secret : docker) out.push_back({{"id", secret->id}, {"name", secret->name}, {"type", secret->type}});
  return out;
}

// savingClient_ is made from the member client_, which must stay declared before it. The button
// and select pointers keep their null defaults on pages that are not editable.
ProjectServices::ProjectServices(Tandrel client, QString projectId, std::optional<QString> roomName, bool editable,
                                 QWidget* parent)
    : QWidget(parent),
      client_(std::move(client)),
      savingClient_(ownAccountClient(client_)),
      projectId_(std::move(projectId)),
      roomName_(std::move(roomName)),
      editable_(editable) {
  setObjectName(QStringLiteral("ProjectServices"));
  Page::Spec spec;
  if (editable_) {
    new_ = new QPushButton(glyphIcon(icons::kPlus), QStringLiteral("New Service"), this);
    new_->setObjectName(QStringLiteral("NewServiceButton"));
    setButtonVariant(new_, "secondary");
    connect(new_, &QPushButton::clicked, this, [this] { async::detach(openNewService()); });
    spec.actions = {new_};
    auto* label = new QLabel(QStringLiteral("Room Server Version"), this);
    versionSelect_ = new SearchableSelect;
    versionSelect_->setObjectName(QStringLiteral("RoomServerVersion"));
    versionSelect_->setSearchable(false);
    // 200 wide, narrower only where the page has no room for it.
    versionSelect_->setMaximumWidth(200);
    versionSelect_->setMinimumWidth(110);
    versionSelect_->button()->setMinimumWidth(110);
    versionSelect_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Only records the choice; nothing is sent until "Update" is pressed.
    versionSelect_->setOnChanged([this](const QString& value) {
      roomVersion_ = value.isEmpty() ? std::nullopt : std::optional(value);
    });
    update_ = new QPushButton(QStringLiteral("Update"), this);
    update_->setObjectName(QStringLiteral("UpdateRoomVersion"));
    setButtonVariant(update_, "secondary");
    update_->setEnabled(false);
    connect(update_, &QPushButton::clicked, this, [this] { async::detach(updateRoomVersion()); });
    spec.trailingActions = {label, versionSelect_, update_};
    showVersion();
  }
  // The room is fixed when the page is made and picks the listing here, as it picks the calls for
  // saving and removing. The client takes the count before the offset, the reverse of the order
  // received.
  spec.load = [client = client_, project = projectId_.toStdString(), room = roomName_](long long offset, int count,
                                                                                      const QString&) {
    if (room) return client.listRoomServicesPage(project, room->toStdString(), count, offset);
    return client.listServicesPage(project, count, offset);
  };
  spec.rows = [](const TandrelServicesPage& page) { return page.services; };
  spec.total = [](const TandrelServicesPage& page) { return (long long)page.total; };
  spec.emptyText = QStringLiteral("No services found");
  spec.columns = [this] { return columns(); };
  spec.onRowTap = [this](const ServiceSpec& service) { async::detach(showService(service)); };
  page_ = new Page(std::move(spec));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page_);
  if (editable_) {
    async::detach(readProject());
  } else {
    // Nothing is fetched on such a page, so the read counts as finished at once.
    projectSettled_ = true;
    projectRead_.complete();
  }
}

// Both requests share one try. If the project read fails, the listing is skipped and neither
// result is set. If only the listing fails, settings_ is already stored and the version can still
// be updated. projectRead_ completes either way, since showService would otherwise wait forever.
async::Task<void> ProjectServices::readProject() {
  co_await async::bind(this);
  const std::string project = projectId_.toStdString();
  try {
    const Json record = co_await client_.getProject(project);
    const auto settings = record.find("settings");
    // A record without a settings object counts as empty settings, which still gives settings_ a
    // value and so allows an update.
    settings_ = settings != record.end() && settings->is_object() ? *settings : Json::object();
    const auto version = settings_->find("room_version");
    if (version != settings_->end() && version->is_string()) roomVersion_ = QString::fromStdString(version->get<std::string>());
    // Shown now so that the version controls need not wait for the secrets listing.
    showVersion();
    // Names and types only: the picker never needs a secret's content.
    const std::vector<ManagedSecretInfo> secrets = co_await client_.listProjectSecrets(project);
    dockerSecrets_ = serviceImagePullSecrets(secrets);
  } catch (const std::exception&) {
    projectFailure_ = std::current_exception();
  }
  // Set before complete(), so that code resumed by it already finds the read settled.
  projectSettled_ = true;
  showVersion();
  projectRead_.complete();
}

// Rebuilds the options from roomVersion_. With "1.2" they are "latest" and "1.2", the second
// selected; with no version there is only "latest". Call it after changing settings_ or updating_,
// since the button's state is set only here once the page is built.
void ProjectServices::showVersion() {
  if (!versionSelect_) return;
  std::vector<SelectOption> options{{QString(), kServicesLatest}};
  // A version pinned elsewhere shows as it is; "latest" clears it.
  if (roomVersion_) options.push_back({*roomVersion_, *roomVersion_});
  versionSelect_->setOptions(std::move(options));
  versionSelect_->setValue(roomVersion_.value_or(QString()));
  // Without the settings as read, an update would drop the others.
  update_->setEnabled(settings_.has_value() && !updating_);
  // A failed secrets listing alone leaves settings_ set, so it does not show up on this button.
  if (!settings_ && projectFailure_) update_->setToolTip(failureText(projectFailure_));
}

async::Task<void> ProjectServices::updateRoomVersion() {
  if (!settings_ || updating_) co_return;
  co_await async::bind(this);
  // Works on a copy: settings_ takes the new version only after the server accepted it, so a
  // refused update leaves the settings as last known.
  Json settings = *settings_;
  // No choice is sent as an explicit null rather than by leaving the key out.
  settings["room_version"] = roomVersion_ ? Json(roomVersion_->toStdString()) : Json(nullptr);
  updating_ = true;
  showVersion();
  try {
    co_await savingClient_.updateProjectSettings(projectId_.toStdString(), settings);
    settings_ = settings;
    ToastHost* host = ToastHost::of(this);
    if (host) host->showToast({ToastVariant::primary, QStringLiteral("Room server version updated"), {}});
  } catch (const std::exception&) {
    showFailureToast(this, QStringLiteral("Unable to update the room server version"),
                     failureText(std::current_exception()));
  }
  // Reached after success and failure alike. roomVersion_ is not rolled back, so a refused choice
  // stays selected and can be sent again.
  updating_ = false;
  showVersion();
}

std::vector<StudioListColumn<ServiceSpec>> ProjectServices::columns() {
  std::vector<StudioListColumn<ServiceSpec>> columns;
  columns.push_back(servicesTextColumn(
      QStringLiteral("Name"), [](const ServiceSpec& spec) { return QString::fromStdString(spec.metadata.name); },
      [](const StudioListConstraints&) -> std::optional<StudioListExtent> { return StudioListExtent::fixed(300); }));
  columns.push_back(servicesTextColumn(
      QStringLiteral("Image"), serviceImageText,
      [](const StudioListConstraints& constraints) -> std::optional<StudioListExtent> {
        // With an unbounded width there is no remainder to work out, so no extent is given.
        if (!std::isfinite(constraints.maxWidth)) return std::nullopt;
        // The 600 is what the Name and menu columns take, 300 each. A width of 1000 leaves 400 for
        // the image; a width of 500 would give -100 and is held at 0.
        return StudioListExtent::fixed(std::max(0.0, constraints.maxWidth - 600));
      }));
  columns.push_back(rowMenuColumn<ServiceSpec>(
      [this](QWidget*, const ServiceSpec& spec) -> QWidget* {
        MenuItems items{MenuItem::action(QStringLiteral("View Service"), icons::kEye,
                                         [this, spec] { async::detach(showService(spec)); })};
        if (editable_) {
          items.push_back(removalMenuItem(QStringLiteral("Remove Service"), [this, spec] { removeService(spec); }));
        }
        return adminRowMenu(std::move(items));
      },
      300));
  return columns;
}

void ProjectServices::removeService(const ServiceSpec& spec) {
  // Without an id there is nothing to name in the delete call, so no question is asked either.
  if (!spec.id) return;
  DeleteQuestion question;
  question.title = QStringLiteral("Remove Service");
  question.question = removalQuestion(QString::fromStdString(spec.metadata.name));
  question.confirmText = QStringLiteral("Remove");
  const Tandrel client = client_;
  const std::string project = projectId_.toStdString();
  const std::optional<QString> room = roomName_;
  const std::string id = *spec.id;
  // Both callbacks run after this function has returned, so they own copies of what they need, and
  // the reload checks that the page still exists.
  askThenRemove(
      this, question,
      [client, project, room, id] {
        if (room) return client.deleteRoomService(project, room->toStdString(), id);
        return client.deleteService(project, id);
      },
      QStringLiteral("Unable to remove service"), [self = QPointer<ProjectServices>(this)] {
        if (self) self->getServices();
      });
}

// The dialog can lead to a service in two ways: it reports one already created through onCreated,
// which reloads the list, or it returns a specification that is opened in the service sheet. No
// returned specification ends the flow here.
async::Task<void> ProjectServices::openNewService() {
  co_await async::bind(this);
  NewServiceDialogParams params;
  params.projectId = projectId_;
  params.roomName = roomName_;
  params.client = client_;
  params.onCreated = [self = QPointer<ProjectServices>(this)](const ServiceSpec&) {
    if (self) self->getServices();
  };
  params.type = ServiceType::any;
  const std::optional<ServiceSpec> chosen = co_await showNewServiceDialog(this, std::move(params));
  if (!chosen) co_return;
  co_await showService(*chosen);
  // showService returns only once the sheet has closed, and the list is reloaded whether or not
  // something was saved.
  getServices();
}

// Takes the specification by value because callers detach this coroutine, and it outlives the
// reference they hold.
async::Task<void> ProjectServices::showService(ServiceSpec spec) {
  co_await async::bind(this);
  std::vector<Json> secrets;
  std::optional<QString> readFailure;
  // A row can be opened before the project read has ended; waiting here lets the editor start with
  // the secrets or with the reason they are absent.
  if (editable_) {
    const async::Future<void> read = projectRead_.future();
    co_await read;
    if (dockerSecrets_) {
      secrets = *dockerSecrets_;
    } else if (projectFailure_) {
      // Shown, and the sheet still opens: the YAML needs no secret list.
      readFailure = QStringLiteral("Unable to load the project's image pull secrets: ") + failureText(projectFailure_);
    }
  }
  auto* sheet = new Dialog(this, DialogPlacement::sheetRight);
  sheet->setObjectName(QStringLiteral("ServiceSheet"));
  sheet->setTitle(QStringLiteral("Service"));
  sheet->setDescription(
      QStringLiteral("Services start when rooms are started and provide additional functionality to participants in "
                     "the room."));
  // The sheet never gets wider than its window: a window of 900 gives 900, one of 1600 gives 1200.
  const int windowWidth = window() ? window()->width() : kSheetWidth;
  sheet->setExtent(std::min(kSheetWidth, windowWidth));
  // Shared by the editor's callbacks, the button's action and a running save, so it lasts even if
  // the sheet closes before the server answers.
  auto state = std::make_shared<ServiceSheetState>();
  ServiceSpecEditorParams params;
  params.spec = spec;
  params.errorText = readFailure;
  params.readOnly = !editable_;
  params.secrets = secrets;
  params.onChanged = [state](const ServiceSpec& reported) {
    state->reported = reported;
    state->refresh();
  };
  params.onValidity = [state](bool valid) {
    state->valid = valid;
    state->refresh();
  };
  auto* editor = new ServiceSpecEditor(std::move(params));
  sheet->setBody(editor);
  if (editable_) {
    const QString label = spec.id ? QStringLiteral("Update Service") : QStringLiteral("Create Service");
    state->save = sheet->addAction(label, "primary", [this, state, sheet = QPointer<Dialog>(sheet),
                                                      editor = QPointer<ServiceSpecEditor>(editor), spec] {
      async::detach(saveService(state, sheet, editor, spec));
    });
    state->save->setObjectName(QStringLiteral("SaveService"));
    // Reports made while the editor was being built found no button to update, so its first state
    // is set here.
    state->refresh();
  }
  const async::Future<QVariant> closed = sheet->open();
  (void)co_await closed;
}

// Sends the reported specification in one of four ways, by whether the sheet was opened on an
// existing service and whether the page belongs to a room.
async::Task<void> ProjectServices::saveService(std::shared_ptr<ServiceSheetState> state, QPointer<Dialog> sheet,
                                               QPointer<ServiceSpecEditor> editor, ServiceSpec opened) {
  // The same three conditions that refresh() uses for the button, tested again where the save
  // starts.
  if (!state->reported || state->saving || !state->valid) co_return;
  co_await async::bind(this);
  if (editor) editor->setErrorText(std::nullopt);
  state->saving = true;
  state->refresh();
  // A copy, so that a report from the editor during the request cannot change what is being sent.
  const ServiceSpec reported = *state->reported;
  const std::string project = projectId_.toStdString();
  try {
    // The id comes from the specification the sheet was opened with, not from the edited text, so
    // changing an id in the YAML does not redirect the update to another service.
    if (!opened.id) {
      if (roomName_) {
        (void)co_await savingClient_.createRoomService(project, roomName_->toStdString(), reported);
      } else {
        (void)co_await savingClient_.createService(project, reported);
      }
    } else if (roomName_) {
      co_await savingClient_.updateRoomService(project, roomName_->toStdString(), *opened.id, reported);
    } else {
      (void)co_await savingClient_.updateService(project, *opened.id, reported);
    }
    getServices();
    if (sheet) sheet->finish(true);
  } catch (const std::exception&) {
    // The sheet stays open with its text, and the message appears in the editor until the next
    // save clears it.
    if (editor) editor->setErrorText(serviceSaveErrorText(std::current_exception()));
  }
  // Runs after success as well; a sheet destroyed by then has taken its button along, and
  // refresh() skips it.
  state->saving = false;
  state->refresh();
}

}  // namespace tandrel::studio
