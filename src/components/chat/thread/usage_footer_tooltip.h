#pragma once

// The context-usage line under the composer: its label, and a tooltip that
// opens at once while the pointer is over the label and closes when it
// leaves. No delay, no click behaviour; the texts are the host's.

#include "components/ui/popover_controller.h"

#include <QWidget>

#include <memory>

namespace tandrel::studio {
class Popover;
}

namespace tandrel::chat {

class UsageFooterTooltip final : public QWidget {
public:
  // Owns both; `tooltip` is shown in the popover.
  UsageFooterTooltip(QWidget* label, QWidget* tooltip, QWidget* parent = nullptr);
  ~UsageFooterTooltip() override;

  [[nodiscard]] QWidget* label() const { return label_; }
  [[nodiscard]] bool isTooltipOpen() const { return controller_.isOpen(); }
  [[nodiscard]] studio::Popover* popover() const { return popover_.get(); }

protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void close();

  QWidget* label_;
  studio::PopoverController controller_;
  std::unique_ptr<studio::Popover> popover_;
};

}  // namespace tandrel::chat
