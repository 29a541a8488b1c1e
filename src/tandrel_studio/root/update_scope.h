#pragma once

// StudioUpdateScope: the place of the desktop update controller around every
// page: its restart banner above the router's output. The controller and its
// banner come with the update checks; until then the banner slot stays empty
// and the scope only frames the pages.

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace tandrel::studio {

class StudioUpdateScope final : public QWidget {
public:
  explicit StudioUpdateScope(QWidget* content, QWidget* parent = nullptr);

  // The banner above the pages (null removes it).
  void setBanner(QWidget* banner);
  [[nodiscard]] QWidget* banner() const { return banner_; }
  [[nodiscard]] QWidget* content() const { return content_; }

  // The scope above `view`, or null.
  [[nodiscard]] static StudioUpdateScope* of(const QWidget* view);

private:
  QPointer<QWidget> banner_;
  QWidget* content_;
  QVBoxLayout* layout_;
};

}  // namespace tandrel::studio
