#pragma once

// The context-usage line under a thread's composer: "context 12.3K/100K",
// right-aligned on one line, with the details in a tooltip (at most 360
// pixels wide) while hovered. Empty without usage.

#include "conversation/status/agent_usage_snapshot.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace tandrel::chat {

class ElidedStatusLabel;
class UsageFooterTooltip;

class ChatThreadUsageFooter final : public QWidget {
public:
  static constexpr int kTooltipMaxWidth = 360;

  explicit ChatThreadUsageFooter(QWidget* parent = nullptr);

  void setUsage(const std::optional<AgentUsageSnapshot>& usage);

  [[nodiscard]] QString text() const;
  [[nodiscard]] QString tooltipText() const;
  [[nodiscard]] UsageFooterTooltip* tooltip() const { return tooltip_; }

private:
  std::optional<AgentUsageSnapshot> usage_;
  ElidedStatusLabel* label_;
  QLabel* tooltipLabel_;
  UsageFooterTooltip* tooltip_;
};

}  // namespace tandrel::chat
