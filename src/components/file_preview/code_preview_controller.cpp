/*
 * Mirrors the attached preview's dirty flag, saving flag and save error, and tells listeners about
 * changes from a zero-delay timer. `attach` comes first, `sync` then carries state over, and
 * `detach` or `dispose` ends it. `sync` and `detach` ignore a preview other than the attached one.
 */
#include "components/file_preview/code_preview_controller.h"

#include "async/uncaught.h"
#include "components/file_preview/code_preview.h"

namespace tandrel::studio {

CodePreviewController::~CodePreviewController() { dispose(); }

async::Future<void> CodePreviewController::save() {
  if (!attached_) return async::readyFuture();
  return attached_->save();
}

// `disposed_` is set before the preview is told to let go, so nothing it calls back into from
// there can schedule another notification.
void CodePreviewController::dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (attached_) attached_->releaseController(this);
  attached_ = nullptr;
  invalidatePendingNotifications();
}

void CodePreviewController::attach(CodePreview* preview) {
  attached_ = preview;
  sync(preview);
}

void CodePreviewController::sync(CodePreview* preview) {
  if (!preview || preview != attached_) return;
  const bool dirty = preview->isDirty();
  const bool saving = preview->isSaving();
  const std::optional<QString> error = preview->saveError();
  if (dirty == dirty_ && saving == saving_ && error == saveError_) return;
  dirty_ = dirty;
  saving_ = saving;
  saveError_ = error;
  notifyListenersSafely();
}

void CodePreviewController::detach(CodePreview* preview) {
  if (!preview || preview != attached_) return;
  attached_ = nullptr;
  dirty_ = false;
  saving_ = false;
  saveError_.reset();
  invalidatePendingNotifications();
  notifyListenersSafely();
}

void CodePreviewController::notifyListenersSafely() {
  if (disposed_ || pending_) return;
  pending_ = true;
  const int generation = generation_;
  // Cancelling the timer and raising the generation both retire a notification: one scheduled at
  // generation 3 does nothing once a detach has made it 4.
  timer_ = async::Timer::singleShot(async::Duration(0), [this, generation] {
    if (disposed_ || !pending_ || generation != generation_) return;
    pending_ = false;
    async::runGuarded([this] { notifyListeners(); }, "code preview controller listener");
  });
}

void CodePreviewController::invalidatePendingNotifications() {
  pending_ = false;
  ++generation_;
  timer_.cancel();
}

}  // namespace tandrel::studio
