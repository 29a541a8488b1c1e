/*
 * Lets the user create, edit and try out a scheduled task in a side sheet. The constructor splits
 * the task's container into what the form edits and what it only carries along, then buildForm and
 * commandSection lay out fields whose handlers write most edits straight into members. Room,
 * queue, payload and one-time values stay in the form and are read when saving. Save and Test both
 * validate first, then combine members and form values through containerForSave, with
 * specForValues building the whole spec for a save. They run as coroutines that check whether the
 * sheet still exists after each wait. State changes end in applyVisibility or refreshFooter, which
 * derive sections and buttons from the members.
 */
#include "tandrel_studio/accounts/scheduled_task_editor_sheet.h"

#include "components/forms/controlled_form.h"
#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/searchable_select.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/toast.h"
#include "core/errors.h"
#include "core/format_exception.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/grant_edit_sheet.h"
#include "tandrel_studio/accounts/resource_forms.h"
#include "tandrel_studio/accounts/scheduled_task_tests.h"
#include "tandrel_studio/accounts/services/environment_list_editor.h"
#include "tandrel_studio/accounts/services/map_editor.h"
#include "tandrel_studio/accounts/services/permissions_editor.h"
#include "tandrel_studio/accounts/services/storage_mounts_editor.h"
#include "tandrel_studio/shell/room_selector.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// Decides which variable counts as the API access one when several carry a token; a variable of
// this name without a token is passed over.
constexpr const char* kTaskTokenVariable = "TANDREL_TOKEN";

// Goes through QString so that Unicode white space is trimmed too, not just ASCII blanks.
std::string taskTrimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// Select options carry text, so an enum travels as its decimal number. The change handlers in
// buildForm turn it back with toInt and a cast, so both directions must keep the same encoding.
QString taskScheduleValue(ScheduledTaskSchedule schedule) { return QString::number(int(schedule)); }
QString taskActionValue(ScheduledTaskAction action) { return QString::number(int(action)); }

// The API access variable: the first "TANDREL_TOKEN" with a token, else the first with a token.
const EnvironmentVariable* taskAccessVariable(const ContainerSpec& container) {
  // With tokens on both A and TANDREL_TOKEN, in that order, this pass picks TANDREL_TOKEN. If
  // TANDREL_TOKEN holds a plain value instead, nothing matches here and the second pass picks A.
  // The result points into the container's vector and is valid only until that vector changes.
  for (const auto& variable : container.environment) {
    if (variable.name == kTaskTokenVariable && variable.token) return &variable;
  }
  for (const auto& variable : container.environment) {
    if (variable.token) return &variable;
  }
  return nullptr;
}

// The mounts the storage editor has no place for; none when there are none.
std::optional<ContainerMountSpec> taskOtherMounts(const std::optional<ContainerMountSpec>& storage) {
  if (!storage) return std::nullopt;
  ContainerMountSpec others = *storage;
  others.room.reset();
  others.project.reset();
  // Tests presence, not content: a list that is set but empty still counts as another mount and is
  // carried through a save.
  if (!others.images && !others.files && !others.emptyDirs && !others.configs) return std::nullopt;
  return others;
}

QLabel* taskCaption(const QString& text) {
  auto* label = new QLabel(text);
  setTextStyle(label, "label");
  return label;
}

TextFormField* taskTextField(const QString& id, const QString& label, const QString& placeholder,
                             const std::string& initial, const QString& description = {}) {
  auto* field = new TextFormField(id, label, description);
  field->setPlaceholder(placeholder);
  field->setValue(initial);
  return field;
}

// The condition is asked at validation time, not when the form is built, so a field that belongs
// to the other action or preset passes while it does not apply. A value that is not a string
// counts as empty, and white space alone does not satisfy the field.
FormField::Validator taskRequired(std::function<bool()> applies, QString message) {
  return [applies = std::move(applies), message = std::move(message)](const Json& value) -> std::optional<QString> {
    if (!applies()) return std::nullopt;
    const QString text = value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
    if (text.trimmed().isEmpty()) return message;
    return std::nullopt;
  };
}

// The box has no parent until a layout takes it in. Its layout is a QVBoxLayout, which the
// static_casts in buildForm and commandSection depend on.
QWidget* taskColumn(int spacing = 12) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  return box;
}

// Names the identity or the secret's id rather than a value. A token is looked at before a secret;
// a plain variable gives an empty text.
QString taskKeptDescription(const EnvironmentVariable& variable) {
  if (variable.token) return QStringLiteral("token for ") + QString::fromStdString(variable.token->identity);
  if (variable.secret) return QStringLiteral("secret ") + QString::fromStdString(variable.secret->id);
  return {};
}

}  // namespace

QString scheduledTaskActionLabel(ScheduledTaskAction action) {
  return action == ScheduledTaskAction::command ? QStringLiteral("Run a Command") : QStringLiteral("Place in Queue");
}

QString scheduledTaskScheduleLabel(ScheduledTaskSchedule schedule) {
  switch (schedule) {
    case ScheduledTaskSchedule::every15Minutes: return QStringLiteral("Every 15 Minutes");
    case ScheduledTaskSchedule::everyHour: return QStringLiteral("Every Hour");
    case ScheduledTaskSchedule::everyDay: return QStringLiteral("Every Day");
    case ScheduledTaskSchedule::custom: break;
  }
  return QStringLiteral("Custom");
}

// Holds the one mapping between presets and cron text: schedulePresetFor searches it backwards
// when a task is loaded and scheduleForSave reads it forwards. Custom has no fixed text, hence no
// value.
std::optional<std::string> scheduledTaskCron(ScheduledTaskSchedule schedule) {
  switch (schedule) {
    case ScheduledTaskSchedule::every15Minutes: return "*/15 * * * *";
    case ScheduledTaskSchedule::everyHour: return "0 * * * *";
    case ScheduledTaskSchedule::everyDay: return "0 0 * * *";
    case ScheduledTaskSchedule::custom: break;
  }
  return std::nullopt;
}

ScheduledTaskSchedule schedulePresetFor(const std::string& schedule) {
  const std::string trimmed = taskTrimmed(schedule);
  for (auto preset : {ScheduledTaskSchedule::every15Minutes, ScheduledTaskSchedule::everyHour,
                      ScheduledTaskSchedule::everyDay}) {
    // Compares text, not meaning: " 0 0 * * * " is trimmed and becomes the daily preset, while "0
    // 0 * * *" with two inner spaces stays custom and keeps its spelling.
    if (scheduledTaskCron(preset) == trimmed) return preset;
  }
  return ScheduledTaskSchedule::custom;
}

Json parseScheduledTaskPayload(const std::string& text) {
  // Blank text means no payload and becomes an empty object, so the field may be left empty.
  if (taskTrimmed(text).empty()) return Json::object();
  Json decoded;
  try {
    // Syntax and depth failures are both turned into FormatException, the type also thrown below
    // for a wrong shape, so callers see one kind of error for bad payload text.
    decoded = json::parseWithinDepth(text);
  } catch (const Json::parse_error& e) {
    throw FormatException(e.what());
  } catch (const FormatError& e) {
    throw FormatException(e.what());
  }
  // Valid JSON is not enough: [1, 2] or "text" parses but is refused here.
  if (!decoded.is_object()) throw FormatException("Payload must be a JSON object (e.g. {\"foo\": \"bar\"}).");
  return decoded;
}

// Runs while the form is being built, so a failed dump yields an empty object's text instead of
// stopping the sheet from opening. An empty object prints as {}, which is what a new task starts
// with.
std::string prettyScheduledTaskPayload(const Json& payload) {
  try {
    return payload.dump(2);
  } catch (const std::exception&) {
    return "{}";
  }
}

// Keeps the order of the plain variables. Those left out must already have been collected by the
// caller, as the constructor does for the access variable and the kept ones.
std::vector<EnvironmentVariable> editableEnvironment(const ContainerSpec& container) {
  std::vector<EnvironmentVariable> editable;
  for (const auto& variable : container.environment) {
    if (!variable.token && !variable.secret) editable.push_back(variable);
  }
  return editable;
}

ScheduledTaskEditorSheet::ScheduledTaskEditorSheet(ScheduledTaskEditorParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)) {
  setObjectName(QStringLiteral("ScheduledTaskEditorSheet"));
  const std::optional<ScheduledTask>& task = params_.task;
  std::optional<ContainerSpec> container;
  // The container in the spec wins; the one on the task itself is used when the spec has none.
  if (task) container = task->spec.container() ? task->spec.container() : task->container;
  // A new task starts as a command. An existing one is a command if a container was found in
  // either place, otherwise a queue task.
  action_ = !task || container ? ScheduledTaskAction::command : ScheduledTaskAction::queue;
  containerSpec_ = container.value_or(ContainerSpec{});
  // This pointer refers to an element of containerSpec_.environment. Everything needed from it has
  // to be copied out before that vector is replaced below, after which it dangles.
  const EnvironmentVariable* access = taskAccessVariable(containerSpec_);
  serviceTokenEnabled_ = access != nullptr;
  if (access) {
    serviceTokenEnvironmentName_ = access->name;
    serviceTokenIdentity_ = access->token->identity;
  }
  // A token without an API scope, and a task without a token, both start from the agent default,
  // so the permissions editor has a scope to show.
  serviceTokenPermissions_ = access && access->token->api ? *access->token->api : ApiScope::agentDefault();
  for (const auto& variable : containerSpec_.environment) {
    // The access variable is excluded by address, not by name, so a second token variable is still
    // kept even if it shares the name.
    if ((variable.token || variable.secret) && &variable != access) keptVariables_.push_back(variable);
  }
  // From here on the spec's environment holds plain variables only. Tokens and secrets live in the
  // service token members and keptVariables_ until containerForSave joins them again.
  containerSpec_.environment = editableEnvironment(containerSpec_);
  otherMounts_ = taskOtherMounts(containerSpec_.storage);
  const std::string schedule = task ? task->spec.schedule() : std::string("*/15 * * * *");
  schedulePreset_ = schedulePresetFor(schedule);
  customSchedule_ = schedulePreset_ == ScheduledTaskSchedule::custom ? schedule : std::string("*/15 * * * *");
  if (task) annotations_ = task->spec.metadata().annotations;
  active_ = task ? task->spec.active() : true;

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // buildForm reads the members set above for its initial values, so this has to follow them.
  // applyVisibility in turn uses the sections buildForm creates and must come last.
  form_ = new ControlledForm([this](QWidget*, FormController&, Form&) { return buildForm(); });
  layout->addWidget(scrollingFormBody(form_));
  applyVisibility();
}

QWidget* ScheduledTaskEditorSheet::buildForm() {
  const std::optional<ScheduledTask>& task = params_.task;
  // The conditional yields a temporary optional, whose life this reference extends to the end of
  // the function; the later reads of queue rely on that.
  const std::optional<ScheduledTaskQueueSpec>& queue = task ? task->spec.queue() : std::nullopt;
  auto* content = taskColumn(16);
  auto* fields = static_cast<QVBoxLayout*>(content->layout());

  RoomSelectFormField::Params room{params_.client, params_.projectId.toStdString()};
  if (task) room.initialRoomName = QString::fromStdString(task->roomName);
  room.fixedRoomName = params_.fixedRoomName;
  room.emptyDescription = QStringLiteral("Create or join a room before adding a scheduled task.");
  fields->addWidget(new RoomSelectFormField(std::move(room)));

  auto* scheduleRow = new QHBoxLayout;
  scheduleRow->setSpacing(16);
  std::vector<SelectOption> schedules;
  for (auto preset : {ScheduledTaskSchedule::every15Minutes, ScheduledTaskSchedule::everyHour,
                      ScheduledTaskSchedule::everyDay, ScheduledTaskSchedule::custom}) {
    schedules.push_back({taskScheduleValue(preset), scheduledTaskScheduleLabel(preset)});
  }
  auto* preset = new SelectFormField(QStringLiteral("schedule_preset"), QStringLiteral("Schedule"), std::move(schedules));
  preset->setValue(taskScheduleValue(schedulePreset_).toStdString());
  // applyVisibility touches sections that are created further down, so this handler may run only
  // once the form is complete. It is attached after the initial value has been set.
  preset->select()->setOnChanged([this](const QString& value) {
    schedulePreset_ = ScheduledTaskSchedule(value.toInt());
    applyVisibility();
  });
  scheduleRow->addWidget(preset, 1);
  auto* once = new CheckboxFormField(QStringLiteral("once"), QStringLiteral("One time task"));
  once->setValue(task ? task->spec.once() : false);
  scheduleRow->addWidget(once, 0, Qt::AlignBottom);
  fields->addLayout(scheduleRow);

  auto* custom = new TextFormField(QStringLiteral("schedule_custom"), QStringLiteral("Cron Schedule"),
                                   QStringLiteral("Cron schedule in GMT.\n\nExamples:\n"
                                                  "*/15 * * * * = Every 15 minutes\n"
                                                  "0 * * * * = At the beginning of every hour\n"
                                                  "0 0 * * * = Every day at midnight\n"
                                                  "0 0 1 * * = On the first day of every month at midnight\n"
                                                  "0 3 * * MON = Every Monday at 3:00 AM\n"));
  custom->setPlaceholder(QStringLiteral("*/15 * * * *"));
  custom->setValue(customSchedule_);
  // Tied to the preset, since the hidden cron field would otherwise be able to block saving a task
  // with a fixed schedule.
  custom->setValidator(taskRequired([this] { return schedulePreset_ == ScheduledTaskSchedule::custom; },
                                    QStringLiteral("Schedule is required")));
  // Finds the description label by how its text begins, to let the user copy the examples. The
  // prefix must match the description passed above; if the wording changes on one side, the label
  // is no longer found and stays unselectable.
  for (auto* label : custom->findChildren<QLabel*>()) {
    if (label->text().startsWith(QLatin1String("Cron schedule in GMT."))) {
      label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
  }
  // The member mirrors the field so that scheduleForSave has a text to fall back on when the form
  // holds no string for it.
  connect(custom->lineEdit(), &QLineEdit::textChanged, this,
          [this](const QString& text) { customSchedule_ = text.toStdString(); });
  customSection_ = custom;
  fields->addWidget(custom);

  auto* action = new SelectFormField(
      QStringLiteral("action"), QStringLiteral("Action"),
      {{taskActionValue(ScheduledTaskAction::command), scheduledTaskActionLabel(ScheduledTaskAction::command)},
       {taskActionValue(ScheduledTaskAction::queue), scheduledTaskActionLabel(ScheduledTaskAction::queue)}});
  action->setValue(taskActionValue(action_).toStdString());
  action->select()->setOnChanged([this](const QString& value) {
    action_ = ScheduledTaskAction(value.toInt());
    applyVisibility();
  });
  fields->addWidget(action);

  const auto isQueue = [this] { return action_ == ScheduledTaskAction::queue; };
  // The queue and command sections are both built whatever the action is, and later only shown or
  // hidden. Switching back and forth therefore keeps what was typed in either.
  queueSection_ = taskColumn();
  // The initial text comes from the spec's queue if there is one, else from the task's own queue
  // name; the write path and the payload below follow the same precedence.
  auto* queueName = taskTextField(QStringLiteral("queue_name"), QStringLiteral("Queue Name"),
                                  QStringLiteral("scheduled_task_queue"),
                                  queue ? queue->name : (task ? task->queueName.value_or("") : std::string()));
  queueName->setValidator(taskRequired(isQueue, QStringLiteral("Queue name is required")));
  queueSection_->layout()->addWidget(queueName);
  const std::optional<std::string> writePath = queue ? queue->storageWritePath : (task ? task->storageWritePath : std::nullopt);
  queueSection_->layout()->addWidget(taskTextField(
      QStringLiteral("storage_write_path"), QStringLiteral("Storage Write Path"), QStringLiteral("scheduled/outbox"),
      writePath.value_or(""), QStringLiteral("Optional room storage folder for writing each payload as JSON before it is queued.")));
  fields->addWidget(queueSection_);

  command_ = commandSection();
  fields->addWidget(command_);

  payloadSection_ = new TextFormField(QStringLiteral("payload"), QStringLiteral("Payload (JSON)"), {}, true);
  auto* payload = static_cast<TextFormField*>(payloadSection_);
  payload->textEdit()->setPlaceholderText(QStringLiteral("{\n  \"type\": \"do_thing\",\n  \"args\": {\"foo\": \"bar\"}\n}"));
  // Leaves room for eight lines of text plus 16 pixels: with a line spacing of 17, the minimum
  // height is 8 * 17 + 16 = 152.
  payload->textEdit()->setMinimumHeight(8 * QFontMetrics(payload->textEdit()->font()).lineSpacing() + 16);
  payload->setValue(prettyScheduledTaskPayload(queue ? queue->payload : (task ? task->payload : Json::object())));
  // Parses only to learn whether it fails and shows the failure as the field's message. Using the
  // parser that specForValues uses keeps the two from disagreeing about what is acceptable.
  payload->setValidator([isQueue](const Json& value) -> std::optional<QString> {
    if (!isQueue()) return std::nullopt;
    try {
      (void)parseScheduledTaskPayload(value.is_string() ? value.get<std::string>() : std::string());
    } catch (const std::exception&) {
      return failureText(std::current_exception());
    }
    return std::nullopt;
  });
  fields->addWidget(payloadSection_);

  const QString key = task ? QString::fromStdString(task->id) : QStringLiteral("new");
  // Annotations bypass the form's values: the editor hands over the complete map on a change, and
  // specForValues reads the member.
  annotationsEditor_ = new MapEditor({QStringLiteral("Annotations"), annotations_, [this](const TextMap& map) {
                                        annotations_ = map;
                                      }});
  annotationsEditor_->setObjectName(QStringLiteral("scheduled-task-annotations-") + key);
  fields->addWidget(annotationsEditor_);

  auto* activeBox = taskColumn(4);
  activeBox->layout()->addWidget(taskCaption(QStringLiteral("Active")));
  auto* active = new CheckboxFormField(QStringLiteral("active_checkbox"), QStringLiteral("Enabled"));
  active->setValue(active_);
  // Saving reads active_, not the form value, so the member has to follow the box. The one-time
  // box works the other way round and is read from the form.
  connect(active->checkBox(), &QCheckBox::toggled, this, [this](bool on) { active_ = on; });
  activeBox->layout()->addWidget(active);
  fields->addWidget(activeBox);

  failure_ = new FormFailureLine;
  fields->addWidget(failure_);
  fields->addStretch();
  return content;
}

// Edits in this section go into containerSpec_ and the service token members as they happen, and
// containerForSave reads them from there rather than from the form's values. A field added here
// needs its own handler, or its edits are not saved.
QWidget* ScheduledTaskEditorSheet::commandSection() {
  const QString key = params_.task ? QString::fromStdString(params_.task->id) : QStringLiteral("new");
  const auto isCommand = [this] { return action_ == ScheduledTaskAction::command; };
  auto* section = taskColumn();
  auto* column = static_cast<QVBoxLayout*>(section->layout());
  auto* image = taskTextField(QStringLiteral("container_image"), QStringLiteral("Image"), QStringLiteral("alpine:latest"),
                              containerSpec_.image);
  image->setValidator(taskRequired(isCommand, QStringLiteral("Image is required")));
  connect(image->lineEdit(), &QLineEdit::textChanged, this,
          [this](const QString& text) { containerSpec_.image = text.toStdString(); });
  column->addWidget(image);
  auto* command = taskTextField(QStringLiteral("container_command"), QStringLiteral("Command"),
                                QStringLiteral("echo hello"), containerSpec_.command.value_or(""));
  connect(command->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
    // Blank input removes the command instead of storing an empty one, so "not set" stays distinct
    // in the spec. The working directory below is treated alike.
    if (text.trimmed().isEmpty()) {
      containerSpec_.command.reset();
    } else {
      containerSpec_.command = text.toStdString();
    }
  });
  column->addWidget(command);
  auto* workingDir = taskTextField(QStringLiteral("container_working_dir"), QStringLiteral("Working Directory"),
                                   QStringLiteral("/workspace"), containerSpec_.workingDir.value_or(""));
  connect(workingDir->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
    if (text.trimmed().isEmpty()) {
      containerSpec_.workingDir.reset();
    } else {
      containerSpec_.workingDir = text.toStdString();
    }
  });
  column->addWidget(workingDir);

  auto* token = new CheckboxFormField(QStringLiteral("service_token"), QStringLiteral("Grant API Access"));
  token->setValue(serviceTokenEnabled_);
  connect(token->checkBox(), &QCheckBox::toggled, this, [this](bool on) {
    serviceTokenEnabled_ = on;
    applyVisibility();
  });
  column->addWidget(token);
  tokenSection_ = taskColumn();
  // Name and identity are required only while they can take effect: under the command action with
  // access granted.
  const auto granted = [this] { return action_ == ScheduledTaskAction::command && serviceTokenEnabled_; };
  auto* name = taskTextField(QStringLiteral("service_token_environment_name"), QStringLiteral("Environment Variable"),
                             QString(), serviceTokenEnvironmentName_);
  name->setValidator(taskRequired(granted, QStringLiteral("Environment variable name is required")));
  connect(name->lineEdit(), &QLineEdit::textChanged, this,
          [this](const QString& text) { serviceTokenEnvironmentName_ = text.toStdString(); });
  tokenSection_->layout()->addWidget(name);
  auto* identity = taskTextField(QStringLiteral("service_token_identity"), QStringLiteral("Identity"), QString(),
                                 serviceTokenIdentity_);
  identity->setValidator(taskRequired(granted, QStringLiteral("Identity is required")));
  connect(identity->lineEdit(), &QLineEdit::textChanged, this,
          [this](const QString& text) { serviceTokenIdentity_ = text.toStdString(); });
  tokenSection_->layout()->addWidget(identity);
  permissions_ = new PermissionsEditor({serviceTokenPermissions_.value_or(ApiScope::agentDefault()),
                                        [this](const std::optional<ApiScope>& scope) {
                                          // Has to be stored before refreshFooter, which reads it:
                                          // an absent scope disables the save button while access
                                          // is granted, and a present one enables it again.
                                          serviceTokenPermissions_ = scope;
                                          refreshFooter();
                                        },
                                        false, 320});
  tokenSection_->layout()->addWidget(permissions_);
  column->addWidget(tokenSection_);

  // Gathers what the spec contains but the form cannot edit, so the user sees that it will survive
  // a save. Only names, identities and ids are listed.
  QStringList keptLines;
  for (const auto& variable : keptVariables_) {
    keptLines << QString::fromStdString(variable.name) + QStringLiteral(" — ") + taskKeptDescription(variable);
  }
  if (containerSpec_.pullSecret) keptLines << QStringLiteral("Pull secret — ") + QString::fromStdString(*containerSpec_.pullSecret);
  if (!containerSpec_.secrets.empty()) {
    QStringList ids;
    for (const auto& id : containerSpec_.secrets) ids << QString::fromStdString(id);
    keptLines << QStringLiteral("Secrets — ") + ids.join(QStringLiteral(", "));
  }
  if (otherMounts_) {
    QStringList kinds;
    // A list that is present but empty is left out of the display, although otherMounts_ still
    // carries it.
    if (otherMounts_->images && !otherMounts_->images->empty()) kinds << QStringLiteral("images");
    if (otherMounts_->files && !otherMounts_->files->empty()) kinds << QStringLiteral("files");
    if (otherMounts_->emptyDirs && !otherMounts_->emptyDirs->empty()) kinds << QStringLiteral("empty directories");
    if (otherMounts_->configs && !otherMounts_->configs->empty()) kinds << QStringLiteral("configs");
    if (!kinds.isEmpty()) keptLines << QStringLiteral("Other mounts — ") + kinds.join(QStringLiteral(", "));
  }
  if (!keptLines.isEmpty()) {
    kept_ = taskColumn(4);
    kept_->setObjectName(QStringLiteral("ScheduledTaskKeptVariables"));
    kept_->layout()->addWidget(taskCaption(QStringLiteral("Kept as they are")));
    for (const auto& text : keptLines) {
      auto* line = new QLabel(text);
      setTextStyle(line, "code");
      line->setTextInteractionFlags(Qt::TextSelectableByMouse);
      kept_->layout()->addWidget(line);
    }
    auto* note = new QLabel(QStringLiteral("This form does not edit these; saving keeps them unchanged."));
    setTextStyle(note, "muted");
    note->setWordWrap(true);
    kept_->layout()->addWidget(note);
    column->addWidget(kept_);
  }

  // Receives the plain variables only, and its callback replaces that list as a whole. This cannot
  // lose tokens or secrets, because they were moved out of the list beforehand.
  environment_ = new EnvironmentListEditor({QStringLiteral("Environment Variables"), containerSpec_.environment,
                                            [this](const std::vector<EnvironmentVariable>& rows) {
                                              containerSpec_.environment = rows;
                                            }});
  environment_->setObjectName(QStringLiteral("scheduled-task-env-") + key);
  column->addWidget(environment_);
  // Copies just the two kinds of mount the editor handles. Storage that has only other mounts is
  // passed as present but without room or project mounts.
  ContainerMountSpec listed;
  if (containerSpec_.storage) {
    listed.room = containerSpec_.storage->room;
    listed.project = containerSpec_.storage->project;
  }
  storage_ = new StorageMountsEditor(
      {containerSpec_.storage ? std::optional(listed) : std::nullopt,
       [this](const std::optional<ContainerMountSpec>& storage) { setStorage(storage); }});
  storage_->setObjectName(QStringLiteral("scheduled-task-storage-") + key);
  column->addWidget(storage_);
  return section;
}

// Merges the editor's result with the mounts it never saw. If the editor reports none but file
// mounts were set aside, the spec keeps storage with those files and no room or project mounts.
// Storage is removed only when both sides have none.
void ScheduledTaskEditorSheet::setStorage(const std::optional<ContainerMountSpec>& storage) {
  if (!storage && !otherMounts_) {
    containerSpec_.storage.reset();
    return;
  }
  // The mounts set aside have room and project cleared, so a mount the user removed does not come
  // back from this starting value.
  ContainerMountSpec merged = otherMounts_.value_or(ContainerMountSpec{});
  if (storage) {
    merged.room = storage->room;
    merged.project = storage->project;
  }
  containerSpec_.storage = merged;
}

void ScheduledTaskEditorSheet::applyVisibility() {
  const bool queue = action_ == ScheduledTaskAction::queue;
  customSection_->setVisible(schedulePreset_ == ScheduledTaskSchedule::custom);
  queueSection_->setVisible(queue);
  payloadSection_->setVisible(queue);
  command_->setVisible(!queue);
  // Follows the access box alone; under the queue action the section is hidden anyway, because it
  // sits inside the command section.
  tokenSection_->setVisible(serviceTokenEnabled_);
  // Action and access box also decide whether missing permissions block saving, so the buttons are
  // recomputed with the sections.
  refreshFooter();
}

void ScheduledTaskEditorSheet::refreshFooter() {
  form_->controller().setEnabled(!saving_);
  // Missing permissions matter only when they would be saved: with the queue action, or with
  // access switched off, an absent scope does not disable the button.
  const bool permissionsInvalid =
      action_ == ScheduledTaskAction::command && serviceTokenEnabled_ && !serviceTokenPermissions_;
  // The buttons are checked for null because the constructor gets here through applyVisibility
  // before attachFooter has created them.
  if (primary_) {
    primary_->setEnabled(!saving_ && !permissionsInvalid);
    setGrantButtonBusy(primary_, saving_);
  }
  if (close_) close_->setEnabled(!saving_);
  if (test_) {
    test_->setEnabled(!testing_);
    test_->setIcon(glyphIcon(testing_ ? icons::kLoaderCircle : icons::kPlay));
  }
}

// Called once the sheet is the dialog's body. The buttons belong to the dialog's footer, while the
// handlers for Test and Save live on this widget and are disconnected with it.
void ScheduledTaskEditorSheet::attachFooter(Dialog* sheet) {
  sheet_ = sheet;
  test_ = sheet->addAction(QStringLiteral("Test"), "outline", {});
  test_->setIconSize(QSize(14, 14));
  connect(test_, &QPushButton::clicked, this, [this] { runTest(); });
  close_ = sheet->addAction(QStringLiteral("Close"), "secondary", [sheet] { sheet->dismiss(); });
  primary_ = sheet->addAction(params_.task ? QStringLiteral("Save") : QStringLiteral("Create"), "primary", {});
  connect(primary_, &QPushButton::clicked, this, [this] { save(); });
  // The constructor's refresh found no buttons, so their initial state is applied here.
  refreshFooter();
}

// Puts the container together again for both saving and testing: plain variables first, then the
// kept ones, then the access variable. An environment loaded as access token, A, secret S is
// written as A, S, access token. Throws PlainException when access is granted but its name or
// identity is blank.
ContainerSpec ScheduledTaskEditorSheet::containerForSave() const {
  ContainerSpec container = containerSpec_;
  container.environment = containerSpec_.environment;
  container.environment.insert(container.environment.end(), keptVariables_.begin(), keptVariables_.end());
  if (serviceTokenEnabled_) {
    const std::string name = taskTrimmed(serviceTokenEnvironmentName_);
    if (name.empty()) throw PlainException("API access environment variable name is required.");
    const std::string identity = taskTrimmed(serviceTokenIdentity_);
    if (identity.empty()) throw PlainException("Service token identity is required.");
    container.environment.push_back(EnvironmentVariable{
        name, std::nullopt, TokenValue{identity, serviceTokenPermissions_.value_or(ApiScope::agentDefault()), "agent"},
        std::nullopt});
  }
  container.image = taskTrimmed(containerSpec_.image);
  // Cleared first and set again only if something is left after trimming: "  echo hi " is saved as
  // "echo hi", and "   " as no command.
  container.command.reset();
  if (containerSpec_.command && !taskTrimmed(*containerSpec_.command).empty()) {
    container.command = taskTrimmed(*containerSpec_.command);
  }
  container.workingDir.reset();
  if (containerSpec_.workingDir && !taskTrimmed(*containerSpec_.workingDir).empty()) {
    container.workingDir = taskTrimmed(*containerSpec_.workingDir);
  }
  return container;
}

// A preset's own cron text wins over whatever the hidden custom field holds. The result can be
// empty for a custom schedule; specForValues rejects that.
std::string ScheduledTaskEditorSheet::scheduleForSave(const Json& values) const {
  if (auto cron = scheduledTaskCron(schedulePreset_)) return *cron;
  const Json custom = valueAtPath(values, QStringLiteral("schedule_custom"), QStringLiteral("."));
  return taskTrimmed(custom.is_string() ? custom.get<std::string>() : customSchedule_);
}

std::string ScheduledTaskEditorSheet::roomNameForValues(const Json& values) const {
  // A fixed room takes precedence, so the form's room value is not consulted at all.
  if (params_.fixedRoomName) return params_.fixedRoomName->toStdString();
  return RoomFieldValue::requiredName(valueAtPath(values, QStringLiteral("room"), QStringLiteral(".")));
}

ScheduledTaskSpec ScheduledTaskEditorSheet::specForValues(const Json& values) const {
  const std::string queueName = taskTrimmed(formText(values, QStringLiteral("queue_name")));
  const std::string schedule = scheduleForSave(values);
  const std::string payloadText = taskTrimmed(formText(values, QStringLiteral("payload")));
  const Json once = valueAtPath(values, QStringLiteral("once"), QStringLiteral("."));
  (void)roomNameForValues(values);
  const std::string writePath = taskTrimmed(formText(values, QStringLiteral("storage_write_path")));
  if (schedule.empty()) throw PlainException("Schedule is required.");
  ScheduledTaskSpec::Fields fields;
  // Keys are trimmed and blank ones dropped here, so a row the user added but never named does not
  // reach the task.
  for (const auto& [key, value] : annotations_) {
    const std::string trimmed = taskTrimmed(key);
    if (!trimmed.empty()) fields.metadata.annotations.set(trimmed, value);
  }
  fields.schedule = schedule;
  fields.active = active_;
  // A missing or non-boolean value counts as a repeating task.
  fields.once = once.is_boolean() && once.get<bool>();
  // Exactly one of container and queue is filled, according to the action chosen now. Saving a
  // former queue task as a command therefore sends no queue, even though its fields still hold
  // text.
  if (action_ == ScheduledTaskAction::command) {
    fields.container = containerForSave();
  } else {
    ScheduledTaskQueueSpec queue;
    queue.name = queueName;
    queue.payload = parseScheduledTaskPayload(payloadText);
    if (!writePath.empty()) queue.storageWritePath = writePath;
    fields.queue = std::move(queue);
    if (queueName.empty()) throw PlainException("Queue name is required.");
  }
  return ScheduledTaskSpec(std::move(fields));
}

void ScheduledTaskEditorSheet::save() {
  // Also looks at the button, since it is disabled for missing permissions as well as during a
  // save.
  if (saving_ || (primary_ && !primary_->isEnabled())) return;
  // Nobody waits for the result; saveTask reports its own failures in the sheet.
  saveTask().ignore();
}

async::Task<void> ScheduledTaskEditorSheet::saveTask() {
  failure_->clear();
  saving_ = true;
  Form& form = form_->form();
  // Must precede validation and form.value(), so that both work on what the fields hold now.
  form.save();
  if (!form.validate()) {
    // Released before leaving, otherwise the guard in save() would refuse further attempts after a
    // validation error.
    saving_ = false;
    refreshFooter();
    revealFirstFieldError(form);
    co_return;
  }
  refreshFooter();
  // The sheet can be destroyed while the request is under way. After a wait, no member may be
  // touched until this pointer has been checked.
  QPointer<ScheduledTaskEditorSheet> self(this);
  try {
    const Json values = form.value();
    // Built inside the try block, so its exceptions, such as a blank schedule, appear in the
    // failure line like a failed request.
    const ScheduledTaskSpec spec = specForValues(values);
    const std::string project = params_.projectId.toStdString();
    // An update addresses the task by its id; a room is passed only when creating.
    if (params_.task) {
      co_await params_.client.updateScheduledTask(project, params_.task->id, spec);
    } else {
      const std::string room = roomNameForValues(values);
      co_await params_.client.createScheduledTask(project, room, spec);
    }
    if (!self) co_return;
    // The callback may close the sheet, which is why the pointer is checked again below before
    // saving_ is reset.
    if (params_.onSaved) params_.onSaved();
  } catch (const std::exception&) {
    if (!self) co_return;
    failure_->showFailure(failureText(std::current_exception()));
  }
  if (!self) co_return;
  saving_ = false;
  refreshFooter();
}

void ScheduledTaskEditorSheet::runTest() {
  if (testing_) return;
  testTask().ignore();
}

// Tries the values as they stand in the form, without saving them. Container and queue tests share
// the validation, the busy state and the failure toast.
async::Task<void> ScheduledTaskEditorSheet::testTask() {
  Form& form = form_->form();
  form.save();
  if (!form.validate()) {
    revealFirstFieldError(form);
    co_return;
  }
  // Set only after validation has passed, so the early return above has nothing to undo. It stays
  // set until the awaited test completes, which keeps a second one from starting.
  testing_ = true;
  refreshFooter();
  QPointer<ScheduledTaskEditorSheet> self(this);
  try {
    const Json values = form.value();
    const QString room = QString::fromStdString(roomNameForValues(values));
    if (action_ == ScheduledTaskAction::command) {
      const ContainerSpec container = containerForSave();
      async::Future<void> tried = testScheduledTaskContainer(this, params_.client, params_.projectId, room, container);
      co_await tried;
    } else {
      const QString queueName = QString::fromStdString(formText(values, QStringLiteral("queue_name")));
      const std::string payloadText = formText(values, QStringLiteral("payload"));
      // Captures the text by value, so the function does not depend on the sheet still being there
      // when it is called.
      std::function<Json()> payload = [payloadText] { return parseScheduledTaskPayload(payloadText); };
      async::Future<void> sent = testScheduledTaskQueue(params_.client, params_.projectId, room, queueName, payload);
      co_await sent;
      // A sheet closed in the meantime has no place to show a toast, so the success is then not
      // announced.
      if (self) {
        if (auto* host = ToastHost::of(this)) {
          host->showToast({ToastVariant::primary, QStringLiteral("Success"),
                           QStringLiteral("The payload has been added to the queue ") + queueName.trimmed()});
        }
      }
    }
  } catch (const std::exception&) {
    if (self) showFailureToast(this, QStringLiteral("Test failed"), failureText(std::current_exception()));
  }
  if (!self) co_return;
  testing_ = false;
  refreshFooter();
}

async::Future<QVariant> showScheduledTaskEditor(QWidget* context, ScheduledTaskEditorParams params) {
  auto* sheet = new Dialog(context, DialogPlacement::sheetRight);
  sheet->setObjectName(QStringLiteral("ScheduledTaskEditor"));
  // The title is read here because params is moved into the editor below.
  sheet->setTitle(params.title);
  sheet->setDescription(QStringLiteral("Scheduled tasks run on a fixed schedule. They’re scoped to a project and room."));
  // Limits the sheet to its window: a window 640 wide gives 640, one 1400 wide gives 900. Without
  // a context the full 900 is used.
  const int windowWidth = context && context->window() ? context->window()->width() : 900;
  sheet->setExtent(std::min(900, windowWidth));
  auto* editor = new ScheduledTaskEditorSheet(std::move(params));
  sheet->setBody(editor);
  editor->attachFooter(sheet);
  return sheet->open();
}

}  // namespace tandrel::studio
