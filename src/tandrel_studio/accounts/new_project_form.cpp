/*
 * Builds a one-field form, sends the creation request and hands the new project's id to a
 * callback; the dialog version uses that callback to navigate. A press on the button runs
 * create(), which saves and validates the form, reads the name back out of the form's value and
 * locks everything through setCreating before the request goes out. Only the failure branch
 * unlocks it again.
 */
#include "tandrel_studio/accounts/new_project_form.h"

#include "components/forms/controlled_form.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "core/logging.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/path_router/path_router.h"

#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tandrel::studio {

NewProjectForm::NewProjectForm(Tandrel client, std::function<void(const QString&)> onCreated, QWidget* parent)
    : QWidget(parent), client_(std::move(client)), onCreated_(std::move(onCreated)) {
  form_ = new ControlledForm([](QWidget*, FormController&, Form&) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new TextFormField(QStringLiteral("name"), QStringLiteral("Project Name")));
    return content;
  });
  create_ = new QPushButton(QStringLiteral("Create"));
  setButtonVariant(create_, "primary");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  layout->addWidget(form_);
  failure_ = new FormFailureLine;
  layout->addWidget(failure_);
  layout->addWidget(create_, 0, Qt::AlignLeft);
  connect(create_, &QPushButton::clicked, this, [this] { create(); });
}

// The one place that changes creating_, so the guard in create() and the enabled state of the
// fields and the button stay in step.
void NewProjectForm::setCreating(bool creating) {
  creating_ = creating;
  form_->controller().setEnabled(!creating);
  create_->setEnabled(!creating);
  create_->setIcon(creating ? glyphIcon(icons::kLoaderCircle) : QIcon());
}

void NewProjectForm::create() {
  if (creating_) return;
  form_->form().save();
  if (!form_->form().validate()) return;
  // The path has to match the name given to the TextFormField in the constructor. A value that is
  // not text is sent as an empty name.
  const Json name = valueAtPath(form_->form().value(), QStringLiteral("name"), QStringLiteral("."));
  setCreating(true);
  failure_->clear();
  client_.createProject(name.is_string() ? name.get<std::string>() : std::string())
      .then(
          this,
          [this](const Json& project) {
            const auto it = project.find("id");
            // A reply without a text "id" still counts as a success, and the callback then
            // receives an empty string.
            const QString id = it != project.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                                      : QString();
            if (onCreated_) onCreated_(id);
          },
          [this](const std::exception_ptr& error) {
            Logger("tandrel.studio.new_project").warning("Error " + describeError(error));
            failure_->showFailure(failureText(error));
            setCreating(false);
          });
}

async::Future<QVariant> showNewProjectDialog(QWidget* context, Tandrel client) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("NewProjectDialog"));
  dialog->setTitle(QStringLiteral("New Project"));
  dialog->setDescription(QStringLiteral("Each project has its own members and billing"));
  // The request may be answered after the opening widget is gone, so the callback holds it weakly
  // and then skips the navigation.
  QPointer<QWidget> navigator(context);
  dialog->setBody(new NewProjectForm(std::move(client), [navigator](const QString& id) {
    // Encoding keeps the id a single path segment: "a/b" becomes "a%2Fb".
    if (navigator) go(navigator, "/projects/" + QString::fromLatin1(QUrl::toPercentEncoding(id)));
  }));
  return dialog->open();
}

}  // namespace tandrel::studio
