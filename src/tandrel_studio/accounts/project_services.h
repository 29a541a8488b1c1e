#pragma once

// ProjectServices: the "services" tab (a project's services) and, given a
// room, the body of that room's services sheets. A page at a time: "Name",
// "Image" (the container's image, else the external address, else
// "external") and a row menu with "View Service" and, on editable pages,
// "Remove Service" (after a yes). A row opens the service sheet: the
// specification's YAML, and on editable pages "Create Service" / "Update
// Service", enabled once the editor reported a specification and while the
// text on screen reads. Editable pages also carry "New Service" and the
// room server version: "Update" sends the project's settings as read with
// only "room_version" changed, and says how it went.

#include "tandrel/account/tandrel_client.h"
#include "tandrel_studio/accounts/admin_list_page.h"

#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel::studio {

class Dialog;
class SearchableSelect;
class ServiceSpecEditor;

// What an open service sheet keeps: its save runs, the editor's last
// report, whether the text on screen reads.
struct ServiceSheetState {
  bool saving = false;
  bool valid = true;
  std::optional<ServiceSpec> reported;
  QPointer<QPushButton> save;
  // The save button enabled exactly when a save may start.
  void refresh();
};

// The text of the "Image" column.
[[nodiscard]] QString serviceImageText(const ServiceSpec& spec);
// A refused save: an account failure's message trimmed (when not empty),
// else the failure's text form.
[[nodiscard]] QString serviceSaveErrorText(const std::exception_ptr& failure);
// The "docker" secrets as {"id", "name", "type"}, by name in code-unit order.
[[nodiscard]] std::vector<Json> serviceImagePullSecrets(const std::vector<ManagedSecretInfo>& secrets);

class ProjectServices final : public QWidget {
public:
  using Page = AdminListPage<TandrelServicesPage, ServiceSpec>;

  static constexpr int kSheetWidth = 1200;

  ProjectServices(Tandrel client, QString projectId, std::optional<QString> roomName, bool editable,
                  QWidget* parent = nullptr);

  [[nodiscard]] Page* page() const { return page_; }
  [[nodiscard]] bool isEditable() const { return editable_; }
  [[nodiscard]] const std::optional<QString>& roomName() const { return roomName_; }
  // Null on pages that are not editable.
  [[nodiscard]] QPushButton* newButton() const { return new_; }
  [[nodiscard]] SearchableSelect* versionSelect() const { return versionSelect_; }
  [[nodiscard]] QPushButton* updateButton() const { return update_; }
  // The room server version chosen (none: "latest").
  [[nodiscard]] const std::optional<QString>& roomVersion() const { return roomVersion_; }
  // Whether the project read and the secrets listing have answered.
  [[nodiscard]] bool projectSettled() const { return projectSettled_; }

  void getServices() { page_->reload(); }
  // The service sheet; completes once it has closed.
  async::Task<void> showService(ServiceSpec spec);
  void removeService(const ServiceSpec& spec);
  async::Task<void> openNewService();
  async::Task<void> updateRoomVersion();

private:
  async::Task<void> readProject();
  async::Task<void> saveService(std::shared_ptr<ServiceSheetState> state, QPointer<Dialog> sheet,
                                QPointer<ServiceSpecEditor> editor, ServiceSpec opened);
  void showVersion();
  [[nodiscard]] std::vector<StudioListColumn<ServiceSpec>> columns();

  Tandrel client_;
  Tandrel savingClient_;
  QString projectId_;
  std::optional<QString> roomName_;
  bool editable_;
  // The project's "settings" as read, and the secrets listing's answer.
  std::optional<Json> settings_;
  std::optional<std::vector<Json>> dockerSecrets_;
  std::exception_ptr projectFailure_;
  bool projectSettled_ = false;
  async::Completer<void> projectRead_;
  std::optional<QString> roomVersion_;
  bool updating_ = false;
  QPushButton* new_ = nullptr;
  SearchableSelect* versionSelect_ = nullptr;
  QPushButton* update_ = nullptr;
  Page* page_;
};

}  // namespace tandrel::studio
