/*
 * Shows one of two children depending on the panel's height: the full developer console, or a low
 * strip with a button that calls the owner's callback. Construction, each resize and a pricing
 * change that cannot be handed over run through layOut(), which builds the child it needs on first
 * use and sets its geometry. The console is hidden while the panel is low and comes back as it
 * was, whereas the strip is thrown away and built afresh. Both inherit the dark palette and style
 * sheet set in the constructor.
 */
#include "tandrel_studio/rooms/developer_console_panel.h"

#include "components/ui/glyph_icon.h"
#include "components/ui/studio_theme.h"
#include "devtools/views/room_developer_console.h"
#include "tandrel_studio/rooms/room_icons.h"
#include "tandrel_studio/rooms/room_layout.h"
#include "tandrel_studio/shell/neighbour_views.h"

#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>

namespace tandrel::studio {
namespace {

const QColor kConsoleBackground("#222222");
const QColor kConsoleCard("#2A2A2A");
const QColor kConsoleBorder("#383838");
const QColor kConsoleText("#F5F5F5");
const QColor kConsoleMuted("#D0D0D0");

}  // namespace

// Starts from a copy of the given palette, so roles not set here, such as Highlight, keep the
// application's colours. setColor() without a colour group covers active, inactive and disabled
// alike, so disabled text is as bright as enabled text.
QPalette buildConsoleTheme(const QPalette& application) {
  QPalette palette = application;
  for (auto role : {QPalette::Window, QPalette::Base}) palette.setColor(role, kConsoleBackground);
  for (auto role : {QPalette::AlternateBase, QPalette::Button, QPalette::ToolTipBase}) {
    palette.setColor(role, kConsoleCard);
  }
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText,
                    QPalette::BrightText}) {
    palette.setColor(role, kConsoleText);
  }
  palette.setColor(QPalette::PlaceholderText, kConsoleMuted);
  palette.setColor(QPalette::Mid, kConsoleBorder);
  palette.setColor(QPalette::Dark, kConsoleBorder);
  return palette;
}

// The colours are written out again as text, so a change to one of the constants above has to be
// made here too, or palette and style sheet drift apart.
QString buildConsoleShadTheme() {
  return QStringLiteral(
      "QWidget#developerConsolePanel { background: #222222; }"
      "QPushButton, QLineEdit, QPlainTextEdit, QComboBox, QCheckBox::indicator, QTabBar::tab {"
      " background: #2A2A2A; color: #F5F5F5; border: 1px solid #383838; border-radius: 6px; }"
      "QPushButton { padding: 6px 12px; }"
      "QPushButton:hover { background: #383838; }"
      "QLineEdit:focus, QPlainTextEdit:focus, QComboBox:focus { border-color: #D0D0D0; }"
      "QLabel { color: #F5F5F5; }"
      "QLabel[role=\"muted\"], QLabel[role=\"caption\"] { color: #D0D0D0; }"
      "QHeaderView::section { background: transparent; color: #F5F5F5; font-weight: 600;"
      " border: none; border-bottom: 1px solid #383838; }"
      "QTableView { background: transparent; color: #F5F5F5; gridline-color: #383838; }"
      "QWidget#roomConsoleLogs QListView { border: none;"
      " border-radius: 0; background: #222222; }"
      "QTabWidget#roomConsoleTelemetry::pane { border: none; }"
      "QTabWidget#roomConsoleTelemetry QTabBar::tab { padding: 4px 14px; margin: 8px 0 0 8px; }"
      "QTabWidget#roomConsoleTelemetry QTabBar::tab:selected { background: #383838; }"
      "QAbstractScrollArea#SpanTree { background: #222222; border: none; }"
      "QTextEdit { background: transparent; color: #F5F5F5; border: none; }");
}

DeveloperConsolePanel::DeveloperConsolePanel(RoomClient& room, devtools::RoomEventLog& events, QString terminalImage,
                                             std::function<void()> onExpand, QWidget* parent)
    : QWidget(parent),
      room_(room),
      events_(events),
      terminalImage_(std::move(terminalImage)),
      onExpand_(std::move(onExpand)) {
  setObjectName("developerConsolePanel");
  setAttribute(Qt::WA_StyledBackground);
  setAutoFillBackground(true);
  setPalette(buildConsoleTheme(palette()));
  setStyleSheet(buildConsoleShadTheme());
  setMinimumHeight(0);
  layOut();
}

void DeveloperConsolePanel::setPricing(std::optional<Json> pricing) {
  // Stored before anything else, because both ways on from here read pricing_: the handover just
  // below and a fresh build in layOut().
  pricing_ = std::move(pricing);
  // One console for the visit: its views, filters and terminals stay.
  if (auto* console = dynamic_cast<devtools::RoomDeveloperConsole*>(console_.data())) {
    console->setPricing(pricing_);
    return;
  }
  // A view of some other type has no setPricing() to call, so it is replaced. deleteLater() leaves
  // the object alive until the event loop runs, so the pointer is cleared by hand; otherwise
  // layOut() would find it set and build nothing.
  if (console_) {
    console_->deleteLater();
    console_ = nullptr;
  }
  layOut();
}

void DeveloperConsolePanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOut();
}

void DeveloperConsolePanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kConsoleBackground);
  painter.setPen(kConsoleBorder);
  painter.drawLine(rect().topLeft(), rect().topRight());
}

void DeveloperConsolePanel::layOut() {
  // A height equal to the limit already counts as full.
  const bool full = height() >= RoomLayout::kConsoleStripBelow;
  if (full) {
    if (strip_) {
      // The button is a child of the strip and goes with it. Both pointers are cleared at once, so
      // showsStrip() and expandButton() are right before the deferred deletion happens.
      strip_->deleteLater();
      strip_ = nullptr;
      expand_ = nullptr;
    }
    if (!console_) {
      NeighbourViewArguments arguments({{"pricing", pricing_ ? QStringLiteral("loaded") : QStringLiteral("none")},
                                        {"terminalImage", terminalImage_}});
      arguments.lend("room", &room_).lend("events", &events_);
      // Lends a pointer into pricing_, which the panel owns; with no pricing the argument is left
      // out altogether.
      if (pricing_) arguments.lend<const Json>("pricing", &*pricing_);
      console_ = NeighbourViews::build("RoomDeveloperConsole", arguments, this);
    }
    // Kept while the strip stood in for it, so shown again.
    console_->show();
    // Leaves the top pixel row free for the border line that paintEvent() draws: in a panel 400
    // high the console starts at y 1 and is 399 high.
    console_->setGeometry(rect().adjusted(0, 1, 0, 0));
    return;
  }
  if (console_) console_->hide();
  if (!strip_) {
    strip_ = new QWidget(this);
    expand_ = new QPushButton(QStringLiteral("Developer Console"), strip_);
    expand_->setIcon(glyphIcon(room_icons::kTerminal, kConsoleText));
    expand_->setIconSize(QSize(16, 16));
    expand_->setCursor(Qt::PointingHandCursor);
    setButtonVariant(expand_, "outline");
    connect(expand_, &QPushButton::clicked, this, [this] {
      // Calling an empty std::function throws, hence the test.
      if (onExpand_) onExpand_();
    });
    // A child added to a parent that is already on screen stays hidden until it is shown
    // explicitly.
    strip_->show();
  }
  strip_->setGeometry(rect());
  // The button is in no layout, so it must take its natural size before its width is used for
  // centring. In a panel 500 wide, a button of 160 lands at x 170.
  expand_->adjustSize();
  expand_->move((width() - expand_->width()) / 2, 20);
}

}  // namespace tandrel::studio
