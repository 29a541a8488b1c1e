/*
 * Offers the ways to start a new service and reduces each to one optional ServiceSpec for the
 * opener. Depending on the requested type, the widget shows either a single MCP address form or
 * three buttons above a fetched directory of templates, whose entries can be chosen once they have
 * rendered. The template and MCP paths lead through showConfigureTemplateDialog, which sends the
 * creation, and then to closeWith. That stores the spec in the shared result_ before it finishes
 * the surrounding dialog, because showNewServiceDialog reads the slot when the dialog closes.
 * Requests outlive user actions, so their answers are checked against directoryGeneration_ or
 * isShown() before they are used.
 */
#include "tandrel_studio/accounts/new_service/new_service_dialog.h"

#include "components/ui/dialog.h"
#include "components/ui/spinner.h"
#include "components/ui/studio_theme.h"
#include "components/ui/toast.h"
#include "core/errors.h"
#include "devtools/views/configure_service_template.h"
#include "session/tandrel_config.h"
#include "tandrel/common/http_exchange.h"
#include "tandrel/common/token_transport.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/own_client.h"
#include "tandrel_studio/accounts/services/service_spec_editor.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {

const QString kNewServiceMcpPlaceholder = QStringLiteral("https://.../mcp");
const QString kNewServiceNeedsUrl = QStringLiteral("Please provide an MCP URL");

// The parent may be null: directory entries are made that way and get their parent when the layout
// takes them in.
QPushButton* newServiceChoice(const QString& text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  setButtonVariant(button, "outline");
  button->setMinimumHeight(36);
  return button;
}

// Only the first configured domain is used; with none configured the configure dialog receives an
// empty string. The environment is consulted only when the app has no configuration of its own.
QString newServiceMailDomain() {
  const TandrelConfig config = appConfig().value_or(TandrelConfig::fromEnvironment());
  const std::vector<std::string> domains = config.maildomains();
  return domains.empty() ? QString() : QString::fromStdString(domains.front());
}

// The configuration dialog's body, where a refused creation is shown.
FormFailureAlert* newServiceFailureAlert(QWidget* context) {
  Dialog* dialog = Dialog::of(context);
  QWidget* body = dialog ? dialog->body() : nullptr;
  if (!body) return nullptr;
  // Found by object name, so repeated refusals share one alert and the first call creates it at
  // the top of the body. Callers must test for null, which comes back when there is no dialog, no
  // body or no vertical layout to insert into.
  if (auto* shown = body->findChild<FormFailureAlert*>(QStringLiteral("CreateServiceFailure"))) return shown;
  auto* column = qobject_cast<QVBoxLayout*>(body->layout());
  if (!column) return nullptr;
  auto* alert = new FormFailureAlert;
  alert->setObjectName(QStringLiteral("CreateServiceFailure"));
  column->insertWidget(0, alert);
  return alert;
}

}  // namespace

QString serviceTypeText(ServiceType type) {
  return type == ServiceType::mcp ? QStringLiteral("ServiceType.mcp") : QStringLiteral("ServiceType.any");
}

// Reads back what serviceTypeText writes and also takes the bare "mcp". The comparison is
// case-sensitive, and any other text, the empty one included, becomes ServiceType::any.
ServiceType serviceTypeFromText(const QString& text) {
  return text == QLatin1String("ServiceType.mcp") || text == QLatin1String("mcp") ? ServiceType::mcp
                                                                                   : ServiceType::any;
}

QString newServiceDialogTitle(ServiceType type) {
  return type == ServiceType::mcp ? QStringLiteral("Add MCP Service") : QStringLiteral("New Service");
}

QString newServiceDialogDescription(ServiceType type) {
  return type == ServiceType::mcp ? QStringLiteral("Configure an MCP server for this room")
                                  : QStringLiteral("Pick from a template or create new service");
}

// Lets one odd item in the list become an entry with empty template text instead of failing the
// whole page.
Json serviceDirectoryMap(const Json& value) { return value.is_object() ? value : Json::object(); }

ServiceDirectoryEntry ServiceDirectoryEntry::fromJson(const Json& object) {
  ServiceDirectoryEntry entry;
  const auto it = object.find("template");
  // A missing or null template leaves the text empty; any other value is taken in its text form.
  if (it != object.end() && !it->is_null()) entry.templateText = json::textForm(*it);
  return entry;
}

// Only the template text is written. Whether an entry has rendered or failed is state of the open
// dialog and is lost in a round trip.
Json ServiceDirectoryEntry::toJson() const { return {{"template", templateText}}; }

ServiceDirectoryPage ServiceDirectoryPage::fromJson(const Json& object) {
  ServiceDirectoryPage page;
  const auto it = object.find("templates");
  // A missing or non-array "templates" gives an empty page, not a failure. fetchServiceDirectory
  // is stricter one level up and refuses a body that is not an object.
  if (it == object.end() || !it->is_array()) return page;
  for (const Json& item : *it) page.templates.push_back(ServiceDirectoryEntry::fromJson(serviceDirectoryMap(item)));
  return page;
}

Json ServiceDirectoryPage::toJson() const {
  Json items = Json::array();
  for (const auto& entry : templates) items.push_back(entry.toJson());
  return {{"templates", items}};
}

std::optional<QUrl> serviceDirectoryUrl(const QString& apiUrl) {
  const QUrl base(apiUrl);
  if (!base.isValid() || base.host().isEmpty()) return std::nullopt;
  const QString scheme = base.scheme().toLower();
  // Templates from here may be granted a room: never over plain http to
  // another machine.
  if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && ::tandrel::isLoopbackHost(base.host()))) {
    return std::nullopt;
  }
  // The leading slash makes this an absolute path, so a path on the API address is dropped: a base
  // ending in "/v1" still gives "/directory" at the root of the same host and port.
  return base.resolved(QUrl(QStringLiteral("/directory")));
}

async::Future<ServiceDirectoryPage> fetchServiceDirectory(const QString& apiUrl) {
  const auto url = serviceDirectoryUrl(apiUrl);
  // An unusable address is reported through the future as well, so loadDirectory needs just one
  // failure handler for this and for errors in the response.
  if (!url) {
    return async::Future<ServiceDirectoryPage>::failed(std::make_exception_ptr(
        PlainException("The service directory is only read over https: " + apiUrl.toStdString())));
  }
  HttpExchangeRequest request;
  request.method = "GET";
  request.url = *url;
  return sendHttpExchange(std::move(request)).then([](const HttpExchangeResponse& response) {
    // Only 200 is accepted; another success code such as 204 is also treated as a failure.
    if (response.status != 200) {
      throw PlainException("Unable to load the service directory. Status code: " + std::to_string(response.status));
    }
    Json body;
    // The parser's exception is replaced with a plain sentence, since the failure text ends up in
    // the directory area of the dialog.
    try {
      body = json::parse(response.body.toStdString());
    } catch (const std::exception&) {
      throw PlainException("The service directory is not JSON.");
    }
    if (!body.is_object()) throw PlainException("The service directory is not a JSON object.");
    return ServiceDirectoryPage::fromJson(body);
  });
}

// Without a result slot from the caller the widget makes its own, so closeWith can write to it
// without a test. ownClient_ is built from the member params_, because the argument has been moved
// from by then; params_ must therefore stay declared ahead of ownClient_ in the class.
NewServiceDialog::NewServiceDialog(NewServiceDialogParams params, Result result, QWidget* parent)
    : QWidget(parent),
      params_(std::move(params)),
      result_(result ? std::move(result) : std::make_shared<std::optional<ServiceSpec>>()),
      ownClient_(ownAccountClient(params_.client)) {
  setObjectName(QStringLiteral("NewServiceDialog"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  if (params_.type == ServiceType::mcp) {
    buildMcpOnlyForm(column);
  } else {
    buildMainForm(column);
    loadDirectory();
  }
}

NewServiceDialog::~NewServiceDialog() = default;

void NewServiceDialog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The title is set on the first show because the constructor runs before the widget has been
  // placed in a dialog, so Dialog::of could not find one there. titled_ keeps a later show from
  // overwriting a title changed in the meantime.
  if (titled_) return;
  titled_ = true;
  // A host that made the dialog around this body names it after the form.
  if (Dialog* dialog = Dialog::of(this)) {
    dialog->setTitle(newServiceDialogTitle(params_.type));
    dialog->setDescription(newServiceDialogDescription(params_.type));
  }
}

// Tells whether a result can still be delivered. The dialog's open state decides when there is
// one, otherwise the widget's own visibility. The awaiting paths ask this after a request, since
// the user can close the dialog while it runs.
bool NewServiceDialog::isShown() const {
  const Dialog* dialog = Dialog::of(this);
  return dialog ? dialog->isOpen() : isVisible();
}

void NewServiceDialog::closeWith(std::optional<ServiceSpec> spec) {
  *result_ = std::move(spec);
  // Finishing comes after the slot is filled, because whoever waits for the dialog reads the slot
  // once it closes. The dialog finishes with true for a spec and false for none; without a dialog
  // only the slot is written.
  if (Dialog* dialog = Dialog::of(this)) dialog->finish(result_->has_value());
}

void NewServiceDialog::buildMainForm(QVBoxLayout* column) {
  fromServiceYaml_ = newServiceChoice(QStringLiteral("From Service YAML"), "FromServiceYaml", this);
  // Closes with an empty ServiceSpec and sends no request. The slot then has a value, which lets
  // the opener tell this choice from a cancel, where it holds none.
  connect(fromServiceYaml_, &QPushButton::clicked, this, [this] { closeWith(ServiceSpec{}); });
  fromTemplateYaml_ = newServiceChoice(QStringLiteral("From Template YAML"), "FromTemplateYaml", this);
  connect(fromTemplateYaml_, &QPushButton::clicked, this, [this] { async::detach(openTemplateSheet()); });
  fromMcpUrl_ = newServiceChoice(QStringLiteral("From MCP URL"), "FromMcpUrl", this);
  connect(fromMcpUrl_, &QPushButton::clicked, this, [this] { async::detach(promptForMcpUrl()); });
  column->addWidget(fromServiceYaml_);
  column->addWidget(fromTemplateYaml_);
  column->addWidget(fromMcpUrl_);
  auto* separator = new QFrame(this);
  separator->setObjectName(QStringLiteral("DirectorySeparator"));
  separator->setFrameShape(QFrame::HLine);
  separator->setFixedHeight(1);
  separator->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(color(colors::kBorder).name()));
  column->addWidget(separator);
  directoryBox_ = new QWidget(this);
  directoryBox_->setObjectName(QStringLiteral("ServiceDirectory"));
  directoryLayout_ = new QVBoxLayout(directoryBox_);
  directoryLayout_->setContentsMargins(0, 0, 0, 0);
  directoryLayout_->setSpacing(8);
  column->addWidget(directoryBox_);
  column->addStretch();
}

// Each entry must have either rendered or failed. With three templates, two rendered and one
// refused is complete, while one still pending is not. An empty directory is complete as soon as
// it has loaded; a directory that failed to load is not.
bool NewServiceDialog::directoryComplete() const {
  if (directoryPhase_ != DirectoryPhase::ready) return false;
  return std::all_of(directory_.templates.begin(), directory_.templates.end(),
                     [](const ServiceDirectoryEntry& entry) { return entry.rendered || entry.failure; });
}

QString NewServiceDialog::directoryFailureText() const {
  return directoryFailure_ ? failureText(directoryFailure_) : QString();
}

void NewServiceDialog::loadDirectory() {
  // Each load takes a new number and its callbacks keep a copy. An answer stamped 4 that arrives
  // while the counter stands at 5 belongs to a replaced list and is dropped.
  const int generation = ++directoryGeneration_;
  directoryPhase_ = DirectoryPhase::loading;
  directoryFailure_ = nullptr;
  directory_ = {};
  rebuildDirectory();
  const auto config = appConfig();
  // The client's base address stands in when the app has no configuration.
  const QString apiUrl = QString::fromStdString(config ? config->apiUrl() : params_.client.baseUrl());
  fetchServiceDirectory(apiUrl).then(
      this,
      [this, generation](const ServiceDirectoryPage& page) {
        if (generation != directoryGeneration_) return;
        directory_ = page;
        directoryPhase_ = DirectoryPhase::ready;
        rebuildDirectory();
        // The list is already on screen with a disabled placeholder for each template when the
        // renders start. They run independently and may finish in any order, since each writes
        // only to its own index.
        for (std::size_t i = 0; i < directory_.templates.size(); ++i) renderEntry(i, generation);
      },
      [this, generation](std::exception_ptr failure) {
        if (generation != directoryGeneration_) return;
        directoryFailure_ = std::move(failure);
        directoryPhase_ = DirectoryPhase::failed;
        rebuildDirectory();
      });
}

void NewServiceDialog::renderEntry(std::size_t index, int generation) {
  ownClient_.renderTemplate(directory_.templates[index].templateText, {})
      .then(
          this,
          [this, index, generation](const ServiceTemplateSpec& rendered) {
            // This check has to come before the index is used: a reload replaces directory_, so an
            // old index could point to another template or past the end.
            if (generation != directoryGeneration_) return;
            directory_.templates[index].rendered = rendered;
            rebuildDirectory();
          },
          [this, index, generation](std::exception_ptr failure) {
            if (generation != directoryGeneration_) return;
            // The failure is kept on its own entry, so one refused template leaves the others
            // usable.
            directory_.templates[index].failure = std::move(failure);
            rebuildDirectory();
          });
}

void NewServiceDialog::rebuildDirectory() {
  // buildMcpOnlyForm creates no directory layout, so there is nothing to rebuild in that form.
  if (!directoryLayout_) return;
  entryButtons_.clear();
  // Layout items can be deleted at once, but their widgets have to wait for the event loop. A
  // press on "Retry" reaches this loop through loadDirectory while that button's clicked signal is
  // still being delivered, and deleting the button right here would destroy the sender.
  while (auto* item = directoryLayout_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  if (directoryPhase_ == DirectoryPhase::loading) {
    auto* spinner = new Spinner(20);
    spinner->setObjectName(QStringLiteral("DirectoryLoading"));
    directoryLayout_->addWidget(spinner, 0, Qt::AlignHCenter);
    return;
  }
  if (directoryPhase_ == DirectoryPhase::failed) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(directoryFailureText());
    text->setObjectName(QStringLiteral("DirectoryFailure"));
    // The failure may carry text from elsewhere, such as a server's reply, so the label must not
    // interpret it as rich text.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(color(colors::kDestructive).name()));
    directoryFailureLabel_ = text;
    line->addWidget(text, 1);
    auto* retry = new QPushButton(QStringLiteral("Retry"));
    retry->setObjectName(QStringLiteral("DirectoryRetry"));
    setButtonVariant(retry, "secondary");
    connect(retry, &QPushButton::clicked, this, [this] { loadDirectory(); });
    retry_ = retry;
    line->addWidget(retry);
    directoryLayout_->addWidget(row);
    return;
  }
  for (std::size_t i = 0; i < directory_.templates.size(); ++i) {
    const auto& entry = directory_.templates[i];
    QPushButton* button = nullptr;
    if (entry.rendered) {
      button = newServiceChoice(QString::fromStdString(entry.rendered->metadata.name), "DirectoryEntry", nullptr);
      connect(button, &QPushButton::clicked, this, [this, i] { async::detach(chooseEntry(i)); });
    } else if (entry.failure) {
      button = newServiceChoice(QStringLiteral("Unavailable template"), "DirectoryEntry", nullptr);
      button->setEnabled(false);
      button->setToolTip(failureText(entry.failure));
    } else {
      // Still rendering: its place is kept, so entries do not jump.
      button = newServiceChoice(QStringLiteral("Loading template…"), "DirectoryEntry", nullptr);
      button->setEnabled(false);
    }
    // One button is kept for each template, disabled ones included, so a position in entryButtons_
    // equals the index in directory_.templates. Positions in the layout do not, because a failed
    // entry adds a label below its button.
    entryButtons_.push_back(button);
    directoryLayout_->addWidget(button);
    if (entry.failure) {
      auto* error = new QLabel(failureText(entry.failure));
      error->setObjectName(QStringLiteral("DirectoryEntryFailure"));
      error->setTextFormat(Qt::PlainText);
      error->setWordWrap(true);
      error->setStyleSheet(QStringLiteral("color: %1;").arg(color(colors::kDestructive).name()));
      directoryLayout_->addWidget(error);
    }
  }
}

async::Task<void> NewServiceDialog::chooseEntry(std::size_t index) {
  co_await async::bind(this);
  // The index was captured when the button was built, so it is checked again against the current
  // list before use.
  if (index >= directory_.templates.size() || !directory_.templates[index].rendered) co_return;
  const ServiceDirectoryEntry entry = directory_.templates[index];
  const std::optional<ServiceSpec> created = co_await showConfigureTemplateDialog(*entry.rendered, entry.templateText);
  // Leaving the configure dialog without creating anything gives none, and this dialog then closes
  // too. The MCP-only form differs: it stays open for another try.
  closeWith(created);
}

async::Task<void> NewServiceDialog::openTemplateSheet() {
  co_await async::bind(this);
  auto* sheet = new Dialog(this, DialogPlacement::sheetRight);
  sheet->setObjectName(QStringLiteral("ServiceTemplateSheet"));
  sheet->setTitle(QStringLiteral("Service Template"));
  sheet->setDescription(QStringLiteral("Provide the YAML for a service template"));
  const int windowWidth = window() ? window()->width() : 1200;
  // The sheet takes the window's width up to 1200: a window 900 wide gives 900, one 1600 wide
  // gives 1200.
  sheet->setExtent(std::min(1200, windowWidth));
  // Both slots are shared so that they outlast the sheet. The editor's callback fills the text,
  // the answer to "Continue" fills the rendered spec, and both are read below after the sheet has
  // closed.
  auto kept = std::make_shared<QString>();
  auto rendered = std::make_shared<std::optional<ServiceTemplateSpec>>();
  sheet->setBody(new ServiceTemplateSpecEditor([kept](const QString& text) { *kept = text; }));
  QPointer<Dialog> guard(sheet);
  auto* proceed = sheet->addAction(QStringLiteral("Continue"), "primary", [this, guard, kept, rendered] {
    if (!guard) return;
    // The sheet closes only once the text has rendered as a template. A refusal appears as a toast
    // and leaves the sheet open, so the YAML can be corrected.
    ownClient_.renderTemplate(kept->toStdString(), {})
        .then(
            guard.data(),
            [guard, rendered](const ServiceTemplateSpec& spec) {
              *rendered = spec;
              if (guard) guard->finish(true);
            },
            [guard](std::exception_ptr failure) {
              if (guard) showFailureToast(guard, QStringLiteral("Error with Template"), failureText(failure));
            });
  });
  proceed->setObjectName(QStringLiteral("TemplateContinue"));
  const async::Future<QVariant> closed = sheet->open();
  (void)co_await closed;
  // Nothing was rendered, so the sheet was closed without a usable template; the dialog beneath
  // stays open for another choice.
  if (!*rendered) co_return;
  const std::optional<ServiceSpec> created = co_await showConfigureTemplateDialog(**rendered, kept->toStdString());
  closeWith(created);
}

async::Task<void> NewServiceDialog::promptForMcpUrl() {
  co_await async::bind(this);
  auto* prompt = new Dialog(this);
  prompt->setObjectName(QStringLiteral("McpUrlPrompt"));
  prompt->setTitle(QStringLiteral("MCP Server URL"));
  prompt->setDescription(QStringLiteral("Create a service that points to an MCP server"));
  auto* field = new QLineEdit;
  field->setObjectName(QStringLiteral("McpUrl"));
  field->setPlaceholderText(kNewServiceMcpPlaceholder);
  prompt->setBody(field);
  auto address = std::make_shared<QString>();
  QPointer<Dialog> guard(prompt);
  prompt->addAction(QStringLiteral("Cancel"), "outline", [guard] {
    if (guard) guard->dismiss();
  });
  prompt->addAction(QStringLiteral("Continue"), "primary", [guard, field, address] {
    if (!guard) return;
    const QString trimmed = field->text().trimmed();
    // Blank input keeps the prompt open. The shared address is written only for real text, just
    // before finishing.
    if (trimmed.isEmpty()) {
      showFailureToast(guard, QStringLiteral("Invalid MCP URL"), kNewServiceNeedsUrl);
      return;
    }
    *address = trimmed;
    guard->finish(true);
  });
  const async::Future<QVariant> closed = prompt->open();
  (void)co_await closed;
  // An empty address therefore means the prompt was cancelled or dismissed, and the choices stay
  // open.
  if (address->isEmpty()) co_return;
  try {
    const std::optional<ServiceSpec> created = co_await discoverMcpService(address->toStdString());
    // Discovery and configuration both take time, and the dialog may have been closed meanwhile;
    // closeWith is then skipped.
    if (isShown()) closeWith(created);
  } catch (const std::exception&) {
    showFailureToast(this, QStringLiteral("Error discovering MCP"), failureText(std::current_exception()));
  }
}

async::Future<std::optional<ServiceSpec>> NewServiceDialog::discoverMcpService(std::string address) {
  QPointer<NewServiceDialog> self(this);
  return ownClient_.discoverMcpServiceTemplate(address).then(
      [self](const ServiceTemplateSpec& spec) -> async::Future<std::optional<ServiceSpec>> {
        // The widget went away during discovery, so there is no place to open the configure
        // dialog, and the result is none.
        if (!self) return async::Future<std::optional<ServiceSpec>>::value(std::nullopt);
        // Discovery yields a spec without any source text. Its JSON dump serves as the template
        // text that the creation request has to send.
        return self->showConfigureTemplateDialog(spec, json::dump(spec.toJson()));
      });
}

// Lets the user fill in a template's values and sends the creation from inside that dialog. The
// returned future resolves when the dialog closes: with the new spec after a success, with none if
// the user leaves it earlier.
async::Future<std::optional<ServiceSpec>> NewServiceDialog::showConfigureTemplateDialog(ServiceTemplateSpec spec,
                                                                                        std::string templateText) {
  if (!isShown()) return async::Future<std::optional<ServiceSpec>>::value(std::nullopt);
  auto created = std::make_shared<std::optional<ServiceSpec>>();
  // The builder and the click handler capture copies instead of `this`, so they do not depend on
  // this widget still being there when they run.
  const NewServiceDialogParams params = params_;
  auto builder = [params, templateText, created](QWidget* context, const devtools::TemplateValues& values,
                                                  std::function<bool()> validate) -> std::vector<QWidget*> {
    auto* create = new QPushButton(QStringLiteral("Create Service"));
    create->setObjectName(QStringLiteral("CreateServiceFromTemplate"));
    setButtonVariant(create, "primary");
    QPointer<QWidget> form(context);
    QPointer<QPushButton> button(create);
    // The values are captured by reference so that a press reads what is entered at that moment,
    // not what was there when the button was built. The map must therefore live at least as long
    // as the button.
    QObject::connect(create, &QPushButton::clicked, create, [params, templateText, created, form, button, &values,
                                                            validate] {
      if (!validate()) return;
      TextMap typed;
      for (const auto& [name, value] : values) typed.set(name, value);
      // Disabled before the request goes out, so a second press cannot create the service twice;
      // the failure branch enables it again.
      if (button) button->setEnabled(false);
      if (auto* alert = form ? newServiceFailureAlert(form) : nullptr) alert->clear();
      const std::string project = params.projectId.toStdString();
      // A room name decides where the service goes: with one it is created in that room of the
      // project, without one in the project itself.
      const auto request =
          params.roomName ? params.client.createRoomServiceFromTemplate(project, params.roomName->toStdString(),
                                                                        templateText, typed)
                          : params.client.createServiceFromTemplate(project, templateText, typed);
      request.then(
          button.data(),
          [params, created, form](const ServiceSpec& spec) {
            *created = spec;
            // The spec is stored and announced before the dialog is finished, because finishing it
            // resolves the future that reads `created`.
            if (params.onCreated) params.onCreated(spec);
            if (Dialog* dialog = form ? Dialog::of(form) : nullptr) dialog->finish(true);
          },
          [form, button](std::exception_ptr failure) {
            // The dialog stays open with what was entered.
            if (button) button->setEnabled(true);
            if (auto* alert = form ? newServiceFailureAlert(form) : nullptr) alert->showFailure(failureText(failure));
          });
    });
    return {create};
  };
  Dialog* dialog = devtools::openConfigureServiceTemplateDialog(this, std::move(spec), newServiceMailDomain(),
                                                                std::move(builder));
  return dialog->open().then([created](const QVariant&) { return *created; });
}

void NewServiceDialog::buildMcpOnlyForm(QVBoxLayout* column) {
  mcpField_ = new QLineEdit(this);
  mcpField_->setObjectName(QStringLiteral("McpUrl"));
  mcpField_->setPlaceholderText(kNewServiceMcpPlaceholder);
  column->addWidget(mcpField_);
  mcpError_ = new QLabel(this);
  mcpError_->setObjectName(QStringLiteral("McpUrlError"));
  mcpError_->setTextFormat(Qt::PlainText);
  mcpError_->setWordWrap(true);
  mcpError_->setStyleSheet(QStringLiteral("color: %1;").arg(color(colors::kDestructive).name()));
  mcpError_->hide();
  column->addWidget(mcpError_);
  // textEdited fires only for changes made by the user, not for setText. The old error disappears
  // with the first keystroke.
  connect(mcpField_, &QLineEdit::textEdited, this, [this] {
    mcpError_->clear();
    mcpError_->hide();
  });
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  setButtonVariant(cancel_, "outline");
  connect(cancel_, &QPushButton::clicked, this, [this] { closeWith(std::nullopt); });
  row->addWidget(cancel_);
  continue_ = new QPushButton(QStringLiteral("Continue"), this);
  continue_->setObjectName(QStringLiteral("McpContinue"));
  setButtonVariant(continue_, "primary");
  // The button gets a layout of its own so that the spinner sits centred inside it; setBusy blanks
  // the label while the spinner is visible.
  auto* spinnerRow = new QHBoxLayout(continue_);
  spinnerRow->setContentsMargins(0, 0, 0, 0);
  continueSpinner_ = new Spinner(14, continue_);
  continueSpinner_->hide();
  spinnerRow->addWidget(continueSpinner_, 0, Qt::AlignCenter);
  connect(continue_, &QPushButton::clicked, this, [this] { async::detach(submitMcpUrl()); });
  row->addWidget(continue_);
  column->addLayout(row);
}

// Touches widgets that only buildMcpOnlyForm creates, so it may be called only while that form is
// in use.
void NewServiceDialog::setBusy(bool busy) {
  busy_ = busy;
  cancel_->setEnabled(!busy);
  continue_->setEnabled(!busy);
  continue_->setText(busy ? QString() : QStringLiteral("Continue"));
  continueSpinner_->setVisible(busy);
}

async::Task<void> NewServiceDialog::submitMcpUrl() {
  // The flag is tested before anything else, so a submission that is still running is not started
  // a second time.
  if (busy_) co_return;
  co_await async::bind(this);
  const QString address = mcpField_->text().trimmed();
  if (address.isEmpty()) {
    mcpError_->setText(kNewServiceNeedsUrl);
    mcpError_->show();
    co_return;
  }
  mcpError_->clear();
  mcpError_->hide();
  // The form stays busy through discovery and also while the configure dialog is open, since the
  // awaited future resolves only when that dialog closes.
  setBusy(true);
  try {
    const std::optional<ServiceSpec> created = co_await discoverMcpService(address.toStdString());
    // None means the configure dialog was left without creating a service. Control then falls
    // through to the last line, which unlocks the form with the address still in the field.
    if (created && isShown()) {
      setBusy(false);
      closeWith(created);
      co_return;
    }
  } catch (const std::exception&) {
    const QString text = failureText(std::current_exception());
    // The user may have closed the dialog while discovery ran, so the error is shown only if the
    // form is still there to show it.
    if (isShown()) {
      mcpError_->setText(text);
      mcpError_->show();
      showFailureToast(this, QStringLiteral("Error discovering MCP"), text);
    }
  }
  if (isShown()) setBusy(false);
}

async::Future<std::optional<ServiceSpec>> showNewServiceDialog(QWidget* context, NewServiceDialogParams params) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("NewService"));
  dialog->setTitle(newServiceDialogTitle(params.type));
  dialog->setDescription(newServiceDialogDescription(params.type));
  dialog->setExtent(480);
  // The slot is shared by the body and the callback below, so the result can be read without
  // touching the widget after the dialog has closed. Closing the dialog without going through
  // closeWith leaves it at none.
  auto result = std::make_shared<std::optional<ServiceSpec>>();
  // The params are moved only here, because the title and description above still read their type.
  dialog->setBody(new NewServiceDialog(std::move(params), result));
  return dialog->open().then([result](const QVariant&) { return *result; });
}

}  // namespace tandrel::studio
