#pragma once

// SecretEditor: the form of one project secret. "Name" always; then, for a
// "docker" secret, the registry kinds on a tab strip with the fields of the
// chosen kind (a field keeps its text when another kind has a field of the
// same id), or, for any other type, the "Keys" rows: a name and a masked
// value each, exactly one empty row last. Every edit reports a change with
// a reader of the editor's value: {"name", "type", "data"} once the form
// validates, none otherwise.
//
// The editor keeps the secret's content only while it lives (the dialog's
// lifetime); nothing of it is logged.

#include "core/json.h"
#include "tandrel_studio/accounts/secret_content.h"

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace tandrel::studio {

class ControlledForm;
class Tabs;

class SecretEditor final : public QWidget {
public:
  using ValueReader = std::function<std::optional<Json>()>;

  // `secret`: {"type"} for a new secret, else {"id", "name", "type", "data"}.
  SecretEditor(Json secret, std::function<void(ValueReader)> onChanged, QWidget* parent = nullptr);

  // Validates the form (showing its messages); the value when it passes.
  [[nodiscard]] std::optional<Json> currentValue();
  void setEnabled(bool enabled);

  [[nodiscard]] bool isDocker() const { return docker_; }
  [[nodiscard]] RegistryKind kind() const { return kind_; }
  void chooseKind(RegistryKind kind);
  [[nodiscard]] QWidget* kindTab(RegistryKind kind) const;
  [[nodiscard]] const std::vector<SecretKeyRow>& rows() const { return rows_; }
  // The name and value inputs of each key row, in order.
  [[nodiscard]] const std::vector<std::pair<QLineEdit*, QLineEdit*>>& rowInputs() const { return rowInputs_; }
  [[nodiscard]] ControlledForm* form() const { return form_; }

private:
  void buildKeyRows();
  std::pair<QLineEdit*, QLineEdit*> addKeyRowInputs(int at);
  void keyRowEdited(QLineEdit* input);
  void buildKindFields();
  void refreshTabs();
  void notifyChanged();

  Json secret_;
  std::function<void(ValueReader)> onChanged_;
  bool docker_ = false;
  RegistryKind kind_ = RegistryKind::gcp;
  ControlledForm* form_ = nullptr;
  Tabs* tabs_ = nullptr;
  std::vector<QWidget*> kindTabs_;
  QWidget* kindFields_ = nullptr;
  QVBoxLayout* kindLayout_ = nullptr;
  // The docker fields' texts by id, across kinds.
  std::map<QString, QString> dockerTexts_;
  std::vector<SecretKeyRow> rows_;
  std::vector<std::pair<QLineEdit*, QLineEdit*>> rowInputs_;
  QVBoxLayout* rowsLayout_ = nullptr;
};

}  // namespace tandrel::studio
