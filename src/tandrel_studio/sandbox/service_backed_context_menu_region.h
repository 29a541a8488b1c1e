#pragma once

// A context menu region whose items depend on something that is refreshed
// first (the room's services, for the agents' file prompts): a secondary
// press stores the pointer's position, awaits the before-open callback and
// the end of the current loop turn (so that items rebuilt from the refresh
// are in place), then shows the menu there. One opening at a time; a region
// that goes meanwhile shows nothing. A primary press hides an open menu.
// The menu takes part in the application's one-open-menu rule.

#include "async/future.h"
#include "components/ui/context_menu.h"

#include <QPointF>
#include <QWidget>

#include <functional>
#include <memory>

namespace tandrel::studio {

class CoordinatedShadContextMenuRegion;

class ServiceBackedContextMenuRegion final : public QWidget {
public:
  using BeforeOpen = std::function<async::Future<void>()>;

  ServiceBackedContextMenuRegion(QWidget* child, MenuItems items, BeforeOpen beforeOpen, QWidget* parent = nullptr);
  ~ServiceBackedContextMenuRegion() override;

  void setItems(MenuItems items);
  [[nodiscard]] PopoverController& controller() const;
  [[nodiscard]] bool isOpening() const { return opening_; }

private:
  async::Task<void> open(QPointF global);

  CoordinatedShadContextMenuRegion* region_;
  BeforeOpen beforeOpen_;
  bool opening_ = false;
};

}  // namespace tandrel::studio
