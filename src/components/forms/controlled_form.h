#pragma once

// ControlledForm: the kit's form (fields grouped at ".") with a controller
// that can lock the whole form while its submission runs. `builder` makes the
// content, given the controller and the form through which it validates,
// saves and reads the values. Initial values are optional (empty by default).

#include "components/ui/form.h"
#include "core/change_emitter.h"
#include "core/json.h"

#include <QWidget>

#include <functional>

namespace tandrel::studio {

class FormController final : public ChangeEmitter {
public:
  [[nodiscard]] bool enabled() const { return enabled_; }
  // Stores and notifies only a different value.
  void setEnabled(bool enabled);

private:
  bool enabled_ = true;
};

class ControlledForm final : public QWidget {
public:
  using Builder = std::function<QWidget*(QWidget* parent, FormController& controller, Form& form)>;

  explicit ControlledForm(Builder builder, Json initialValues = Json::object(), QWidget* parent = nullptr);

  [[nodiscard]] FormController& controller() { return controller_; }
  [[nodiscard]] Form& form() const { return *form_; }

private:
  FormController controller_;
  Form* form_;
  Subscription listening_;
};

}  // namespace tandrel::studio
