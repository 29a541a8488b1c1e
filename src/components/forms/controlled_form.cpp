/*
 * Joins a form to a controller: each change of the controller's enabled flag is passed to the
 * whole form. The initial values are set before the builder runs, so the content it makes can
 * already read them.
 */
#include "components/forms/controlled_form.h"

#include <QVBoxLayout>

namespace tandrel::studio {

void FormController::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  notifyListeners();
}

ControlledForm::ControlledForm(Builder builder, Json initialValues, QWidget* parent)
    : QWidget(parent), form_(new Form) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(form_);
  form_->setFieldIdSeparator(QStringLiteral("."));
  form_->setInitialValue(std::move(initialValues));
  if (builder) form_->setContent(builder(form_, controller_, *form_));
  listening_ = controller_.addListener([this] { form_->setEnabled(controller_.enabled()); });
}

}  // namespace tandrel::studio
