// studio_gallery PAGE [--size WxH] [--screenshot DIR] [--view NAME] [--check] [--report]
//
// Shows one page of controls. In a window, PageDown and PageUp go through
// the page's views. With --screenshot each view is drawn offscreen after its
// first frame and written to DIR/PAGE-VIEW.png, and the program exits.
// --check makes the run fail (exit 1) on an empty image or on a warning about
// a style sheet or a font. --report writes lines on stdout for a program
// that drives the window: "chosen: WHAT" for what the page's controls did,
// "entry: TEXT X Y" (screen coordinates of its centre) for every entry of a
// menu or list that a popover shows, and "widget: NAME X Y" for the widgets
// a page marks with the property "reportAs", once the view is shown.

#include "gallery_page.h"

#include "components/ui/press_watcher.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QLocale>
#include <QPixmap>
#include <QRegularExpression>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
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
bool reporting = false;
// The program's own name (chat_scenes is built from this same main).
std::string programName = "studio_gallery";

void reportLine(const QString& line) {
  std::fprintf(stdout, "%s\n", qPrintable(line));
  std::fflush(stdout);
}

// Reports where the entries of a popover are once it shows them.
class EntryReporter final : public QObject {
protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      if (widget->property("role").toString() == QLatin1String("popover")) {
        // After the popover's own placement has run.
        QTimer::singleShot(50, widget, [widget] { reportEntries(widget); });
      }
    }
    return QObject::eventFilter(watched, event);
  }

private:
  static void report(const QString& text, QPoint global) {
    reportLine(QStringLiteral("entry: %1 %2 %3").arg(text).arg(global.x()).arg(global.y()));
  }
  static void reportEntries(QWidget* popover) {
    if (!popover->isVisible()) return;
    for (auto* button : popover->findChildren<QAbstractButton*>()) {
      if (button->isVisible() && !button->text().isEmpty()) {
        report(button->text(), button->mapToGlobal(button->rect().center()));
      }
    }
    for (auto* list : popover->findChildren<QListWidget*>()) {
      for (int i = 0; list->isVisible() && i < list->count(); ++i) {
        auto* item = list->item(i);
        report(item->text(), list->viewport()->mapToGlobal(list->visualItemRect(item).center()));
      }
    }
  }
};
QtMessageHandler previousHandler = nullptr;

void watchWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  static const QRegularExpression pattern(QStringLiteral("style ?sheet|font"),
                                          QRegularExpression::CaseInsensitiveOption);
  if (type != QtDebugMsg && type != QtInfoMsg && pattern.match(message).hasMatch()) {
    ++warningsSeen;
    std::fprintf(stderr, "%s: warning seen: %s\n", programName.c_str(), qPrintable(message));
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
  std::fprintf(stderr,
               "usage: %s PAGE [--size WxH] [--screenshot DIR] [--view NAME] [--check] [--report]\n"
               "pages:",
               programName.c_str());
  for (const auto& [name, _] : pages()) std::fprintf(stderr, " %s", name.c_str());
  std::fprintf(stderr, "\n");
  return 2;
}

// "widget: NAME X Y" for the widgets a page marked with the property "reportAs".
void reportMarkedWidgets(QWidget* window) {
  for (auto* widget : window->findChildren<QWidget*>()) {
    const QString name = widget->property("reportAs").toString();
    if (name.isEmpty() || !widget->isVisible()) continue;
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    reportLine(QStringLiteral("widget: %1 %2 %3").arg(name).arg(at.x()).arg(at.y()));
  }
}

}  // namespace

void reportAction(const QString& what) {
  if (reporting) reportLine(QStringLiteral("chosen: ") + what);
}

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
  if (argc > 0 && argv[0]) programName = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toStdString();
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
    } else if (arg == "--report") {
      reporting = true;
    } else if (pageName.isEmpty() && !arg.startsWith("--")) {
      pageName = arg;
    } else {
      return usage();
    }
  }
  if (pages().find(pageName.toStdString()) == pages().end()) return usage();
  if (!screenshotDir.isEmpty() && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (screenshotDir.isEmpty() && !std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") &&
      !std::getenv("WAYLAND_DISPLAY")) {
    std::fprintf(stderr,
                 "%s: no display to show a window on: set DISPLAY, or draw the views with --screenshot DIR\n",
                 programName.c_str());
    return 2;
  }
  previousHandler = qInstallMessageHandler(watchWarnings);
  QApplication app(argc, argv);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  tandrel::studio::loadStudioFonts(QStringLiteral(TANDREL_GALLERY_FONTS_DIR));

  auto it = pages().find(pageName.toStdString());
  EntryReporter entries;
  if (reporting) app.installEventFilter(&entries);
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
        std::fprintf(stderr, "%s: %s is empty\n", programName.c_str(), qPrintable(path));
        ++failures;
      }
      if (!image.save(path)) {
        std::fprintf(stderr, "%s: could not write %s\n", programName.c_str(), qPrintable(path));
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
    state->window->setWindowTitle(QStringLiteral("%1 %2 — %3 (%4/%5)")
                                      .arg(QString::fromStdString(programName), pageName, views[index].name)
                                      .arg(index + 1)
                                      .arg(views.size()));
    auto* next = new QShortcut(QKeySequence(Qt::Key_PageDown), state->window);
    auto* previous = new QShortcut(QKeySequence(Qt::Key_PageUp), state->window);
    QObject::connect(next, &QShortcut::activated, [&, state] { showView((state->index + 1) % views.size()); });
    QObject::connect(previous, &QShortcut::activated,
                     [&, state] { showView((state->index + views.size() - 1) % views.size()); });
    state->window->show();
    const GalleryView view = views[index];
    tandrel::studio::afterNextFrame(state->window, [view, shown, window = state->window] {
      if (view.afterShown && shown) view.afterShown(shown);
      if (reporting) reportMarkedWidgets(window);
    });
  };
  showView(0);
  return app.exec();
}
