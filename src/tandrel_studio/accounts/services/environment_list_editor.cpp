/*
 * Keeps the name and value fields in step with rows_, the one list the editor works from. Typing
 * writes the text into rows_ at the row's index and reports, leaving the widgets alone so focus
 * and cursor stay put. Adding or removing a row changes rows_, has the frame call buildRows()
 * again, then reports. A row added while the frame is closed waits in rows_ until it opens.
 */
#include "tandrel_studio/accounts/services/environment_list_editor.h"

#include "components/ui/studio_theme.h"
#include "tandrel_studio/accounts/services/mini_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// Index 2 with "Name" gives "EnvironmentRow2Name", the key by which the lookups below find a
// field.
QString environmentRowName(int index, const char* part) {
  return QStringLiteral("EnvironmentRow%1%2").arg(index).arg(QLatin1String(part));
}

}  // namespace

EnvironmentListEditor::EnvironmentListEditor(EnvironmentListEditorParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), add_(frameAddButton()) {
  setObjectName(QStringLiteral("EnvironmentListEditor"));
  for (const auto& variable : params_.variables) {
    EnvironmentVariable row;
    row.name = variable.name;
    row.value = variable.value;
    rows_.push_back(std::move(row));
  }
  params_.variables.clear();
  connect(add_, &QPushButton::clicked, this, [this] {
    // A new row starts with a present but empty value, not an absent one.
    rows_.push_back(EnvironmentVariable{"", std::string(), std::nullopt, std::nullopt});
    frame_->rebuildContent();
    emitRows();
  });
  // MiniFrame calls buildRows() from its own constructor, so rows_ must be filled by now, and
  // buildRows() may use frame_ only inside handlers that run later.
  frame_ = new MiniFrame({params_.title, [this] { return buildRows(); }, add_, std::nullopt});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame_);
}

QWidget* EnvironmentListEditor::buildRows() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  if (rows_.empty()) {
    auto* empty = new QLabel(QStringLiteral("No variables."));
    setTextStyle(empty, "muted");
    column->addWidget(empty);
    return box;
  }
  for (int index = 0; index < int(rows_.size()); ++index) {
    const auto& row = rows_[std::size_t(index)];
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* name = new QLineEdit(QString::fromStdString(row.name));
    name->setObjectName(environmentRowName(index, "Name"));
    name->setPlaceholderText(QStringLiteral("NAME"));
    // An absent value shows as empty text; it stays absent in rows_ until this field is edited.
    auto* value = new QLineEdit(QString::fromStdString(row.value.value_or(std::string())));
    value->setObjectName(environmentRowName(index, "Value"));
    value->setPlaceholderText(QStringLiteral("value"));
    auto* remove = frameRemoveButton();
    remove->setObjectName(environmentRowName(index, "Remove"));
    connect(name, &QLineEdit::textEdited, this, [this, index](const QString& text) {
      rows_[std::size_t(index)] = EnvironmentVariable{text.toStdString(), rows_[std::size_t(index)].value,
                                                      std::nullopt, std::nullopt};
      emitRows();
    });
    connect(value, &QLineEdit::textEdited, this, [this, index](const QString& text) {
      rows_[std::size_t(index)] =
          EnvironmentVariable{rows_[std::size_t(index)].name, text.toStdString(), std::nullopt, std::nullopt};
      emitRows();
    });
    connect(remove, &QPushButton::clicked, this, [this, index] {
      // Removing row 1 of three moves row 2 to index 1. The rebuild gives the handlers their new
      // indexes; without it the old fields would write to the wrong row.
      rows_.erase(rows_.begin() + index);
      frame_->rebuildContent();
      emitRows();
    });
    line->addWidget(name, 2);
    line->addWidget(value, 3);
    line->addWidget(remove);
    column->addLayout(line);
  }
  return box;
}

void EnvironmentListEditor::emitRows() {
  if (params_.onChanged) params_.onChanged(rows_);
}

// Finds the field by object name among the descendants, which relies on the frame detaching old
// rows at once on a rebuild.
QLineEdit* EnvironmentListEditor::nameField(int index) const {
  return findChild<QLineEdit*>(environmentRowName(index, "Name"));
}
QLineEdit* EnvironmentListEditor::valueField(int index) const {
  return findChild<QLineEdit*>(environmentRowName(index, "Value"));
}
QPushButton* EnvironmentListEditor::removeButton(int index) const {
  return findChild<QPushButton*>(environmentRowName(index, "Remove"));
}

}  // namespace tandrel::studio
