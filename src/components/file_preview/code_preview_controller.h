#pragma once

// Lets an enclosing screen follow a code preview's editing state and start
// its saves from its own controls. The preview attaches itself while it
// shows; the controller copies its dirty flag, saving flag and save error,
// and notifies its listeners at most once per turn of the event loop, after
// that turn (never while views are being rebuilt), and never after
// `dispose()`.

#include "async/clock.h"
#include "async/future.h"
#include "core/change_emitter.h"

#include <QPointer>
#include <QString>

#include <optional>

namespace tandrel::studio {

class CodePreview;

class CodePreviewController final : public ChangeEmitter {
public:
  CodePreviewController() = default;
  ~CodePreviewController() override;

  [[nodiscard]] bool isDirty() const { return dirty_; }
  [[nodiscard]] bool isSaving() const { return saving_; }
  [[nodiscard]] const std::optional<QString>& saveError() const { return saveError_; }
  [[nodiscard]] bool isDisposed() const { return disposed_; }

  // Saves through the attached preview; done when that save has finished
  // (at once when nothing is attached).
  async::Future<void> save();
  void dispose();

  // The preview's side.
  void attach(CodePreview* preview);
  void sync(CodePreview* preview);
  void detach(CodePreview* preview);
  [[nodiscard]] CodePreview* attached() const { return attached_; }

private:
  void notifyListenersSafely();
  void invalidatePendingNotifications();

  QPointer<CodePreview> attached_;
  bool dirty_ = false;
  bool saving_ = false;
  std::optional<QString> saveError_;
  bool pending_ = false;
  bool disposed_ = false;
  int generation_ = 0;
  async::Timer timer_;
};

}  // namespace tandrel::studio
