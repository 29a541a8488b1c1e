/*
 * Shows a container as a flow of labelled values, or a status line while there is none to show.
 * Both views sit in a stacked layout, and setDetails() picks the one on top. The values are
 * rebuilt only when the container differs from the one remembered in shown_, so repeated updates
 * with equal data leave the widgets, and any text selected in them, untouched.
 */
#include "devtools/views/container_details_panel.h"

#include "components/ui/flow_layout.h"
#include "components/ui/studio_theme.h"
#include "devtools/container_formats.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tandrel::devtools {
namespace {

const QString kDetailNone = QStringLiteral("—");

}  // namespace

// An empty value is replaced by the dash before it reaches the label, so value() returns the dash
// and not an empty string.
ContainerDetail::ContainerDetail(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent), label_(new QLabel(label)), value_(new QLabel(value.isEmpty() ? kDetailNone : value)) {
  setObjectName(QStringLiteral("ContainerDetail"));
  setMinimumWidth(120);
  setMaximumWidth(320);
  studio::setTextStyle(label_, "muted");
  QFont small = label_->font();
  small.setPixelSize(12);
  label_->setFont(small);
  value_->setWordWrap(true);
  value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Limits the value to two lines: with a line spacing of 15 that is 32 pixels, and wrapped text
  // beyond it is cut off.
  value_->setMaximumHeight(value_->fontMetrics().lineSpacing() * 2 + 2);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addWidget(label_);
  column->addWidget(value_);
}

QString ContainerDetail::label() const { return label_->text(); }
QString ContainerDetail::value() const { return value_->text(); }

ContainerDetailsPanel::ContainerDetailsPanel(QWidget* parent)
    : QWidget(parent), status_(new QLabel(tr("Loading container details"))), box_(new QFrame), stack_(new QStackedLayout) {
  setObjectName(QStringLiteral("ContainerDetailsPanel"));
  studio::setTextStyle(status_, "muted");
  status_->setWordWrap(true);
  box_->setProperty("role", "card");
  // The layout installs itself on box_, which owns it from then on; the next line already reaches
  // it through box_->layout().
  new studio::FlowLayout(16, 10, box_);
  box_->layout()->setContentsMargins(12, 12, 12, 12);
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->addWidget(status_);
  stack_->addWidget(box_);
  setLayout(stack_);
}

void ContainerDetailsPanel::setDetails(const std::optional<RoomContainer>& container,
                                       const std::optional<QString>& error) {
  if (!container) {
    // Forgetting the container makes the next one rebuild the values, even if it equals the last
    // one shown.
    shown_.reset();
    status_->setText(error ? tr("Unable to refresh container details: %1").arg(*error)
                           : tr("Loading container details"));
    stack_->setCurrentWidget(status_);
    return;
  }
  stack_->setCurrentWidget(box_);
  // Comes after the switch to box_, so the right view is on top even when nothing is rebuilt.
  if (shown_ == container) return;
  shown_ = container;
  auto* flow = box_->layout();
  // takeAt() only detaches the item from the layout. The widget is still a child of box_ and would
  // stay there, so both are deleted.
  while (QLayoutItem* item = flow->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const auto& status = container->exitStatus;
  const auto& stats = container->stats;
  // Missing stats and a missing single figure both come out as nullopt, so the formatters have one
  // absent case to handle.
  auto stat = [&stats](auto member) { return stats ? (*stats).*member : std::nullopt; };
  // Three outcomes: "yes" or "no" when the flag is known, the dash when the status or the flag is
  // absent.
  const QString oom = status && status->oomKilled ? (*status->oomKilled ? tr("yes") : tr("no")) : kDetailNone;
  std::vector<std::pair<QString, QString>> items = {
      {tr("State"), formatContainerState(*container)},
      {tr("Exit code"), status ? QString::number(status->exitCode) : kDetailNone},
      {tr("Reason"), status && status->reason ? QString::fromStdString(*status->reason) : kDetailNone},
      {tr("OOM killed"), oom},
      {tr("CPU"), formatContainerCpu(stat(&RoomContainerStats::cpuUsageNanoCores))},
      {tr("Memory"), formatContainerBytes(stat(&RoomContainerStats::memoryWorkingSetBytes))},
      {tr("Memory usage"), formatContainerBytes(stat(&RoomContainerStats::memoryUsageBytes))},
      {tr("Ports"), formatContainerPorts(*container)},
  };
  // Unlike the entries above, which keep their place with a dash, the message is left out when
  // there is none.
  if (status && status->message && !status->message->empty()) {
    items.emplace_back(tr("Message"), QString::fromStdString(*status->message));
  }
  for (const auto& [label, value] : items) flow->addWidget(new ContainerDetail(label, value));
}

std::vector<ContainerDetail*> ContainerDetailsPanel::details() const {
  std::vector<ContainerDetail*> out;
  // box_ can still hold the values of an earlier container while the status line is shown, so they
  // are not reported then.
  if (stack_->currentWidget() != box_) return out;
  for (int i = 0; i < box_->layout()->count(); ++i) {
    if (auto* detail = dynamic_cast<ContainerDetail*>(box_->layout()->itemAt(i)->widget())) out.push_back(detail);
  }
  return out;
}

}  // namespace tandrel::devtools
