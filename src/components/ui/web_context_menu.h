#pragma once

// The screen areas of text inputs in which the platform's own text menu may
// be shown. Text inputs register their global rectangles under a key of
// their own; nothing on the desktop reads the registry, and the wrapper
// around the application's root shows its child unchanged.

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace tandrel::studio {

class EnableWebContextRegistry final {
public:
  EnableWebContextRegistry() = delete;
  static void registerRect(const void* key, const QRectF& rect);
  static void unregisterRect(const void* key);
  [[nodiscard]] static std::optional<QRectF> rectOf(const void* key);
};

// Keeps its text input's rectangle in the registry while it is shown.
class EnableWebContextMenu final : public QWidget {
public:
  explicit EnableWebContextMenu(QWidget* child, QWidget* parent = nullptr);
  ~EnableWebContextMenu() override;

protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void scheduleUpdate();
  QPointer<QWidget> child_;
  bool scheduled_ = false;
};

// Around the application's root: shows it unchanged.
class WebContextMenuManager final : public QWidget {
public:
  explicit WebContextMenuManager(QWidget* child, QWidget* parent = nullptr);
};

}  // namespace tandrel::studio
