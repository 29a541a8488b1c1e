/*
 * Shows and saves a project's provider settings. A Resource loads the settings, and its listener
 * calls rebuild, which swaps between a progress view, a failure text and the form. Once the form
 * exists rebuild does nothing, so later loads cannot replace typed text. Saving validates the
 * form, loads the settings anew, merges the typed values into that copy and uploads the result.
 * The load and the save share one reading routine, and the admission flag fixed when the form is
 * built decides both which fields appear and how they are merged.
 */
#include "tandrel_studio/accounts/project_integrations.h"

#include "components/forms/controlled_form.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "tandrel_studio/accounts/administration_texts.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/masked_input.h"
#include "tandrel_studio/accounts/project_settings_file.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// A one-line text field, optionally after a fixed "https://".
class ProviderTextField final : public FormField {
public:
  ProviderTextField(const ProviderSettingsField& spec, QWidget* parent = nullptr)
      : FormField(spec.id, spec.label, spec.description, parent), input_(new QLineEdit) {
    input_->setPlaceholderText(spec.placeholder);
    if (spec.masked) maskWithRevealToggle(input_);
    // textEdited fires for the user's typing but not for setText, so filling the field through
    // setValue does not report a change.
    QObject::connect(input_, &QLineEdit::textEdited, this, [this] { changed(); });
    if (!spec.address) {
      setEditor(input_);
      return;
    }
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* prefix = new QLabel(QStringLiteral("https://"));
    prefix->setObjectName(QStringLiteral("HttpsPrefix"));
    setTextStyle(prefix, "muted");
    row->addWidget(prefix);
    row->addWidget(input_, 1);
    setEditor(box);
  }
  [[nodiscard]] Json value() const override { return input_->text().toStdString(); }
  void setValue(const Json& value) override {
    input_->setText(value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString());
  }
  [[nodiscard]] QLineEdit* input() const { return input_; }

private:
  QLineEdit* input_;
};

// Takes its arguments by value because a coroutine can outlive the references its caller holds.
// Only NotFoundException turns into an empty object; other failures pass to the caller, which
// keeps an unreadable file from being taken for an empty one.
async::Task<Json> loadProjectSettings(Tandrel client, std::string projectId) {
  QByteArray bytes;
  bool missing = false;
  try {
    bytes = co_await client.download(projectId);
  } catch (const NotFoundException&) {
    missing = true;
  }
  if (missing) co_return Json::object();
  co_return readProjectSettings(bytes);
}

}  // namespace

ProjectIntegrations::ProjectIntegrations(Tandrel client, QString projectId, QWidget* parent)
    : QWidget(parent), client_(std::move(client)), projectId_(std::move(projectId)), layout_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("ProjectIntegrations"));
  layout_->setContentsMargins(0, 0, 0, 0);
  // The loader captures copies and not `this`, so a load still running does not reach into a
  // destroyed widget.
  settings_ = std::make_unique<Resource<Json>>(
      [client = client_, project = projectId_.toStdString()] { return load(client, project); });
  // listening_ is declared last and therefore destroyed first, before the settings and the
  // pointers that rebuild uses.
  listening_ = settings_->addListener([this] { rebuild(); });
  // The first call puts up the view for the present state without waiting for the listener.
  rebuild();
}

ProjectIntegrations::~ProjectIntegrations() = default;

async::Future<Json> ProjectIntegrations::load(const Tandrel& client, const std::string& projectId) {
  return loadProjectSettings(client, projectId);
}

void ProjectIntegrations::rebuild() {
  if (form_) return;  // the form, once shown, keeps what is typed
  QWidget* next = nullptr;
  // A value is looked for before a failure, so settings that were read win over an error.
  if (settings_->value()) {
    current_ = *settings_->value();
    next = buildForm(*current_);
  } else if (settings_->hasFailed()) {
    auto* text = new CenteredText("Unable to read the project settings: " + failureText(settings_->error()));
    text->setObjectName(QStringLiteral("IntegrationsLoadError"));
    text->setTextStyle("error");
    next = text;
  } else {
    // A progress view already on show is kept, not replaced by a new one.
    if (dynamic_cast<CenteredProgress*>(shown_.data())) return;
    next = new CenteredProgress;
  }
  swapChild(layout_, shown_, next);
}

QWidget* ProjectIntegrations::buildForm(const Json& settings) {
  // Fixed here for the life of the form, and read again by save, so the merge works with the same
  // set of fields the user saw.
  admissionShown_ = supportsAdmissionController(settings);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget;
  auto* outer = new QHBoxLayout(page);
  outer->setContentsMargins(24, 24, 24, 24);
  auto* column = new QWidget;
  column->setMaximumWidth(640);
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* fields = new QVBoxLayout(column);
  fields->setContentsMargins(0, 0, 0, 0);
  fields->setSpacing(16);
  auto* notice = new QLabel(QStringLiteral(
      "These settings are kept in the project's storage: anyone with storage access to this project can read them, "
      "keys and tokens included."));
  notice->setObjectName(QStringLiteral("IntegrationsStorageNotice"));
  notice->setWordWrap(true);
  setTextStyle(notice, "muted");
  fields->addWidget(notice);
  auto* alert = new FormFailureAlert;
  alert_ = alert;
  fields->addWidget(alert);
  const bool admission = admissionShown_;
  auto* form = new ControlledForm([settings, admission](QWidget*, FormController&, Form&) {
    auto* content = new QWidget;
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(16);
    for (const auto& spec : providerSettingsFields()) {
      if (spec.admission && !admission) continue;
      auto* field = new ProviderTextField(spec);
      field->setValue(providerFieldText(settings, spec).toStdString());
      if (spec.address) {
        // get<std::string>() needs no type test here, since ProviderTextField::value() always
        // gives a string.
        field->setValidator([](const Json& value) { return providerAddressError(QString::fromStdString(value.get<std::string>())); });
      } else if (spec.id == QLatin1String("admission_url")) {
        field->setValidator([](const Json& value) { return admissionAddressError(QString::fromStdString(value.get<std::string>())); });
      }
      list->addWidget(field);
    }
    return content;
  });
  form_ = form;
  fields->addWidget(form);
  fields->addStretch(1);
  outer->addStretch(0);
  outer->addWidget(column, 1);
  outer->addStretch(0);
  scroll->setWidget(page);
  // "Save" stays in view under the fields however far they scroll.
  auto* shell = new QWidget;
  auto* stack = new QVBoxLayout(shell);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  stack->addWidget(scroll, 1);
  auto* bar = new QWidget;
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(24, 12, 24, 16);
  auto* barColumn = new QWidget;
  // The same 640 limit and 24 side margins as the fields' column, so that "Save" lines up with
  // them; change both together.
  barColumn->setMaximumWidth(640);
  barColumn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* buttons = new QHBoxLayout(barColumn);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addStretch(1);
  auto* save = new QPushButton(QStringLiteral("Save"));
  setButtonVariant(save, "primary");
  save_ = save;
  // `this->` is needed: the local button `save` hides the method of that name.
  QObject::connect(save, &QPushButton::clicked, this, [this] { this->save().ignore(); });
  buttons->addWidget(save);
  barRow->addStretch(0);
  barRow->addWidget(barColumn, 1);
  barRow->addStretch(0);
  stack->addWidget(bar);
  return shell;
}

async::Task<void> ProjectIntegrations::save() {
  // saving_ is set before the first co_await and cleared at the end, so a second call during a
  // save returns without effect.
  if (!form_ || saving_) co_return;
  Form& fields = form_->form();
  fields.save();
  if (!fields.validate()) co_return;
  std::map<QString, QString> values;
  // Kept in a local because items() refers to the object it was called on, which has to outlive
  // the loop.
  const Json typed = fields.value();
  for (const auto& [key, value] : typed.items()) {
    if (value.is_string()) values[QString::fromStdString(key)] = QString::fromStdString(value.get<std::string>());
  }
  // The page may be destroyed during either co_await. What the requests need is therefore copied
  // into locals, and members are touched afterwards only once `self` has proved to be alive.
  QPointer<ProjectIntegrations> self(this);
  saving_ = true;
  form_->controller().setEnabled(false);
  save_->setEnabled(false);
  save_->setIcon(glyphIcon(icons::kLoaderCircle));
  alert_->clear();
  const std::string project = projectId_.toStdString();
  const Tandrel client = client_;
  const bool admission = admissionShown_;
  try {
    // The edit goes onto the file as it is now, so a change made meanwhile
    // elsewhere survives.
    const Json fresh = co_await load(client, project);
    const Json next = applyProviderSettings(fresh, values, admission);
    // Reached only after a successful load: if that throws, the handler below runs and nothing is
    // uploaded.
    co_await client.upload(projectSettingsBytes(next), project);
    if (!self) co_return;
    // Updated only after the upload has succeeded, so after a failure current() still gives the
    // settings last read or saved.
    current_ = next;
  } catch (const std::exception&) {
    if (!self) co_return;
    alert_->showFailure("Unable to save settings: " + QString::fromStdString(friendlyApiError(std::current_exception())));
  }
  // Success and failure both arrive here, and the form is unlocked either way with the typed
  // values still in it.
  saving_ = false;
  if (form_) form_->controller().setEnabled(true);
  if (save_) {
    save_->setEnabled(true);
    save_->setIcon(QIcon());
  }
}

}  // namespace tandrel::studio
