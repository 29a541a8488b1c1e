#pragma once

// The two cards above a service template's variables: its name and
// description beside the agent icon, and what it installs with the
// permissions it gets ("This package will install:", "Installing this agent
// will grant it permission to:"), nothing when there is neither.

#include "tandrel/specs/service_template_spec.h"

#include <QFrame>

class QLabel;

namespace tandrel::devtools {

class ServiceNameCard final : public QFrame {
public:
  explicit ServiceNameCard(const ServiceTemplateSpec& spec, QWidget* parent = nullptr);
  [[nodiscard]] QLabel* nameLabel() const { return name_; }

private:
  QLabel* name_;
};

class ServiceInfoCard final : public QFrame {
public:
  explicit ServiceInfoCard(const ServiceTemplateSpec& spec, QWidget* parent = nullptr);
  // Every text shown, top to bottom.
  [[nodiscard]] QStringList texts() const;
};

}  // namespace tandrel::devtools
