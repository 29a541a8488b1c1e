/*
 * Shows the sessions it is handed and reports clicks, without changing the session list itself. A
 * click runs one of the actions, and the pane changes when show() is called with the new sessions,
 * selection and starting flag. show() replaces the terminal only when the selection changed or its
 * widget is gone, and rebuilds the rows only when the list or selection changed. That call can
 * come from inside a row button's own click, which decides how old rows are removed.
 */
#include "devtools/views/developer_console_terminals.h"

#include "components/ui/glyph_icon.h"
#include "components/ui/spinner.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "devtools/views/container_terminal.h"
#include "tandrel/services/exec_session.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::devtools {
namespace {

constexpr char32_t kConsoleTerminalAddIcon = studio::icons::kPlus;
constexpr int kConsoleTerminalRowGap = 6;
// The console panel is always dark.
constexpr const char* kConsoleTerminalIconColor = "#F5F5F5";

}  // namespace

ConsoleTerminalPane::ConsoleTerminalPane(ConsoleTerminalActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("ConsoleTerminalPane"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("ConsoleTerminalSidebar"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Commands are cut to the sidebar's width in elideRows(), with the full text in the tooltip.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sidebar_ = scroll;
  auto* list = new QWidget;
  rows_ = new QVBoxLayout(list);
  rows_->setContentsMargins(8, 8, 8, 8);
  rows_->setSpacing(kConsoleTerminalRowGap);
  add_ = new QPushButton(tr("Add Terminal"));
  add_->setObjectName(QStringLiteral("ConsoleAddTerminal"));
  add_->setIcon(studio::glyphIcon(kConsoleTerminalAddIcon, QColor(kConsoleTerminalIconColor)));
  add_->setIconSize(QSize(16, 16));
  studio::setButtonVariant(add_, "outline");
  add_->setCursor(Qt::PointingHandCursor);
  connect(add_, &QPushButton::clicked, this, [this] {
    if (actions_.add) actions_.add();
  });
  // The spinner stands where the icon is while a terminal starts.
  spinner_ = new studio::Spinner(16, add_);
  spinner_->hide();
  rows_->addWidget(add_);
  // The stretch stays last and keeps the rows at the top; rebuildRows() inserts sessions between
  // the button and it.
  rows_->addStretch(1);
  scroll->setWidget(list);
  row->addWidget(scroll);

  auto* divider = new QFrame;
  divider->setObjectName(QStringLiteral("ConsoleTerminalDivider"));
  divider->setFixedWidth(1);
  divider->setAutoFillBackground(true);
  divider->setBackgroundRole(QPalette::Mid);
  row->addWidget(divider);

  area_ = new QWidget;
  area_->setObjectName(QStringLiteral("ConsoleTerminalArea"));
  areaLayout_ = new QVBoxLayout(area_);
  areaLayout_->setContentsMargins(0, 0, 0, 0);
  row->addWidget(area_, 1);
  sidebar_->setFixedWidth(sidebarWidth());
}

// A pane 1000 px wide gives 280; at 800 the share is 224 and is raised to 260, at 1200 it is 336
// and is held to 320.
int ConsoleTerminalPane::sidebarWidth() const {
  return std::clamp(int(width() * kSidebarShare), kSidebarLeast, kSidebarMost);
}

void ConsoleTerminalPane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The width is set first because elideRows() reads it.
  sidebar_->setFixedWidth(sidebarWidth());
  elideRows();
}

// Cuts from the session's full command each time, so a wider sidebar brings text back. The room is
// worked out from the sidebar because new buttons have not been laid out yet: 280 px leaves 192
// for the text.
void ConsoleTerminalPane::elideRows() {
  const int textWidth = std::max(40, sidebar_->width() - 16 - 40 - 32);
  for (std::size_t i = 0; i < sessionButtons_.size() && i < sessions_.size(); ++i) {
    auto* button = sessionButtons_[i];
    button->setText(button->fontMetrics().elidedText(QString::fromStdString(sessions_[i]->command()), Qt::ElideRight,
                                                     textWidth));
  }
}

// Hides QWidget::show() for callers using this type; the plain one has to be called through
// QWidget.
void ConsoleTerminalPane::show(const std::vector<std::shared_ptr<ExecSession>>& sessions,
                               const std::shared_ptr<ExecSession>& selected, bool starting) {
  add_->setEnabled(!starting);
  add_->setIcon(starting ? QIcon() : studio::glyphIcon(kConsoleTerminalAddIcon, QColor(kConsoleTerminalIconColor)));
  spinner_->setVisible(starting);
  spinner_->move(12, (add_->sizeHint().height() - 16) / 2);
  // Compared before sessions_ and selected_ are overwritten below. When only the starting flag
  // differs, rows and terminal stay as they are.
  const bool rowsChanged = sessions != sessions_ || selected != selected_;
  sessions_ = sessions;
  // terminal_ is a QPointer and turns null if the widget is destroyed elsewhere, so the same
  // selection then gets a new terminal. With nothing selected the area stays empty.
  if (selected != selected_ || (selected && !terminal_)) {
    selected_ = selected;
    delete terminal_;
    terminal_ = nullptr;
    if (selected_) {
      terminal_ = new ContainerTerminal(selected_);
      areaLayout_->addWidget(terminal_);
      terminal_->show();
      terminal_->setFocus();
    }
  }
  if (rowsChanged) rebuildRows();
}

void ConsoleTerminalPane::rebuildRows() {
  // A button in one of these rows may still be running its click handler, so deletion waits for
  // the event loop. Hiding takes the old rows out of the layout's space at once.
  for (auto* view : rowViews_) {
    view->hide();
    view->deleteLater();
  }
  rowViews_.clear();
  sessionButtons_.clear();
  closeButtons_.clear();
  int index = 1;
  for (const auto& session : sessions_) {
    auto* view = new QWidget;
    auto* line = new QHBoxLayout(view);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    const QString command = QString::fromStdString(session->command());
    auto* select = new QPushButton;
    select->setObjectName(QStringLiteral("ConsoleTerminalSession"));
    select->setToolTip(command);
    select->setCursor(Qt::PointingHandCursor);
    studio::setButtonVariant(select, session == selected_ ? "secondary" : "ghost");
    select->setProperty("selected", session == selected_);
    select->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    select->setStyleSheet(QStringLiteral("text-align: left;"));
    // The weak pointer keeps a button from prolonging its session's life; once the session is gone
    // the click does nothing. The locked pointer holds the session through the callback, even if
    // show() drops it from the list meanwhile.
    connect(select, &QPushButton::clicked, this, [this, weak = std::weak_ptr<ExecSession>(session)] {
      if (auto chosen = weak.lock(); chosen && actions_.select) actions_.select(chosen);
    });
    auto* close = new QPushButton;
    close->setObjectName(QStringLiteral("ConsoleTerminalClose"));
    close->setToolTip(tr("Close terminal"));
    close->setIcon(studio::glyphIcon(studio::icons::kClose, QColor(kConsoleTerminalIconColor)));
    close->setIconSize(QSize(14, 14));
    close->setFixedSize(32, 32);
    close->setCursor(Qt::PointingHandCursor);
    studio::setButtonVariant(close, "ghost");
    connect(close, &QPushButton::clicked, this, [this, weak = std::weak_ptr<ExecSession>(session)] {
      if (auto closed = weak.lock(); closed && actions_.close) actions_.close(closed);
    });
    line->addWidget(select, 1);
    line->addWidget(close);
    // Index 0 is the add button, so three sessions land at 1, 2 and 3, ahead of old rows still
    // awaiting deletion.
    rows_->insertWidget(index++, view);
    rowViews_.push_back(view);
    // Pushed in session order, because elideRows() pairs buttons and sessions by index.
    sessionButtons_.push_back(select);
    closeButtons_.push_back(close);
  }
  // The select buttons get their text only here.
  elideRows();
}

}  // namespace tandrel::devtools
