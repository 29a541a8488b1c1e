#pragma once

// A page of the gallery: one or more views of controls, each shown in a
// window of its own size, one after the other.
//
// Adding a page: write ONE new file pages/<page>.cpp (or pages/<area>/<page>.cpp)
// that defines the page's function and registers it with
//
//   STUDIO_GALLERY_PAGE("room", [](GalleryPage& page) {
//     page.addView("empty", [](QWidget* window) { return new RoomView(...); });
//     page.addView("menu-open", build, /*afterShown=*/[](QWidget* view) { ... }, /*settle=*/300ms);
//   });
//
// Nothing else lists the pages: the gallery's CMakeLists builds every .cpp
// under pages/ into the executable itself. Libraries the page needs, and its
// screenshot test, go into an optional pages/<page>.cmake next to it:
//
//   studio_gallery_libraries(tandrel_room_views)
//   studio_gallery_screenshot_test(room)
//
// Then: studio_gallery room [--size 1280x800] [--screenshot DIR] [--view NAME] [--report].

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <vector>

namespace tandrel::gallery {

struct GalleryView {
  QString name;
  // Makes the view; `window` is the top-level it is shown in (for overlays).
  std::function<QWidget*(QWidget* window)> build;
  // Runs once the view has been shown and laid out (open a menu, type text).
  std::function<void(QWidget* view)> afterShown;
  // Real time to let pass after `afterShown` before the view is drawn
  // (a debounce, an animation).
  std::chrono::milliseconds settle{0};
};

class GalleryPage final {
public:
  void addView(QString name, std::function<QWidget*(QWidget* window)> build,
               std::function<void(QWidget* view)> afterShown = {},
               std::chrono::milliseconds settle = std::chrono::milliseconds(0)) {
    views_.push_back({std::move(name), std::move(build), std::move(afterShown), settle});
  }
  [[nodiscard]] const std::vector<GalleryView>& views() const { return views_; }

private:
  std::vector<GalleryView> views_;
};

using GalleryPageFunction = std::function<void(GalleryPage& page)>;

// With --report, writes "chosen: WHAT" as a line on stdout (for tests that
// drive the gallery from outside, as a user would); otherwise nothing.
void reportAction(const QString& what);

// Registers a page under `name`; returns true (for the static registrar).
bool registerGalleryPage(const char* name, GalleryPageFunction function);

}  // namespace tandrel::gallery

#define STUDIO_GALLERY_CONCAT_INNER(a, b) a##b
#define STUDIO_GALLERY_CONCAT(a, b) STUDIO_GALLERY_CONCAT_INNER(a, b)
#define STUDIO_GALLERY_PAGE(name, ...)                                          \
  static const bool STUDIO_GALLERY_CONCAT(studio_gallery_page_, __LINE__) = \
      ::tandrel::gallery::registerGalleryPage(name, __VA_ARGS__)
