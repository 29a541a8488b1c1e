#pragma once

// The toasts shown in a window, oldest first, each as its labels' texts
// joined with " | " (title, then description).

#include "components/ui/toast.h"

#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

namespace tandrel::chat::test {

[[nodiscard]] inline std::vector<QString> toastTexts(QWidget* window) {
  std::vector<QString> out;
  if (auto* host = studio::ToastHost::of(window)) {
    for (auto* toast : host->toasts()) {
      QStringList labels;
      for (auto* label : toast->findChildren<QLabel*>()) labels << label->text();
      out.push_back(labels.join(" | "));
    }
  }
  return out;
}

}  // namespace tandrel::chat::test
