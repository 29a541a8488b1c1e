/*
 * Opens a file dialog from a request and delivers the choice as a future, and builds the filter
 * texts such a request carries. The future is still pending when runFileDialog returns; the
 * dialog's finished signal completes it.
 */
#include "plugins/file_dialogs.h"

#include <QWidget>

namespace tandrel::plugins {

async::Future<QStringList> runFileDialog(QWidget* parent, const FileDialogRequest& request) {
  auto* dialog = new QFileDialog(parent ? parent->window() : nullptr, request.title, request.directory);
  // The dialog deletes itself after closing, so its selection has to be read inside the finished
  // handler, while it still exists.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(request.fileMode);
  dialog->setAcceptMode(request.acceptMode);
  if (request.fileMode == QFileDialog::Directory) dialog->setOption(QFileDialog::ShowDirsOnly);
  if (!request.nameFilters.isEmpty()) dialog->setNameFilters(request.nameFilters);
  if (!request.suggestedName.isEmpty()) dialog->selectFile(request.suggestedName);
  if (!request.acceptLabel.isEmpty()) dialog->setLabelText(QFileDialog::Accept, request.acceptLabel);

  async::Completer<QStringList> completer;
  QObject::connect(dialog, &QDialog::finished, dialog, [completer, dialog](int result) mutable {
    completer.tryComplete(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
  });
  dialog->open();
  return completer.future();
}

QString nameFilterFor(const QString& label, const QStringList& extensions) {
  QStringList patterns;
  for (const QString& extension : extensions) patterns.append(QStringLiteral("*.") + extension);
  // "png" and "jpg" with an empty label give "Files (*.png *.jpg)".
  return (label.isEmpty() ? QStringLiteral("Files") : label) + QStringLiteral(" (") + patterns.join(' ') + ')';
}

}  // namespace tandrel::plugins
