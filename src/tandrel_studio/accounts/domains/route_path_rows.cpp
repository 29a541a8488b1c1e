/*
 * Builds an editable list of path rows inside a form and turns the form's values back into drafts.
 * Each draft becomes a framed row of four fields, named by a prefix plus the draft's id; that id
 * ties together the entry in shown_, the fields and the values drafts() looks up. The widget keeps
 * no copy of what is typed, so drafts() depends on the caller passing the current form values.
 * Adding and removing rows both finish by setting the remove buttons again.
 */
#include "tandrel_studio/accounts/domains/route_path_rows.h"

#include "components/ui/form.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/searchable_select.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {

// "path_type_" and 3 give "path_type_3". appendRow and drafts() have to use the same prefixes, or
// a field's value is looked up under a name that no field carries.
QString routeRowsFieldId(const char* prefix, int id) { return QString::fromLatin1(prefix) + QString::number(id); }

// Turns a text rule into a field validator. `checked` is asked at each validation, not when the
// row is built, so the same row can move in and out of checking; with an empty callback the rule
// applies.
FormField::Validator routeRowsRule(std::function<bool()> checked, std::optional<QString> (*rule)(const QString&)) {
  return [checked = std::move(checked), rule](const Json& value) -> std::optional<QString> {
    if (checked && !checked()) return std::nullopt;
    // A value that is not a string is judged as empty text, which both rules used here answer with
    // "required".
    return rule(value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString());
  };
}

}  // namespace

RoutePathRows::RoutePathRows(std::vector<RoutePathDraft> drafts, std::function<bool()> checked, QWidget* parent)
    : QWidget(parent), checked_(std::move(checked)) {
  setObjectName(QStringLiteral("RoutePathRows"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* header = new QHBoxLayout;
  auto* title = new QLabel(QStringLiteral("Paths"));
  title->setProperty("role", "label");
  header->addWidget(title);
  header->addStretch(1);
  add_ = new QPushButton(glyphIcon(icons::kPlus), QStringLiteral("Add Path"));
  setButtonVariant(add_, "secondary");
  connect(add_, &QPushButton::clicked, this, [this] { addRow(); });
  header->addWidget(add_);
  column->addLayout(header);
  rows_ = new QVBoxLayout;
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(8);
  column->addLayout(rows_);
  for (const auto& draft : drafts) {
    appendRow(draft);
    // Keeps nextId_ above the ids handed in: drafts 0, 4 and 2 leave it at 5, so a row added later
    // cannot share field names with any of them.
    nextId_ = std::max(nextId_, draft.id + 1);
  }
  updateRemoveButtons();
}

std::vector<int> RoutePathRows::ids() const {
  std::vector<int> ids;
  for (const auto& row : shown_) ids.push_back(row.id);
  return ids;
}

void RoutePathRows::addRow() {
  RoutePathDraft draft;
  // Only the id is set; the rest stays at the draft's defaults, "/", "prefix" and "80".
  draft.id = nextId_++;
  appendRow(draft);
  updateRemoveButtons();
  // The new row in view once laid out, its path ready to be typed.
  QPointer<QWidget> row = shown_.back().view;
  // A zero timer fires on a later turn of the event loop. With `this` as its context the call is
  // dropped if the widget is destroyed first, and the QPointer covers a row destroyed in between.
  QTimer::singleShot(0, this, [this, row] {
    if (!row) return;
    // Stops at the nearest enclosing scroll area; with none, the row only gets the focus.
    for (QWidget* above = parentWidget(); above; above = above->parentWidget()) {
      if (auto* scroll = qobject_cast<QScrollArea*>(above)) {
        scroll->ensureWidgetVisible(row, 0, 24);
        break;
      }
    }
    // The path field is the first one added to a row, which is why an unnamed search for a line
    // edit reaches it before the port's.
    if (auto* path = row->findChild<QLineEdit*>()) path->setFocus(Qt::OtherFocusReason);
  });
}

void RoutePathRows::removeRow(int id) {
  // Holds the one-row minimum for direct callers too, not just through the disabled button.
  if (shown_.size() <= 1) return;
  const auto it = std::find_if(shown_.begin(), shown_.end(), [id](const Row& row) { return row.id == id; });
  if (it == shown_.end()) return;
  // Taken out before the erase, which invalidates the iterator.
  QWidget* view = it->view;
  shown_.erase(it);
  // Out of the form at once (its values no longer count); gone once the press that removed it has returned.
  view->hide();
  view->setParent(nullptr);
  view->deleteLater();
  updateRemoveButtons();
}

QPushButton* RoutePathRows::removeButton(int id) const {
  for (const auto& row : shown_) {
    if (row.id == id) return row.remove;
  }
  return nullptr;
}

// Walks shown_ and not the values, so the drafts come in display order and a removed row is left
// out even if the values still mention it.
std::vector<RoutePathDraft> RoutePathRows::drafts(const Json& values) const {
  const auto text = [&values](const QString& id) {
    const Json value = valueAtPath(values, id, QStringLiteral("."));
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
  };
  std::vector<RoutePathDraft> drafts;
  for (const auto& row : shown_) {
    RoutePathDraft draft;
    draft.id = row.id;
    draft.path = text(routeRowsFieldId("path_", row.id));
    draft.pathType = text(routeRowsFieldId("path_type_", row.id));
    draft.targetPort = text(routeRowsFieldId("target_port_", row.id));
    const Json strip = valueAtPath(values, routeRowsFieldId("strip_prefix_", row.id), QStringLiteral("."));
    // The type test comes first, so a value that is missing or not a boolean counts as off.
    draft.stripPrefix = strip.is_boolean() && strip.get<bool>();
    drafts.push_back(std::move(draft));
  }
  return drafts;
}

// Adds the row to the layout and to shown_ together, which keeps both in the same order. The
// caller must run updateRemoveButtons afterwards, since the number of rows affects the earlier
// buttons as well.
void RoutePathRows::appendRow(const RoutePathDraft& draft) {
  // Two lines a row, so each field and its message have room at 560 px too:
  // path and type, then port, strip prefix and the remove button.
  auto* view = new QFrame(this);
  view->setObjectName(QStringLiteral("RoutePathRow"));
  view->setFrameShape(QFrame::StyledPanel);
  auto* grid = new QGridLayout(view);
  grid->setContentsMargins(12, 8, 12, 8);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(4);
  grid->setColumnStretch(0, 3);
  grid->setColumnStretch(1, 2);
  auto* path = new TextFormField(routeRowsFieldId("path_", draft.id), QStringLiteral("Path"));
  path->setValue(draft.path.toStdString());
  // The validator gets its own copy of checked_, so it does not reach back into this widget.
  path->setValidator(routeRowsRule(checked_, &routePathError));
  grid->addWidget(path, 0, 0, Qt::AlignTop);
  auto* type = new SelectFormField(routeRowsFieldId("path_type_", draft.id), QStringLiteral("Type"),
                                   {{QStringLiteral("prefix"), QStringLiteral("prefix")},
                                    {QStringLiteral("exact"), QStringLiteral("exact")}});
  type->setValue(draft.pathType.toStdString());
  grid->addWidget(type, 0, 1, Qt::AlignTop);
  auto* port = new TextFormField(routeRowsFieldId("target_port_", draft.id), QStringLiteral("Target Port"));
  port->setValue(draft.targetPort.toStdString());
  port->setValidator(routeRowsRule(checked_, &routePortError));
  grid->addWidget(port, 1, 0, Qt::AlignTop);
  auto* tail = new QHBoxLayout;
  tail->setSpacing(8);
  auto* strip = new CheckboxFormField(routeRowsFieldId("strip_prefix_", draft.id), QStringLiteral("Strip Prefix"));
  strip->setValue(draft.stripPrefix);
  tail->addWidget(strip, 1, Qt::AlignVCenter);
  auto* remove = new QPushButton(glyphIcon(icons::kTrash), QString());
  remove->setObjectName(QStringLiteral("RemoveRoutePath"));
  remove->setToolTip(QStringLiteral("Remove path"));
  remove->setAccessibleName(QStringLiteral("Remove path"));
  setButtonVariant(remove, "ghost");
  // Copied because `draft` is a reference that may be gone by the time of the click. An id, unlike
  // an index, still finds the row after others are removed.
  const int id = draft.id;
  connect(remove, &QPushButton::clicked, this, [this, id] { removeRow(id); });
  tail->addWidget(remove, 0, Qt::AlignVCenter);
  grid->addLayout(tail, 1, 1, Qt::AlignVCenter);
  rows_->addWidget(view);
  shown_.push_back({draft.id, view, remove});
}

void RoutePathRows::updateRemoveButtons() {
  // Goes over all rows, not just the newest: growing from one row to two must enable the first
  // row's button again.
  for (const auto& row : shown_) row.remove->setEnabled(shown_.size() > 1);
}

}  // namespace tandrel::studio
