#pragma once

// Open and save panels for the file picker and file selector plugins: a
// window-modal QFileDialog opened without a nested event loop, its outcome as
// a future (the chosen paths, empty when cancelled).

#include "async/future.h"

#include <QFileDialog>
#include <QString>
#include <QStringList>

namespace tandrel::plugins {

struct FileDialogRequest {
  QFileDialog::FileMode fileMode = QFileDialog::ExistingFile;
  QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
  QString title;
  QString directory;
  QString suggestedName;
  QString acceptLabel;
  QStringList nameFilters;  // "Images (*.png *.jpg)"; empty for all files
};

[[nodiscard]] async::Future<QStringList> runFileDialog(QWidget* parent, const FileDialogRequest& request);

// A name filter for extensions given without dots ("png", "jpg").
[[nodiscard]] QString nameFilterFor(const QString& label, const QStringList& extensions);

}  // namespace tandrel::plugins
