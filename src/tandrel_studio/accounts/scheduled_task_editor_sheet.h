#pragma once

// ScheduledTaskEditorSheet: the right-hand sheet that creates a scheduled
// task in a room or replaces an existing task's specification. A task
// either places a JSON payload on a room queue ("Place in Queue") or runs a
// container in the room ("Run a Command"), on a preset or custom cron
// schedule. Saving sends {"spec": …}; "Test" tries the task once without
// saving it.
//
// Nothing the form does not show is lost: an existing task's container is
// copied whole (secrets, pull secret, on-demand, writable root and private
// flags, the mounts other than room and project storage), and variables
// that carry a token or a secret reference, other than the one API access
// variable, are listed read-only and saved as they were. While the API
// access permissions are not a valid set, the primary button is off, so
// what is saved is what is shown.

#include "async/future.h"
#include "core/json.h"
#include "tandrel/account/tandrel_client.h"

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace tandrel::studio {

class ControlledForm;
class Dialog;
class EnvironmentListEditor;
class FormFailureLine;
class MapEditor;
class PermissionsEditor;
class StorageMountsEditor;

enum class ScheduledTaskAction { command, queue };
enum class ScheduledTaskSchedule { every15Minutes, everyHour, everyDay, custom };

// "Run a Command", "Place in Queue".
[[nodiscard]] QString scheduledTaskActionLabel(ScheduledTaskAction action);
// "Every 15 Minutes", "Every Hour", "Every Day", "Custom".
[[nodiscard]] QString scheduledTaskScheduleLabel(ScheduledTaskSchedule schedule);
// The preset's cron text; none for custom.
[[nodiscard]] std::optional<std::string> scheduledTaskCron(ScheduledTaskSchedule schedule);
// The preset whose cron text the trimmed schedule is, else custom.
[[nodiscard]] ScheduledTaskSchedule schedulePresetFor(const std::string& schedule);

// A trimmed empty text is {}; a JSON object is itself; any other JSON fails
// with "Payload must be a JSON object (e.g. {\"foo\": \"bar\"})." and text
// that is no JSON with the decoder's message (both FormatException).
[[nodiscard]] Json parseScheduledTaskPayload(const std::string& text);
// Two-space indented JSON, "{}" when the value cannot be written.
[[nodiscard]] std::string prettyScheduledTaskPayload(const Json& payload);

// The variables the environment editor edits: neither a token nor a secret.
[[nodiscard]] std::vector<EnvironmentVariable> editableEnvironment(const ContainerSpec& container);

struct ScheduledTaskEditorParams {
  Tandrel client;
  QString title;
  QString projectId;
  // Once after a successful create or update.
  std::function<void()> onSaved;
  std::optional<ScheduledTask> task;  // none: a new task
  std::optional<QString> fixedRoomName;
};

class ScheduledTaskEditorSheet final : public QWidget {
public:
  explicit ScheduledTaskEditorSheet(ScheduledTaskEditorParams params, QWidget* parent = nullptr);

  // Adds "Test", "Close" and "Create"/"Save" to the sheet's footer.
  void attachFooter(Dialog* sheet);

  [[nodiscard]] ControlledForm* form() const { return form_; }
  [[nodiscard]] QPushButton* testButton() const { return test_; }
  [[nodiscard]] QPushButton* closeButton() const { return close_; }
  [[nodiscard]] QPushButton* primaryButton() const { return primary_; }
  [[nodiscard]] FormFailureLine* failureLine() const { return failure_; }
  [[nodiscard]] EnvironmentListEditor* environmentEditor() const { return environment_; }
  [[nodiscard]] StorageMountsEditor* storageEditor() const { return storage_; }
  [[nodiscard]] MapEditor* annotationsEditor() const { return annotationsEditor_; }
  [[nodiscard]] PermissionsEditor* permissionsEditor() const { return permissions_; }
  // The read-only list of what the form keeps without editing it (token and
  // secret variables, the pull secret, secrets, other mounts); null without any.
  [[nodiscard]] QWidget* keptVariablesView() const { return kept_; }

  [[nodiscard]] ScheduledTaskAction action() const { return action_; }
  [[nodiscard]] ScheduledTaskSchedule schedulePreset() const { return schedulePreset_; }
  [[nodiscard]] const std::string& customSchedule() const { return customSchedule_; }
  [[nodiscard]] bool active() const { return active_; }
  [[nodiscard]] bool serviceTokenEnabled() const { return serviceTokenEnabled_; }
  [[nodiscard]] const ContainerSpec& containerSpec() const { return containerSpec_; }
  [[nodiscard]] bool isSaving() const { return saving_; }
  [[nodiscard]] bool isTesting() const { return testing_; }

  // The container the form gives (throws "API access environment variable
  // name is required." / "Service token identity is required.").
  [[nodiscard]] ContainerSpec containerForSave() const;
  // The preset's cron text or the custom text, trimmed.
  [[nodiscard]] std::string scheduleForSave(const Json& values) const;
  // The fixed room, else the chosen room (throws "Room name is required.").
  [[nodiscard]] std::string roomNameForValues(const Json& values) const;
  // The specification the form gives; throws the form's own refusals.
  [[nodiscard]] ScheduledTaskSpec specForValues(const Json& values) const;

  // The footer's buttons.
  void save();
  void runTest();

private:
  QWidget* buildForm();
  QWidget* commandSection();
  void applyVisibility();
  void refreshFooter();
  void setStorage(const std::optional<ContainerMountSpec>& storage);
  async::Task<void> saveTask();
  async::Task<void> testTask();

  ScheduledTaskEditorParams params_;
  ScheduledTaskAction action_ = ScheduledTaskAction::command;
  ContainerSpec containerSpec_;
  // Token and secret variables other than the API access one, saved as they were.
  std::vector<EnvironmentVariable> keptVariables_;
  // The mounts of kinds the storage editor does not list.
  std::optional<ContainerMountSpec> otherMounts_;
  bool serviceTokenEnabled_ = false;
  std::string serviceTokenEnvironmentName_ = "TANDREL_TOKEN";
  std::string serviceTokenIdentity_ = "scheduled-task";
  std::optional<ApiScope> serviceTokenPermissions_;
  ScheduledTaskSchedule schedulePreset_ = ScheduledTaskSchedule::every15Minutes;
  std::string customSchedule_ = "*/15 * * * *";
  TextMap annotations_;
  bool active_ = true;
  bool saving_ = false;
  bool testing_ = false;

  ControlledForm* form_ = nullptr;
  QWidget* customSection_ = nullptr;
  QWidget* queueSection_ = nullptr;
  QWidget* payloadSection_ = nullptr;
  QWidget* command_ = nullptr;
  QWidget* tokenSection_ = nullptr;
  QWidget* kept_ = nullptr;
  EnvironmentListEditor* environment_ = nullptr;
  StorageMountsEditor* storage_ = nullptr;
  MapEditor* annotationsEditor_ = nullptr;
  PermissionsEditor* permissions_ = nullptr;
  FormFailureLine* failure_ = nullptr;
  QPointer<Dialog> sheet_;
  QPushButton* test_ = nullptr;
  QPushButton* close_ = nullptr;
  QPushButton* primary_ = nullptr;
};

// Opens the editor in a right-hand sheet over `context`'s window; the
// future completes when the sheet closes.
async::Future<QVariant> showScheduledTaskEditor(QWidget* context, ScheduledTaskEditorParams params);

}  // namespace tandrel::studio
