#pragma once

// The variables of a service template as a form, and the "Install agent"
// dialog around it. One field per variable, in order: an e-mail local part
// (with "@" and the mail domain as its fixed trailing part), a route, a plain
// or obscured text, or a choice of the enum values; each labelled with its
// title and "(required)" or "(optional)", its description below. Below them,
// a note per room mount of the container. A required field left blank fails
// with "<title> is required" (e-mail fields too); once validated, every
// change validates again; validating scrolls to the first failing field.
//
// The caller's action buttons are built once with the live values and the
// validate function; they sit in a row below the scrolling content.

#include "devtools/service_install_summary.h"
#include "tandrel/specs/service_template_spec.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;
class QScrollArea;

namespace tandrel::studio {
class Dialog;
class Form;
class FormField;
}  // namespace tandrel::studio

namespace tandrel::devtools {

using TemplateActionsBuilder = std::function<std::vector<QWidget*>(
    QWidget* context, const TemplateValues& values, std::function<bool()> validate)>;

// The standard context menu of a text input (cut, copy, paste, select all).
void useAdaptiveInputContextMenu(QLineEdit* field);

class ConfigureServiceTemplate final : public QWidget {
public:
  ConfigureServiceTemplate(ServiceTemplateSpec spec, std::vector<QWidget*> leading, QString mailDomain,
                           TemplateActionsBuilder buildActions, QWidget* parent = nullptr);

  [[nodiscard]] const TemplateValues& values() const { return vars_; }
  // Every field checked, scrolled to the first failing one; false when one
  // fails or the form is not shown.
  bool validate();

  [[nodiscard]] studio::Form* form() const { return form_; }
  [[nodiscard]] QScrollArea* scrollArea() const { return scroll_; }
  // The field of a variable, by name.
  [[nodiscard]] studio::FormField* field(const std::string& name) const;
  [[nodiscard]] const std::vector<QWidget*>& actions() const { return actions_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QWidget* buildField(const ServiceTemplateVariable& variable);
  void valueChanged(const std::string& name, const QString& value);

  ServiceTemplateSpec spec_;
  QString mailDomain_;
  TemplateValues vars_;
  studio::Form* form_;
  QScrollArea* scroll_;
  std::vector<std::pair<std::string, studio::FormField*>> fields_;
  std::vector<QWidget*> actions_;
};

// The "Install agent" dialog's body (600 wide, the form 500 high): the name
// and info cards above the variables, the caller's buttons below.
class ConfigureServiceTemplateDialog final : public QWidget {
public:
  static constexpr int kWidth = 600;
  static constexpr int kBodyHeight = 500;

  ConfigureServiceTemplateDialog(ServiceTemplateSpec spec, QString mailDomain, TemplateActionsBuilder buildActions,
                                 QWidget* parent = nullptr);
  [[nodiscard]] ConfigureServiceTemplate* form() const { return form_; }

private:
  ConfigureServiceTemplate* form_;
};

// Opens the dialog over the window of `context`; an action closes it with
// `finish(value)`.
studio::Dialog* openConfigureServiceTemplateDialog(QWidget* context, ServiceTemplateSpec spec, QString mailDomain,
                                                   TemplateActionsBuilder buildActions);

}  // namespace tandrel::devtools
