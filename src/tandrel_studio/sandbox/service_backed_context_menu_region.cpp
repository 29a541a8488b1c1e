/*
 * Wraps a child in a coordinated menu region and holds its menu back until fresh items are in. The
 * press filter starts a coroutine, which awaits the callback and then opens the inner region at
 * the pressed position, with whatever items setItems has put there by then.
 */
#include "tandrel_studio/sandbox/service_backed_context_menu_region.h"

#include "async/worker.h"
#include "components/ui/coordinated_context_menu.h"

#include <QPointer>
#include <QVBoxLayout>

namespace tandrel::studio {

ServiceBackedContextMenuRegion::ServiceBackedContextMenuRegion(QWidget* child, MenuItems items, BeforeOpen beforeOpen,
                                                               QWidget* parent)
    : QWidget(parent),
      region_(new CoordinatedShadContextMenuRegion(child, std::move(items))),
      beforeOpen_(std::move(beforeOpen)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(region_);
  region_->region()->setSecondaryPressFilter([this](const QPointF& global) {
    if (!ShadTopLevelContextMenuCoordinator::shouldSuppressSecondaryTapAt(global)) open(global).ignore();
    // The menu opens once the items are refreshed, not on the press itself.
    return false;
  });
}

ServiceBackedContextMenuRegion::~ServiceBackedContextMenuRegion() = default;

void ServiceBackedContextMenuRegion::setItems(MenuItems items) { region_->setItems(std::move(items)); }

PopoverController& ServiceBackedContextMenuRegion::controller() const { return region_->controller(); }

async::Task<void> ServiceBackedContextMenuRegion::open(QPointF global) {
  if (opening_) co_return;
  co_await async::bind(this);
  // A shared_ptr made from null still runs its deleter, so the flag is also cleared when
  // beforeOpen_ throws; left set, it would make the check above drop later presses.
  opening_ = true;
  // Cleared however the opening ends; a region that went meanwhile has
  // nothing to clear.
  const std::shared_ptr<void> clearOpening(
      nullptr, [alive = QPointer<ServiceBackedContextMenuRegion>(this)](void*) {
        if (alive) alive->opening_ = false;
      });
  if (beforeOpen_) co_await beforeOpen_();
  co_await async::nextLoopTurn();
  // The region may have been hidden during the awaits; then no menu appears.
  if (isVisible()) region_->region()->openAt(global);
}

}  // namespace tandrel::studio
