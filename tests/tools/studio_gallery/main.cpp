// studio_gallery PAGE [--size WxH] [--screenshot DIR] [--view NAME] [--check]
//
// Shows one page of controls. In a window, PageDown and PageUp go through
// the page's views. With --screenshot each view is drawn offscreen after its
// first frame and written to DIR/PAGE-VIEW.png, and the program exits.
// --check makes the run fail (exit 1) on an empty image or on a warning about
// a style sheet or a font.

#include "gallery_page.h"

#include "components/ui/press_watcher.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLocale>
#include <QPixmap>
#include <QRegularExpression>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace tandrel::gallery {
namespace {

std::map<std::string, GalleryPageFunction>& pages() {
  static std::map<std::string, GalleryPageFunction> registry;
  return registry;
}

int warningsSeen = 0;
QtMessageHandler previousHandler = nullptr;

void watchWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  static const QRegularExpression pattern(QStringLiteral("style ?sheet|font"),
                                          QRegularExpression::CaseInsensitiveOption);
  if (type != QtDebugMsg && type != QtInfoMsg && pattern.match(message).hasMatch()) {
    ++warningsSeen;
    std::fprintf(stderr, "studio_gallery: warning seen: %s\n", qPrintable(message));
  }
  if (previousHandler) previousHandler(type, context, message);
}

void pumpFor(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  do {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  } while (timer.elapsed() < milliseconds);
}

// A drawn view has more than one colour.
bool isEmpty(const QImage& image) {
  if (image.isNull() || image.width() == 0 || image.height() == 0) return true;
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) {
      if (image.pixel(x, y) != first) return false;
    }
  }
  return true;
}

// The themed top-level a view is shown in.
QWidget* makeWindow(const GalleryView& view, QSize size, QWidget** shown) {
  auto* window = new QWidget;
  window->setObjectName(QStringLiteral("GalleryWindow"));
  window->setAttribute(Qt::WA_StyledBackground);
  studio::applyStudioTheme(window);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  window->resize(size);
  *shown = view.build ? view.build(window) : nullptr;
  if (*shown) layout->addWidget(*shown);
  return window;
}

void afterFirstFrame(const GalleryView& view, QWidget* shown) {
  pumpFor(30);
  if (view.afterShown && shown) view.afterShown(shown);
  pumpFor(int(view.settle.count()) + 30);
}

int usage() {
  std::fprintf(stderr, "usage: studio_gallery PAGE [--size WxH] [--screenshot DIR] [--view NAME] [--check]\npages:");
  for (const auto& [name, _] : pages()) std::fprintf(stderr, " %s", name.c_str());
  std::fprintf(stderr, "\n");
  return 2;
}

}  // namespace

bool registerGalleryPage(const char* name, GalleryPageFunction function) {
  pages()[name] = std::move(function);
  return true;
}

}  // namespace tandrel::gallery

int main(int argc, char** argv) {
  using namespace tandrel::gallery;
  QString pageName, screenshotDir, onlyView;
  QSize size(1280, 800);
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg == "--size" && i + 1 < argc) {
      const QStringList parts = QString::fromLocal8Bit(argv[++i]).split('x');
      if (parts.size() != 2 || parts[0].toInt() <= 0 || parts[1].toInt() <= 0) return usage();
      size = QSize(parts[0].toInt(), parts[1].toInt());
    } else if (arg == "--screenshot" && i + 1 < argc) {
      screenshotDir = QString::fromLocal8Bit(argv[++i]);
    } else if (arg == "--view" && i + 1 < argc) {
      onlyView = QString::fromLocal8Bit(argv[++i]);
    } else if (arg == "--check") {
      check = true;
    } else if (pageName.isEmpty() && !arg.startsWith("--")) {
      pageName = arg;
    } else {
      return usage();
    }
  }
  if (!screenshotDir.isEmpty() && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  previousHandler = qInstallMessageHandler(watchWarnings);
  QApplication app(argc, argv);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  tandrel::studio::loadStudioFonts(QStringLiteral(TANDREL_GALLERY_FONTS_DIR));

  auto it = pages().find(pageName.toStdString());
  if (it == pages().end()) return usage();
  GalleryPage page;
  it->second(page);
  std::vector<GalleryView> views;
  for (const auto& view : page.views()) {
    if (onlyView.isEmpty() || view.name == onlyView) views.push_back(view);
  }
  if (views.empty()) return usage();

  if (!screenshotDir.isEmpty()) {
    QDir().mkpath(screenshotDir);
    int failures = 0;
    for (const auto& view : views) {
      QWidget* shown = nullptr;
      QWidget* window = makeWindow(view, size, &shown);
      window->show();
      afterFirstFrame(view, shown);
      const QImage image = window->grab().toImage();
      const QString path = QDir(screenshotDir).filePath(pageName + "-" + view.name + ".png");
      if (isEmpty(image)) {
        std::fprintf(stderr, "studio_gallery: %s is empty\n", qPrintable(path));
        ++failures;
      }
      if (!image.save(path)) {
        std::fprintf(stderr, "studio_gallery: could not write %s\n", qPrintable(path));
        ++failures;
      }
      delete window;
      QApplication::processEvents();
    }
    if (check && warningsSeen > 0) ++failures;
    return failures > 0 ? 1 : 0;
  }

  // A window: PageDown / PageUp go to the next / previous view.
  struct Shown {
    std::size_t index = 0;
    QWidget* window = nullptr;
  };
  auto state = std::make_shared<Shown>();
  std::function<void(std::size_t)> showView = [&, state](std::size_t index) {
    if (state->window) state->window->deleteLater();
    QWidget* shown = nullptr;
    state->index = index;
    state->window = makeWindow(views[index], size, &shown);
    state->window->setWindowTitle(QStringLiteral("studio_gallery %1 — %2 (%3/%4)")
                                      .arg(pageName, views[index].name)
                                      .arg(index + 1)
                                      .arg(views.size()));
    auto* next = new QShortcut(QKeySequence(Qt::Key_PageDown), state->window);
    auto* previous = new QShortcut(QKeySequence(Qt::Key_PageUp), state->window);
    QObject::connect(next, &QShortcut::activated, [&, state] { showView((state->index + 1) % views.size()); });
    QObject::connect(previous, &QShortcut::activated,
                     [&, state] { showView((state->index + views.size() - 1) % views.size()); });
    state->window->show();
    const GalleryView view = views[index];
    tandrel::studio::afterNextFrame(state->window, [view, shown] {
      if (view.afterShown && shown) view.afterShown(shown);
    });
  };
  showView(0);
  return app.exec();
}
