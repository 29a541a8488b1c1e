#include "tandrel_studio/accounts/delete_confirmation.h"

#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "tandrel_studio/accounts/administration_texts.h"
#include "tandrel_studio/accounts/failure_display.h"

#include <QPushButton>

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

async::Task<void> runDelete(QPointer<Dialog> dialog, QPointer<QPushButton> cancel, QPointer<QPushButton> confirm,
                            std::function<async::Future<void>()> remove) {
  cancel->setEnabled(false);
  confirm->setEnabled(false);
  confirm->setIcon(glyphIcon(icons::kLoaderCircle));
  try {
    co_await remove();
    if (dialog) dialog->finish(true);
    co_return;
  } catch (const std::exception&) {
    const QString text = failureText(std::current_exception());
    if (dialog) {
      auto* failed = new Dialog(dialog);
      failed->setObjectName(QStringLiteral("DeleteFailed"));
      failed->setTitle(QStringLiteral("Delete Failed"));
      failed->setDescription(text);
      failed->addAction(QStringLiteral("OK"), "primary", [failed] { failed->dismiss(); });
      failed->open().ignore();
    }
  }
  if (cancel) cancel->setEnabled(true);
  if (confirm) {
    confirm->setEnabled(true);
    confirm->setIcon(QIcon());
    confirm->setFocus();  // back into the dialog, so Escape closes it
  }
}

}  // namespace

QString removalQuestion(const QString& name) {
  return "This will remove " + name + ". This action cannot be undone.";
}

async::Future<bool> askToDelete(QWidget* context, const DeleteQuestion& question) {
  auto* dialog = deleteDialog(context, question);
  dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog] { dialog->finish(false); });
  dialog->addAction(question.confirmText, "destructive", [dialog] { dialog->finish(true); });
  return dialog->open().then([](const QVariant& answer) { return answer.toBool(); });
}

async::Future<bool> confirmAndDelete(QWidget* context, const DeleteQuestion& question,
                                     std::function<async::Future<void>()> remove) {
  auto* dialog = deleteDialog(context, question);
  auto* cancel = dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog] { dialog->finish(false); });
  auto* confirm = dialog->addAction(question.confirmText, "destructive", {});
  QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog, cancel, confirm, remove = std::move(remove)] {
    runDelete(dialog, cancel, confirm, remove).ignore();
  });
  return dialog->open().then([](const QVariant& answer) { return answer.toBool(); });
}

void askThenRemove(QWidget* context, const DeleteQuestion& question, std::function<async::Future<void>()> remove,
                   const QString& failureTitle, std::function<void()> onRemoved) {
  QPointer<QWidget> view(context);
  askToDelete(context, question).then(context, [view, remove, failureTitle, onRemoved](bool confirmed) {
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
