/*
 * Lets the user pick a project from a list in a dialog and passes the choice to one of two
 * callbacks. showSwitchProjectDialog makes a ProjectListItem per project, and a tap finishes the
 * dialog with that row's index, while the New Project button finishes it with a marker string. The
 * continuation on the dialog's future tells the two apart and calls the matching callback, so no
 * callback runs from inside a row's mouse handler.
 */
#include "tandrel_studio/shell/switch_project_dialog.h"

#include "async/uncaught.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "tandrel_studio/shell/elided_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::studio {

namespace {

constexpr int kSwitchDialogWidth = 400;
constexpr int kListWidth = 320;
constexpr int kListHeight = 420;
constexpr int kSwitchRowHeight = 44;
// Dialog result of the New Project button. Rows answer with a qulonglong, so a string cannot be
// taken for an index.
const QVariant kNewProject = QStringLiteral("new-project");

// A name that is absent or not a string gets the placeholder; an empty string is shown as it is.
QString projectName(const Json& project) {
  if (auto name = json::field(project, "name"); name.isPresent() && name.value->is_string()) {
    return QString::fromStdString(name.value->get<std::string>());
  }
  return QStringLiteral("Missing Project");
}

std::string projectId(const Json& project) {
  auto id = json::field(project, "id");
  return id.isPresent() && id.value->is_string() ? id.value->get<std::string>() : std::string();
}

}  // namespace

// Without onTap the row is inert: it has no hand cursor and ignores the release, though it still
// turns bold under the pointer.
ProjectListItem::ProjectListItem(QString name, bool current, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), name_(new ElidedLabel(std::move(name))), current_(current), onTap_(std::move(onTap)) {
  setFixedHeight(kSwitchRowHeight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(8);
  row->addWidget(name_, 1);
  if (current_) row->addWidget(new GlyphView(icons::kCheck, 16), 0, Qt::AlignVCenter);
  if (onTap_) setCursor(Qt::PointingHandCursor);
  updateWeight();
}

QString ProjectListItem::name() const { return name_->fullText(); }
bool ProjectListItem::isBold() const { return name_->font().weight() >= QFont::Bold; }

void ProjectListItem::updateWeight() {
  QFont font = name_->font();
  font.setWeight(current_ || hovered_ ? QFont::Bold : QFont::Normal);
  name_->setFont(font);
}

void ProjectListItem::enterEvent(QEnterEvent*) {
  hovered_ = true;
  updateWeight();
}

void ProjectListItem::leaveEvent(QEvent*) {
  hovered_ = false;
  updateWeight();
}

void ProjectListItem::mousePressEvent(QMouseEvent* event) {
  // The row acts on release; its press is its own, the current row's too.
  if (event->button() == Qt::LeftButton) {
    event->accept();
  } else {
    QWidget::mousePressEvent(event);
  }
}

void ProjectListItem::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()) || !onTap_) return;
  // The tap may close the dialog and destroy this row along with onTap_, so the call runs on a
  // copy held on the stack.
  auto tap = onTap_;
  async::runGuarded([&] { tap(); }, "project row");
}

async::Future<void> showSwitchProjectDialog(QWidget* context, const QString& currentProjectId,
                                            std::function<void()> onNewProject,
                                            std::function<void(const Json& project)> onSwitchProject,
                                            std::vector<Json> projects) {
  auto* dialog = new Dialog(context);
  dialog->setTitle(QStringLiteral("Switch Project"));
  dialog->setDescription(QStringLiteral("Select a project to switch to:"));
  dialog->setExtent(kSwitchDialogWidth);

  auto* body = new QWidget;
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(0, 8, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // With both bars hidden, a list longer than the area still scrolls by wheel.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->setFixedWidth(kListWidth);
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  for (std::size_t i = 0; i < projects.size(); ++i) {
    const bool current = QString::fromStdString(projectId(projects[i])) == currentProjectId;
    std::function<void()> tap;
    // The current project gets no tap and so cannot be chosen again. The others capture their
    // index, not the project.
    if (!current) tap = [dialog, i] { dialog->finish(QVariant(qulonglong(i))); };
    rows->addWidget(new ProjectListItem(projectName(projects[i]), current, std::move(tap)));
    if (i + 1 < projects.size()) {
      auto* line = new QFrame;
      line->setProperty("role", "separator");
      rows->addWidget(line);
    }
  }
  rows->addStretch(1);
  scroll->setWidget(list);
  // Each row counts 44 plus 1 for its separator: 3 projects give 135, 10 give 450 and are cut to
  // 420, and none still leaves 44.
  const int listHeight = int(projects.size()) * (kSwitchRowHeight + 1);
  scroll->setFixedHeight(std::min(kListHeight, std::max(listHeight, kSwitchRowHeight)));
  bodyLayout->addWidget(scroll, 0, Qt::AlignTop | Qt::AlignHCenter);
  dialog->setBody(body);
  dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog] { dialog->dismiss(); });
  dialog->addAction(QStringLiteral("New Project"), "primary", [dialog] { dialog->finish(kNewProject); });

  // Moved only now, after the rows and the height have read the list. The order is unchanged, so
  // the captured indexes still fit.
  auto shared = std::make_shared<std::vector<Json>>(std::move(projects));
  return dialog->open().then([shared, onNewProject = std::move(onNewProject),
                              onSwitchProject = std::move(onSwitchProject)](const QVariant& result) {
    if (result == kNewProject) {
      if (onNewProject) onNewProject();
      return;
    }
    bool ok = false;
    const auto index = result.toULongLong(&ok);
    // toULongLong would also convert a numeric string, hence the type check. A result that is
    // neither the marker nor an index in range calls neither callback.
    if (ok && result.typeId() == QMetaType::ULongLong && index < shared->size() && onSwitchProject) {
      onSwitchProject((*shared)[index]);
    }
  });
}

}  // namespace tandrel::studio
