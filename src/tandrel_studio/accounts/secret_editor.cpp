/*
 * Edits one secret through a form: a name above either registry fields (type "docker") or key rows
 * (every other type). The constructor picks the mode once, and the form's builder makes the
 * containers that buildKindFields or buildKeyRows then fill. User edits update dockerTexts_ or
 * rows_, and notifyChanged hands the owner a reader. Calling that reader runs currentValue, which
 * validates the form and assembles name, type and data. secret_ keeps the secret as it was opened,
 * so its type and non-text members can still be written back.
 */
#include "tandrel_studio/accounts/secret_editor.h"

#include "components/forms/controlled_form.h"
#include "components/ui/studio_theme.h"
#include "tandrel_studio/accounts/masked_input.h"
#include "tandrel_studio/shell/elided_label.h"
#include "tandrel_studio/tabs/tabs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

constexpr auto kSecretExampleHost = "us-central1-docker.pkg.dev";

// The id serves three ends: the form field's id, the member name in the docker content and the key
// into dockerTexts_. It must match the names dockerContent writes.
struct DockerFieldSpec {
  const char* id;
  QString label;
  QString placeholder;
  QString description;
  bool masked = false;
};

// A kind's list leaves out what dockerContent fixes for it: GCP has no user name or e-mail field,
// Azure no e-mail field, and the last kind shows all four.
std::vector<DockerFieldSpec> dockerFieldsOf(RegistryKind kind) {
  const QString exampleHost = QString::fromLatin1(kSecretExampleHost);
  switch (kind) {
    case RegistryKind::gcp:
      return {{"server", QStringLiteral("Repository"), "ex. " + exampleHost,
               "Enter the base name of the repository, for example: " + exampleHost},
              {"password", QStringLiteral("Service Account JSON"), QStringLiteral("service account JSON"),
               QStringLiteral("Create a service account in GCP with permission to your artifact registry."), true}};
    case RegistryKind::acr:
      return {{"server", QStringLiteral("Repository"), QStringLiteral("<registry-name>.azurecr.io"),
               QStringLiteral("Enter the URL of the repository in the format: registry-name.azurecr.io")},
              {"username", QStringLiteral("Service Principal ID"), QStringLiteral("Service Principal ID"),
               QStringLiteral("To get the ID for your service principle, you can use this command with the Azure "
                              "CLI:\naz ad sp list --display-name SERVICE_PRINCIPLE_USERNAME --query \"[].appId\" "
                              "--output tsv)")},
              {"password", QStringLiteral("Service Principal Password"), QStringLiteral("Password"),
               QStringLiteral("The password of the service principle with access to this container registry"), true}};
    case RegistryKind::other:
      return {{"server", QStringLiteral("Server"), "ex. " + exampleHost, QString()},
              {"username", QStringLiteral("Username"), QStringLiteral("docker username"), QString()},
              {"password", QStringLiteral("Password"), QStringLiteral("docker password"), QString(), true},
              {"email", QStringLiteral("Email"), QStringLiteral("docker email"), QString()}};
  }
  return {};
}

// A missing member and one that is not text both read as an empty string, so malformed data opens
// as blank fields.
QString secretText(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace

SecretEditor::SecretEditor(Json secret, std::function<void(ValueReader)> onChanged, QWidget* parent)
    : QWidget(parent), secret_(std::move(secret)), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("SecretEditor"));
  docker_ = secretText(secret_, "type") == QLatin1String("docker");
  // Data that is absent or no object is treated as {}, which opens a docker secret on GCP and any
  // other secret on a single empty row.
  const Json data = secret_.contains("data") && secret_["data"].is_object() ? secret_["data"] : Json::object();
  if (docker_) {
    kind_ = registryKindOf(data);
    // All four texts are read whatever the kind, so a field that first appears after a change of
    // kind can still show its stored value.
    for (const char* id : {"server", "username", "password", "email"}) dockerTexts_[id] = secretText(data, id);
  } else {
    rows_ = keyRowsOf(data);
  }
  form_ = new ControlledForm([this](QWidget*, FormController&, Form&) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // chopped(1) drops the rule's final full stop for use as a field description; the validator
    // shows the rule with it.
    auto* name = new TextFormField(QStringLiteral("name"), QStringLiteral("Name"),
                                   secretNameRuleText().chopped(1));
    name->setPlaceholder(QStringLiteral("A name to use for the secret"));
    name->setValue(secretText(secret_, "name").toStdString());
    name->setValidator([](const Json& value) {
      return secretNameError(value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString());
    });
    // textEdited fires for typing but not for text set by code, so filling the form does not
    // report a change. The other inputs rely on this too.
    QObject::connect(name->lineEdit(), &QLineEdit::textEdited, this, [this] { notifyChanged(); });
    column->addWidget(name);
    if (docker_) {
      TabsParams params;
      for (const auto& info : registryKinds()) {
        auto* label = new ElidedLabel(info.label);
        label->setAlignment(Qt::AlignCenter);
        label->setToolTip(info.label);
        auto* tab = new CustomTab(label, [this, kind = info.kind] { chooseKind(kind); });
        tab->setAccessibleName(info.label);
        // Tabs are stored in the order of registryKinds(), which lets kindTab and refreshTabs
        // match them by index.
        kindTabs_.push_back(tab);
        params.tabs.push_back(tab);
      }
      tabs_ = new Tabs(std::move(params));
      tabs_->setFixedHeight(40);
      column->addWidget(tabs_);
      kindFields_ = new QWidget;
      kindLayout_ = new QVBoxLayout(kindFields_);
      kindLayout_->setContentsMargins(0, 0, 0, 0);
      kindLayout_->setSpacing(16);
      column->addWidget(kindFields_);
    } else {
      auto* heading = new QLabel(QStringLiteral("Keys"));
      setTextStyle(heading, "title");
      column->addWidget(heading);
      auto* rowsBox = new QWidget;
      rowsLayout_ = new QVBoxLayout(rowsBox);
      rowsLayout_->setContentsMargins(0, 0, 0, 0);
      rowsLayout_->setSpacing(8);
      column->addWidget(rowsBox);
    }
    return content;
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(form_);
  if (docker_) {
    // These calls need the layouts and tabs made in the form's builder, so they come after the
    // form is set up.
    buildKindFields();
    refreshTabs();
  } else {
    buildKeyRows();
  }
}

// Goes to the form's controller, which is also where chooseKind looks before it accepts a tab.
void SecretEditor::setEnabled(bool enabled) { form_->controller().setEnabled(enabled); }

// Gives null for a secret that is not docker, since no tabs were made for it.
QWidget* SecretEditor::kindTab(RegistryKind kind) const {
  for (std::size_t i = 0; i < registryKinds().size() && i < kindTabs_.size(); ++i) {
    if (registryKinds()[i].kind == kind) return kindTabs_[i];
  }
  return nullptr;
}

// Ignored while the form is disabled. Choosing the current kind again leaves the fields and their
// focus alone but still notifies the owner.
void SecretEditor::chooseKind(RegistryKind kind) {
  if (!docker_ || !form_->controller().enabled()) return;
  if (kind != kind_) {
    kind_ = kind;
    buildKindFields();
    refreshTabs();
  }
  notifyChanged();
}

// Starts from the tabs' present parameters and changes only the selected index; for the Azure kind
// that is 1.
void SecretEditor::refreshTabs() {
  TabsParams params = tabs_->params();
  for (std::size_t i = 0; i < registryKinds().size(); ++i) {
    if (registryKinds()[i].kind == kind_) params.selectedIndex = int(i);
  }
  tabs_->setParams(std::move(params));
}

void SecretEditor::buildKindFields() {
  // Immediately, so the form no longer reads the previous kind's fields.
  while (auto* item = kindLayout_->takeAt(0)) {
    // A layout item does not own its widget, so both have to be deleted.
    delete item->widget();
    delete item;
  }
  for (const auto& spec : dockerFieldsOf(kind_)) {
    const QString id = QString::fromLatin1(spec.id);
    auto* field = new TextFormField(id, spec.label, spec.description);
    field->setPlaceholder(spec.placeholder);
    // Texts are kept by field id, not by kind: a server typed under one kind reappears in the
    // server field of the next.
    field->lineEdit()->setText(dockerTexts_[id]);
    if (spec.masked) maskWithRevealToggle(field->lineEdit());
    QObject::connect(field->lineEdit(), &QLineEdit::textEdited, this, [this, id](const QString& text) {
      dockerTexts_[id] = text;
      notifyChanged();
    });
    kindLayout_->addWidget(field);
  }
}

// Fills rowInputs_ in step with rows_, so index i means the same row in both lists and in the
// layout. keyRowEdited depends on that.
void SecretEditor::buildKeyRows() {
  for (int i = 0; i < int(rows_.size()); ++i) {
    auto inputs = addKeyRowInputs(i);
    inputs.first->setText(rows_[std::size_t(i)].name);
    inputs.second->setText(rows_[std::size_t(i)].value);
    rowInputs_.push_back(inputs);
  }
}

std::pair<QLineEdit*, QLineEdit*> SecretEditor::addKeyRowInputs(int at) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  auto* name = new QLineEdit;
  name->setPlaceholderText(QStringLiteral("Name"));
  auto* value = new QLineEdit;
  value->setPlaceholderText(QStringLiteral("Value"));
  maskWithRevealToggle(value);
  line->addWidget(name, 1);
  line->addWidget(value, 1);
  for (auto* input : {name, value}) {
    // The handler captures the input itself and not its index, because indexes shift when rows
    // above are dropped.
    QObject::connect(input, &QLineEdit::textEdited, this, [this, input] { keyRowEdited(input); });
  }
  // Both inputs become children of this row widget, and keyRowEdited uses their parent to remove
  // the whole row.
  rowsLayout_->insertWidget(at, row);
  return {name, value};
}

// Copies the edited row into rows_, drops rows that have become empty and keeps one empty row
// last. Typing into the last row of [a, empty] leaves no empty row at the end, so a new one is
// added. Clearing the first of [a, b, empty] drops it and moves the focus on to b.
void SecretEditor::keyRowEdited(QLineEdit* input) {
  int edited = -1;
  bool editedValue = false;
  for (std::size_t i = 0; i < rowInputs_.size(); ++i) {
    if (rowInputs_[i].first == input || rowInputs_[i].second == input) {
      edited = int(i);
      editedValue = rowInputs_[i].second == input;
      rows_[i] = {rowInputs_[i].first->text(), rowInputs_[i].second->text()};
    }
  }
  if (edited < 0) return;
  // cleanupKeyRows on the rows and their inputs alike; an empty last row
  // stays as it is rather than being made again.
  const auto isEmpty = [](const SecretKeyRow& row) { return row.name.isEmpty() && row.value.isEmpty(); };
  // Index of the empty last row to keep, or -1 when the edit has just filled it.
  const int reuse = isEmpty(rows_.back()) ? int(rows_.size()) - 1 : -1;
  std::vector<SecretKeyRow> rows;
  std::vector<std::pair<QLineEdit*, QLineEdit*>> inputs;
  bool focusLost = false;
  for (int i = 0; i < int(rows_.size()); ++i) {
    const auto index = std::size_t(i);
    if (!isEmpty(rows_[index]) || i == reuse) {
      rows.push_back(rows_[index]);
      inputs.push_back(rowInputs_[index]);
      continue;
    }
    // The input sending this edit must outlive its signal.
    QWidget* row = rowInputs_[index].first->parentWidget();
    if (i == edited) focusLost = true;
    // Taken out of the layout at once, since deletion is deferred and a row still counted there
    // would put the next inserted row in the wrong place.
    rowsLayout_->removeWidget(row);
    row->hide();
    row->deleteLater();
  }
  rows_ = std::move(rows);
  rowInputs_ = std::move(inputs);
  if (reuse < 0) {
    rows_.push_back({});
    rowInputs_.push_back(addKeyRowInputs(int(rowInputs_.size())));
  }
  if (focusLost) {
    // After the removal, the row that followed has the edited index; min() keeps that index within
    // the list. The focus stays in the same column, name or value.
    const auto& next = rowInputs_[std::size_t(std::min(edited, int(rowInputs_.size()) - 1))];
    (editedValue ? next.second : next.first)->setFocus();
  }
  notifyChanged();
}

// Saves the fields into the form before validating and reading it, and returns nothing when a
// field fails its check.
std::optional<Json> SecretEditor::currentValue() {
  Form& form = form_->form();
  form.save();
  if (!form.validate()) return std::nullopt;
  const Json values = form.value();
  Json data;
  if (docker_) {
    data = dockerContent(kind_, values);
  } else {
    const Json stored = secret_.contains("data") ? secret_["data"] : Json::object();
    // The key inputs are plain line edits outside the form's fields, so their content comes from
    // rows_. The stored data is passed along to keep its non-text members.
    data = keysContent(rows_, stored);
  }
  return Json{{"name", values.value("name", Json(""))}, {"type", secret_.value("type", Json(""))}, {"data", data}};
}

// Hands over a function instead of a value, so validation and assembly happen only when the owner
// asks, and on the state at that moment. The reader refers to this editor and must not be called
// after it is destroyed.
void SecretEditor::notifyChanged() {
  if (onChanged_) onChanged_([this] { return currentValue(); });
}

}  // namespace tandrel::studio
