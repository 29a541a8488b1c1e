/*
 * Asks for confirmation of a removal and, depending on the form, leaves the removal to the caller
 * or runs it from the confirm button. The two forms that run it share openDeleteRunner, which
 * wires the button to runDelete, and differ only in the callback that shows a failure.
 * askThenRemove builds on the asking form instead and starts the removal once that dialog has
 * answered yes. Widgets used after a wait are held in QPointers, because the user may have closed
 * them by then.
 */
#include "tandrel_studio/accounts/delete_confirmation.h"

#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "tandrel_studio/accounts/administration_texts.h"
#include "tandrel_studio/accounts/failure_display.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

Dialog* deleteDialog(QWidget* context, const DeleteQuestion& question) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("DeleteConfirmation"));
  dialog->setTitle(question.title);
  dialog->setDescription(question.question);
  dialog->setExtent(480);
  return dialog;
}

// What a failed removal shows, given the open confirmation and the failure.
using DeleteFailureShow = std::function<void(Dialog* dialog, const std::exception_ptr& failure)>;

// Runs one attempt. Everything is taken by value so that the coroutine's own copies last across
// the wait, and the pointers are guarded because the dialog and its buttons may be destroyed
// before the removal ends.
async::Task<void> runDelete(QPointer<Dialog> dialog, QPointer<QPushButton> cancel, QPointer<QPushButton> confirm,
                            std::function<async::Future<void>()> remove, DeleteFailureShow showFailure) {
  // Both buttons go off before the removal starts, so a second click cannot start another one.
  cancel->setEnabled(false);
  confirm->setEnabled(false);
  confirm->setIcon(glyphIcon(icons::kLoaderCircle));
  try {
    co_await remove();
    if (dialog) dialog->finish(true);
    // Success leaves here, so the buttons come back only after a failure.
    co_return;
  } catch (const std::exception&) {
    const auto failure = std::current_exception();
    if (dialog) showFailure(dialog, failure);
  }
  if (cancel) cancel->setEnabled(true);
  if (confirm) {
    confirm->setEnabled(true);
    confirm->setIcon(QIcon());
    confirm->setFocus();  // back into the dialog, so Escape closes it
  }
}

// Opened on top of the confirmation, with that dialog as its context, so dismissing it returns the
// user to the question.
void showDeleteFailedDialog(Dialog* dialog, const std::exception_ptr& failure) {
  auto* failed = new Dialog(dialog);
  failed->setObjectName(QStringLiteral("DeleteFailed"));
  failed->setTitle(QStringLiteral("Delete Failed"));
  failed->setDescription(failureText(failure));
  failed->addAction(QStringLiteral("OK"), "primary", [failed] { failed->dismiss(); });
  failed->open().ignore();
}

// Answers true only through runDelete's finish(true); a failed attempt leaves the returned future
// pending, because the dialog stays open for another try.
async::Future<bool> openDeleteRunner(QWidget* context, const DeleteQuestion& question,
                                     std::function<async::Future<void>()> remove, QWidget* body,
                                     DeleteFailureShow showFailure) {
  auto* dialog = deleteDialog(context, question);
  // The dialog takes one body, so a detail view and the caller's own widget are stacked in a
  // column, detail first.
  if (body && question.detail) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(question.detail());
    layout->addWidget(body);
    body = column;
  } else if (question.detail) {
    body = question.detail();
  }
  if (body) dialog->setBody(body);
  auto* cancel = dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog] { dialog->finish(false); });
  // The click is connected separately because its handler needs the confirm button itself, which
  // exists only once addAction has returned.
  auto* confirm = dialog->addAction(question.confirmText, "destructive", {});
  QObject::connect(confirm, &QPushButton::clicked, dialog,
                   [dialog, cancel, confirm, remove = std::move(remove), showFailure = std::move(showFailure)] {
                     // The lambda passes copies of the two functions and keeps its own, so a retry
                     // after a failure has them again.
                     runDelete(dialog, cancel, confirm, remove, showFailure).ignore();
                   });
  return dialog->open().then([](const QVariant& answer) { return answer.toBool(); });
}

}  // namespace

QString removalQuestion(const QString& name) {
  return "This will remove " + name + ". This action cannot be undone.";
}

async::Future<bool> askToDelete(QWidget* context, const DeleteQuestion& question) {
  auto* dialog = deleteDialog(context, question);
  if (question.detail) dialog->setBody(question.detail());
  dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog] { dialog->finish(false); });
  dialog->addAction(question.confirmText, "destructive", [dialog] { dialog->finish(true); });
  return dialog->open().then([](const QVariant& answer) { return answer.toBool(); });
}

async::Future<bool> confirmAndDelete(QWidget* context, const DeleteQuestion& question,
                                     std::function<async::Future<void>()> remove) {
  return openDeleteRunner(context, question, std::move(remove), nullptr, showDeleteFailedDialog);
}

async::Future<bool> confirmAndDeleteInPlace(QWidget* context, const DeleteQuestion& question,
                                            std::function<async::Future<void>()> remove,
                                            DeleteFailureInPlace failure) {
  auto* alert = new FormFailureAlert;
  // The failure callback may outlive the alert, which belongs to the dialog's body, so it holds a
  // guarded pointer.
  QPointer<FormFailureAlert> shown(alert);
  return openDeleteRunner(context, question, std::move(remove), alert,
                          [shown, failure](Dialog*, const std::exception_ptr& error) {
                            qDebug("%s", qPrintable(failure.debugPrefix + failureText(error)));
                            if (shown) {
                              shown->showFailure(failure.failurePrefix +
                                                 QString::fromStdString(friendlyApiError(error)));
                            }
                          });
}

void askThenRemove(QWidget* context, const DeleteQuestion& question, std::function<async::Future<void>()> remove,
                   const QString& failureTitle, std::function<void()> onRemoved) {
  QPointer<QWidget> view(context);
  askToDelete(context, question).then(context, [view, remove, failureTitle, onRemoved](bool confirmed) {
    // Nothing is removed if the context widget has gone by the time the answer arrives, even when
    // the answer was yes.
    if (!confirmed || !view) return;
    remove().then(
        view, [onRemoved] {
          if (onRemoved) onRemoved();
        },
        [view, failureTitle](const std::exception_ptr& failure) {
          if (view) showFailureToast(view, failureTitle, QString::fromStdString(friendlyApiError(failure)));
        });
  });
}

}  // namespace tandrel::studio
