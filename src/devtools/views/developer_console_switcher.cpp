/*
 * Places the tab buttons by hand instead of through a Qt layout. A click only reports its view
 * through the callback; the mark moves when setCurrent is called, which restyles just the tabs
 * whose state changed. Geometry and size hints both depend on oneRow_, so setOneRow refreshes the
 * two together. Buttons are stored by enum value, which ties kSwitcherViews and the size of tabs_
 * to the enumerators.
 */
#include "devtools/views/developer_console_switcher.h"

#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>

namespace tandrel::devtools {
namespace {

constexpr std::array kSwitcherViews = {DeveloperConsoleView::logs,       DeveloperConsoleView::traces,
                                       DeveloperConsoleView::metrics,    DeveloperConsoleView::containers,
                                       DeveloperConsoleView::services,   DeveloperConsoleView::images,
                                       DeveloperConsoleView::terminal};

}  // namespace

QString developerConsoleViewLabel(DeveloperConsoleView view) {
  switch (view) {
    case DeveloperConsoleView::logs: return QStringLiteral("Logs");
    case DeveloperConsoleView::traces: return QStringLiteral("Traces");
    case DeveloperConsoleView::metrics: return QStringLiteral("Metrics");
    case DeveloperConsoleView::containers: return QStringLiteral("Containers");
    case DeveloperConsoleView::services: return QStringLiteral("Services");
    case DeveloperConsoleView::images: return QStringLiteral("Images");
    case DeveloperConsoleView::terminal: return QStringLiteral("Terminal");
  }
  return {};
}

DeveloperConsoleSwitcher::DeveloperConsoleSwitcher(std::function<void(DeveloperConsoleView)> onChoose, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("DeveloperConsoleSwitcher"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  for (auto view : kSwitcherViews) {
    auto* tab = new QPushButton(developerConsoleViewLabel(view), this);
    tab->setObjectName(QStringLiteral("DeveloperConsoleTab"));
    tab->setFlat(true);
    tab->setCursor(Qt::PointingHandCursor);
    QFont font = tab->font();
    font.setWeight(QFont::DemiBold);
    tab->setFont(font);
    // Each tab holds its own copy of the callback; with an empty one a click does nothing.
    connect(tab, &QPushButton::clicked, this, [onChoose, view] {
      if (onChoose) onChoose(view);
    });
    tabs_[std::size_t(view)] = tab;
  }
  setCurrent(DeveloperConsoleView::logs);
}

QPushButton* DeveloperConsoleSwitcher::tab(DeveloperConsoleView view) const { return tabs_[std::size_t(view)]; }

void DeveloperConsoleSwitcher::setCurrent(DeveloperConsoleView view) {
  for (auto shown : kSwitcherViews) {
    auto* tab = this->tab(shown);
    const bool selected = shown == view;
    // A property never set also reads as false, so the isValid() test makes the first call write
    // it on the unselected tabs too.
    if (tab->property("selected").toBool() == selected && tab->property("selected").isValid()) continue;
    tab->setProperty("selected", selected);
    // Qt does not reapply style sheet rules that depend on a dynamic property when it changes;
    // polishing again does.
    tab->style()->unpolish(tab);
    tab->style()->polish(tab);
  }
}

void DeveloperConsoleSwitcher::setOneRow(bool oneRow) {
  if (oneRow_ == oneRow) return;
  oneRow_ = oneRow;
  // The height hint switches between 32 and 76 px, so the parent layout has to ask again; layOut()
  // moves the tabs even if no resize follows.
  updateGeometry();
  layOut();
}

QSize DeveloperConsoleSwitcher::sizeHint() const {
  return {kOneRowWidth, oneRow_ ? kTabHeight : 2 * kTabHeight + kRowGap};
}

// The zero width lets the console shrink below the 940 px hint.
QSize DeveloperConsoleSwitcher::minimumSizeHint() const { return {0, sizeHint().height()}; }

void DeveloperConsoleSwitcher::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOut();
}

// Both edges are taken from the whole width, so rounding leaves no gaps: 100 px for three tabs
// gives 0 to 33, 33 to 66 and 66 to 100.
void DeveloperConsoleSwitcher::placeGroup(std::initializer_list<DeveloperConsoleView> views, int x, int y,
                                          int width) {
  const int count = int(views.size());
  int index = 0;
  for (auto view : views) {
    const int left = x + width * index / count;
    const int right = x + width * (index + 1) / count;
    tab(view)->setGeometry(left, y, std::max(0, right - left), kTabHeight);
    ++index;
  }
}

void DeveloperConsoleSwitcher::layOut() {
  using V = DeveloperConsoleView;
  const int w = width();
  if (oneRow_) {
    const int free = std::max(0, w - 2 * kGroupGap);
    // At 940 px, 908 are free: 272 go to telemetry and 454 to runtime, and the terminal gets the
    // remaining 182 from x = 758.
    const int telemetry = free * 3 / 10;
    const int runtime = free * 5 / 10;
    placeGroup({V::logs, V::traces, V::metrics}, 0, 0, telemetry);
    placeGroup({V::containers, V::images, V::services}, telemetry + kGroupGap, 0, runtime);
    const int terminalX = telemetry + runtime + 2 * kGroupGap;
    placeGroup({V::terminal}, terminalX, 0, std::max(0, w - terminalX));
    return;
  }
  // At 600 px the telemetry tabs get 434 and the terminal starts at 450, ending at the right edge.
  const int telemetry = std::max(0, w - kGroupGap - kNarrowTerminalWidth);
  placeGroup({V::logs, V::traces, V::metrics}, 0, 0, telemetry);
  placeGroup({V::terminal}, telemetry + kGroupGap, 0, kNarrowTerminalWidth);
  placeGroup({V::containers, V::images, V::services}, 0, kTabHeight + kRowGap, w);
}

}  // namespace tandrel::devtools
