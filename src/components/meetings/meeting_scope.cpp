/*
 * Builds a page around a MeetingController and nests it in a WakeLocker: the scope's child is the
 * locker, and the locker's child is the page. The constructor starts configure and builds the page
 * without waiting for it, so the page can appear before the connection details arrive.
 */
#include "components/meetings/meeting_scope.h"

#include "components/meetings/wake_locker.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/toast.h"
#include "core/errors.h"
#include "core/logging.h"

namespace tandrel::studio {

namespace {

const Logger& log() {
  static const Logger logger("tandrel.studio.meetings");
  return logger;
}

}  // namespace

MeetingScope::MeetingScope(RoomClient& room, Builder builder, QWidget* parent)
    : ScopeView(parent),
      builder_(std::move(builder)),
      controller_(std::make_unique<MeetingController>(room)),
      locker_(new WakeLocker) {
  showChild(locker_);
  controller_->configure().catchError([](std::exception_ptr error) {
    log().info("no media connection details for this room: " + describeError(error));
  });
  rebuild();
}

MeetingScope::~MeetingScope() {
  // The locker and the page go first, because the page was built with a reference to the
  // controller.
  deleteChildren();
  if (controller_->mediaRoom().connectionState() == MediaConnectionState::connected) {
    // The handler captures nothing, so it can still run after the scope is gone.
    controller_->disconnect().catchError([](std::exception_ptr error) {
      log().warning("unable to disconnect " + describeError(error));
    });
  }
  controller_->dispose();
}

void MeetingScope::rebuild() {
  if (!locker_) return;
  // The builder gets the page now in the locker, which is null on the first call.
  locker_->setChild(builder_ ? builder_(locker_->child(), *controller_) : nullptr);
}

MeetingController* MeetingScope::controllerOf(const QWidget* view) {
  auto* scope = nearestAncestor<MeetingScope>(view);
  return scope ? &scope->controller() : nullptr;
}

void MeetingScope::showEvent(QShowEvent* event) {
  ScopeView::showEvent(event);
  (void)ToastHost::of(this);
}

}  // namespace tandrel::studio
