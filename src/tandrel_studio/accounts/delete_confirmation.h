#pragma once

// The one delete confirmation of the administration pages: a title, a
// question that names the thing, "Cancel" (the answer no) and a destructive
// confirm button.
//
// Three forms. The asking form only asks: the page removes after a yes. The
// grant form runs the removal from the confirm button itself: a success
// closes it with yes; a failure keeps it open (nothing typed or chosen is
// lost) and shows a second dialog, "Delete Failed", with the failure's text.
// The in-place form runs it the same way and shows a failure inside itself.

#include "async/future.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace tandrel::studio {

struct DeleteQuestion {
  QString title;
  QString question;
  QString confirmText = QStringLiteral("Delete");
  // A view under the question (what the deletion takes with it); none: nothing.
  std::function<QWidget*()> detail;
};

// "This will remove <name>. This action cannot be undone."
[[nodiscard]] QString removalQuestion(const QString& name);

// True once the user confirmed; false for "Cancel" or any other close.
async::Future<bool> askToDelete(QWidget* context, const DeleteQuestion& question);

// True once `remove` succeeded; false when the user gave up.
async::Future<bool> confirmAndDelete(QWidget* context, const DeleteQuestion& question,
                                     std::function<async::Future<void>()> remove);

// The resource pages' form of it (repositories, mailboxes, routes): a failed
// removal writes `debugPrefix` and the failure's text form to the debug log
// and shows `failurePrefix` and the friendly text of the failure in an alert
// inside the open confirmation, whose buttons come back for another try.
struct DeleteFailureInPlace {
  QString failurePrefix;
  QString debugPrefix;
};
async::Future<bool> confirmAndDeleteInPlace(QWidget* context, const DeleteQuestion& question,
                                            std::function<async::Future<void>()> remove,
                                            DeleteFailureInPlace failure);

// The resource form from the question to the list: after a yes runs
// `remove`; a failure is a destructive toast titled `failureTitle` with the
// friendly text of the failure; `onRemoved` runs after a success only.
void askThenRemove(QWidget* context, const DeleteQuestion& question, std::function<async::Future<void>()> remove,
                   const QString& failureTitle, std::function<void()> onRemoved);

}  // namespace tandrel::studio
