/*
 * Builds a form from the variables of a service template and keeps the edited values in vars_. The
 * constructor computes the initial values, creates the fields, hands them to the form and only
 * then asks the caller for its action buttons. Edits flow from each editor through valueChanged()
 * into vars_, which the buttons were given by reference, while validate() goes through the form
 * and its per-field validators. The buttons and their callbacks therefore depend on this widget
 * staying alive. The dialog wraps the same form with two cards above the fields.
 */
#include "devtools/views/configure_service_template.h"

#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/searchable_select.h"
#include "devtools/views/flow_dialog_text_styles.h"
#include "devtools/views/service_template_cards.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QPointer>
#include <QVBoxLayout>

namespace tandrel::devtools {
namespace {

constexpr int kTemplateFieldGap = 10;
constexpr int kTemplateActionGap = 16;

// An e-mail address typed as its local part, the domain shown after it.
class TemplateEmailField final : public studio::FormField {
public:
  TemplateEmailField(QString id, const QString& label, const QString& description, const QString& domain)
      : FormField(std::move(id), label, description, nullptr), domain_(domain), line_(new QLineEdit) {
    auto* editor = new QWidget;
    auto* row = new QHBoxLayout(editor);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    line_->setObjectName(QStringLiteral("TemplateEmailLocalPart"));
    row->addWidget(line_, 1);
    if (!templateMailDomain(domain_).isEmpty()) {
      auto* suffix = new QLabel(QStringLiteral("@") + templateMailDomain(domain_));
      suffix->setObjectName(QStringLiteral("TemplateEmailDomain"));
      suffix->setTextFormat(Qt::PlainText);
      row->addWidget(suffix);
    }
    // textEdited reports user edits only, not setText(), so setValue() does not announce a change.
    QObject::connect(line_, &QLineEdit::textEdited, this, [this] { changed(); });
    setEditor(editor);
  }
  [[nodiscard]] Json value() const override { return emailValueOf(line_->text(), domain_).toStdString(); }
  // The inverse of value(): the editor holds just the local part, so a full address has to be cut
  // down first. Anything but a string is treated as empty.
  void setValue(const Json& value) override {
    line_->setText(emailLocalPart(value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString(),
                                  domain_));
  }
  [[nodiscard]] QLineEdit* lineEdit() const { return line_; }

private:
  QString domain_;
  QLineEdit* line_;
};

QLabel* templateLabel(const QString& text, const FlowDialogTextStyle& style) {
  auto* label = new QLabel(text);
  // Notes and paths come from the template; as plain text, any markup in them is shown literally
  // instead of being rendered.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  applyFlowDialogTextStyle(label, style);
  return label;
}

}  // namespace

void useAdaptiveInputContextMenu(QLineEdit* field) { field->setContextMenuPolicy(Qt::DefaultContextMenu); }

// vars_ is computed from spec_, not from the moved-from parameter, which works because spec_ is
// declared before it and so initialized first.
ConfigureServiceTemplate::ConfigureServiceTemplate(ServiceTemplateSpec spec, std::vector<QWidget*> leading,
                                                   QString mailDomain, TemplateActionsBuilder buildActions,
                                                   QWidget* parent)
    : QWidget(parent), spec_(std::move(spec)), mailDomain_(std::move(mailDomain)), vars_(initialTemplateValues(spec_)) {
  setObjectName(QStringLiteral("ConfigureServiceTemplate"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(kTemplateActionGap);

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("ConfigureServiceTemplateContent"));
  // Lets eventFilter() see the presses that land on the content itself.
  content->installEventFilter(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 8, 0);
  column->setSpacing(kTemplateFieldGap);
  for (auto* view : leading) column->addWidget(view);
  if (spec_.variables) {
    for (const auto& variable : *spec_.variables) column->addWidget(buildField(variable));
  }
  for (const auto& [note, path] : roomMountNotes(spec_)) {
    auto* box = new QWidget;
    auto* lines = new QVBoxLayout(box);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    lines->addWidget(templateLabel(note, flowDialogInputLabelStyle()));
    auto* shownPath = templateLabel(path, flowDialogSecondaryTextStyle());
    shownPath->setObjectName(QStringLiteral("TemplateMountPath"));
    lines->addWidget(shownPath);
    column->addWidget(box);
  }
  column->addStretch(1);

  form_ = new studio::Form;
  // Variable names may hold dots: they are never grouped.
  form_->setFieldIdSeparator(QStringLiteral("\x1f"));
  form_->setContent(content);
  // The keys are the variable names, which buildField() also uses as field ids; the two must stay
  // the same for the values to reach their fields.
  Json initial = Json::object();
  for (const auto& [name, value] : vars_) initial[name] = value;
  form_->setInitialValue(initial);

  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("ConfigureServiceTemplateScroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidget(form_);
  outer->addWidget(scroll_, 1);

  auto* actionRow = new QHBoxLayout;
  actionRow->setSpacing(8);
  actionRow->addStretch(1);
  if (buildActions) {
    // Built last, so that form_ and scroll_ are set if a builder calls validate() at once. Such a
    // call still gets false, as the widget is not visible yet.
    actions_ = buildActions(this, vars_, [this] { return validate(); });
    for (auto* action : actions_) actionRow->addWidget(action);
  }
  outer->addLayout(actionRow);
}

// Creates the editor for the variable's kind, connects its edits to vars_, then attaches the
// validator and records the field by name. It runs before form_ is assigned, so form_ may be used
// inside handlers only, not while building.
QWidget* ConfigureServiceTemplate::buildField(const ServiceTemplateVariable& variable) {
  const QString id = QString::fromStdString(variable.name);
  const QString label = templateVariableLabel(variable);
  const QString description = QString::fromStdString(variable.description.value_or(""));
  const QString shownDescription = description.trimmed().isEmpty() ? QString() : capitalizeFirstWord(description);
  const std::string name = variable.name;
  studio::FormField* field = nullptr;
  switch (templateFieldKind(variable)) {
    case TemplateFieldKind::email: {
      auto* email = new TemplateEmailField(id, label, shownDescription, mailDomain_);
      if (variable.obscure) email->lineEdit()->setEchoMode(QLineEdit::Password);
      useAdaptiveInputContextMenu(email->lineEdit());
      connect(email->lineEdit(), &QLineEdit::textEdited, this,
              [this, name, email] { valueChanged(name, QString::fromStdString(email->value().get<std::string>())); });
      field = email;
      break;
    }
    case TemplateFieldKind::route:
    case TemplateFieldKind::text: {
      auto* text = new studio::TextFormField(id, label, shownDescription);
      // The route kind shares this editor but is left readable even when the variable is marked
      // obscure.
      if (variable.obscure && templateFieldKind(variable) == TemplateFieldKind::text) {
        text->lineEdit()->setEchoMode(QLineEdit::Password);
      }
      useAdaptiveInputContextMenu(text->lineEdit());
      // vars_ gets the trimmed text while the editor keeps what was typed: " web " is stored as
      // "web".
      connect(text->lineEdit(), &QLineEdit::textEdited, this,
              [this, name](const QString& typed) { valueChanged(name, typed.trimmed()); });
      field = text;
      break;
    }
    case TemplateFieldKind::choice: {
      std::vector<studio::SelectOption> options;
      // Relies on templateFieldKind() returning choice only for a variable that has enum values.
      for (const auto& value : *variable.enum_) {
        options.push_back({QString::fromStdString(value), QString::fromStdString(value)});
      }
      auto* choice = new studio::SelectFormField(id, label, std::move(options), shownDescription);
      choice->select()->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      choice->select()->setOnChanged([this, name, choice](const QString& value) {
        valueChanged(name, value);
        // Before the first validation a choice shows no error; after it, a new selection updates
        // the error at once.
        if (form_->hasBeenValidated()) choice->validate();
      });
      field = choice;
      break;
    }
  }
  // `field` is used unconditionally from here on, so a new TemplateFieldKind needs a case above
  // that sets it.
  field->setObjectName(QStringLiteral("TemplateField"));
  // The variable is captured by value, so the validator does not depend on the lifetime of the
  // reference passed in. A value that is not a string is checked as an empty one.
  field->setValidator([variable](const Json& value) {
    return templateValueError(variable, value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString());
  });
  // The title is found by its text among the direct children, so the styling applies only while
  // the field shows the label unchanged.
  for (auto* label : field->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    if (label->text() == templateVariableLabel(variable)) applyFlowDialogTextStyle(label, flowDialogInputLabelStyle());
  }
  fields_.emplace_back(name, field);
  return field;
}

void ConfigureServiceTemplate::valueChanged(const std::string& name, const QString& value) {
  // Changes the map in place, so holders of the reference from values() see the new value.
  vars_[name] = value.toStdString();
}

studio::FormField* ConfigureServiceTemplate::field(const std::string& name) const {
  for (const auto& [fieldName, field] : fields_) {
    if (fieldName == name) return field;
  }
  return nullptr;
}

bool ConfigureServiceTemplate::validate() {
  // A hidden form counts as failed without its fields being checked, so an action cannot go ahead
  // on it.
  if (!isVisible()) return false;
  const bool valid = form_->validate();
  if (!valid) {
    // fields_ follows the order of the variables, so the first field with an error is also the
    // topmost one.
    for (const auto& [name, field] : fields_) {
      if (field->error().isEmpty()) continue;
      // Once the error lines are laid out, so that the whole field shows.
      QTimer::singleShot(0, this, [this, shown = QPointer<QWidget>(field)] {
        // The field may be gone by the time the timer fires, hence the guarded pointer; the timer
        // itself is dropped if this widget is destroyed. The 24 leaves some vertical room around
        // the field.
        if (shown) scroll_->ensureWidgetVisible(shown, 0, 24);
      });
      break;
    }
  }
  return valid;
}

bool ConfigureServiceTemplate::eventFilter(QObject* watched, QEvent* event) {
  // A press beside the fields takes the keyboard focus away from them.
  if (event->type() == QEvent::MouseButtonPress) {
    // Focus held outside this widget is left alone.
    if (auto* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
  }
  // The base returns false, so the press still reaches the content after the focus was cleared.
  return QWidget::eventFilter(watched, event);
}

ConfigureServiceTemplateDialog::ConfigureServiceTemplateDialog(ServiceTemplateSpec spec, QString mailDomain,
                                                               TemplateActionsBuilder buildActions, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("ConfigureServiceTemplateDialog"));
  setFont(flowDialogSecondaryTextStyle().font);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // The cards are built in a statement of their own because the next one moves `spec` away; within
  // a single call the order of the arguments would not be guaranteed.
  std::vector<QWidget*> leading{new ServiceNameCard(spec), new ServiceInfoCard(spec)};
  form_ = new ConfigureServiceTemplate(std::move(spec), std::move(leading), std::move(mailDomain),
                                       std::move(buildActions));
  // Fixes the scrolling part only; the row of buttons adds its height below it.
  form_->scrollArea()->setFixedHeight(kBodyHeight);
  column->addWidget(form_);
}

studio::Dialog* openConfigureServiceTemplateDialog(QWidget* context, ServiceTemplateSpec spec, QString mailDomain,
                                                   TemplateActionsBuilder buildActions) {
  auto* dialog = new studio::Dialog(context);
  dialog->setObjectName(QStringLiteral("InstallAgent"));
  dialog->setTitle(QObject::tr("Install agent"));
  dialog->setDescription(
      QObject::tr("Installing this agent will grant it access to your room. Review the details before continuing."));
  dialog->setExtent(ConfigureServiceTemplateDialog::kWidth);
  // This runs the builder, so the caller's buttons exist before the dialog opens.
  dialog->setBody(new ConfigureServiceTemplateDialog(std::move(spec), std::move(mailDomain), std::move(buildActions)));
  dialog->open().ignore();
  return dialog;
}

}  // namespace tandrel::devtools
