#pragma once

// The root view App shows until its real root (start-up, router, pages)
// arrives: the application's mark, name and version, read from the package
// information plugin.

#include <QWidget>

class QLabel;

namespace tandrel::app {

class PlaceholderRoot final : public QWidget {
public:
  explicit PlaceholderRoot(QWidget* parent = nullptr);

private:
  QLabel* version_;
};

}  // namespace tandrel::app
