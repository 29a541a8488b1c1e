/*
 * Turns an optional usage snapshot into a muted line and the text of its tooltip, both written by
 * setUsage and skipped when the snapshot is unchanged.
 */
#include "components/chat/thread/chat_thread_usage_footer.h"

#include "components/chat/thread/elided_status_label.h"
#include "components/chat/thread/usage_footer_tooltip.h"
#include "components/ui/studio_theme.h"
#include "conversation/status/chat_thread_usage_text.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tandrel::chat {

ChatThreadUsageFooter::ChatThreadUsageFooter(QWidget* parent)
    : QWidget(parent), label_(new ElidedStatusLabel), tooltipLabel_(new QLabel) {
  label_->setColor(studio::color(studio::colors::kMuted));
  tooltipLabel_->setTextFormat(Qt::PlainText);
  tooltipLabel_->setWordWrap(true);
  tooltipLabel_->setMaximumWidth(kTooltipMaxWidth);
  studio::setTextStyle(tooltipLabel_, "small");
  tooltip_ = new UsageFooterTooltip(label_, tooltipLabel_, this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 0, 4, 0);
  layout->addStretch(1);
  layout->addWidget(tooltip_, 0, Qt::AlignRight);
}

void ChatThreadUsageFooter::setUsage(const std::optional<AgentUsageSnapshot>& usage) {
  // While the label's text is still null, an equal value is not skipped: a first call with nullopt
  // matches the initial usage_, yet must still set the text and disable the tooltip.
  if (usage == usage_ && !label_->text().isNull()) return;
  usage_ = usage;
  label_->setText(QString::fromStdString(usageFooterText(usage_)));
  tooltipLabel_->setText(usage_ ? QString::fromStdString(usageTooltipText(*usage_)) : QString());
  tooltip_->setEnabled(usage_.has_value());
  // The new text may need another width, so the parent layout is told to ask for the size again.
  updateGeometry();
}

QString ChatThreadUsageFooter::text() const { return label_->text(); }
QString ChatThreadUsageFooter::tooltipText() const { return tooltipLabel_->text(); }

}  // namespace tandrel::chat
