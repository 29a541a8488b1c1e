/*
 * Supplies the mode tabs, the bar that centres them and the save action for the raw file view. The
 * bar watches its trailing widget through an event filter and mirrors that widget's width on the
 * left, so the tabs stay in the middle as it changes or hides. The save action keeps no save state
 * of its own: each controller change runs refresh(), which reads the dirty, saving and error state
 * anew.
 */
#include "tandrel_studio/rooms/document_toolbar.h"

#include "components/ui/glyph_icon.h"
#include "components/ui/spinner.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>

namespace tandrel::studio {
namespace {

constexpr int kModeTabsWidth = 500;
constexpr int kSaveActionMaxWidth = 420;

}  // namespace

QTabBar* documentModeTabs(const std::vector<ViewMode>& modes, ViewMode selected,
                          std::function<void(ViewMode)> onChosen) {
  auto* tabs = new QTabBar;
  tabs->setObjectName("documentModeTabs");
  tabs->setDrawBase(false);
  tabs->setExpanding(true);
  tabs->setElideMode(Qt::ElideRight);
  tabs->setUsesScrollButtons(false);
  tabs->setMaximumWidth(kModeTabsWidth);
  tabs->setMinimumWidth(0);
  tabs->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // If the selected mode is not in the list, the first tab stays chosen. With preview, source and
  // json offered and json selected, the index ends at 2.
  int index = 0;
  for (std::size_t i = 0; i < modes.size(); ++i) {
    tabs->addTab(viewModeLabel(modes[i]));
    if (modes[i] == selected) index = int(i);
  }
  // Set before the signal is connected, so building the tabs does not report a choice to the
  // caller.
  tabs->setCurrentIndex(index);
  QObject::connect(tabs, &QTabBar::currentChanged, tabs, [modes, onChosen = std::move(onChosen)](int chosen) {
    // QTabBar reports -1 when no tab is current, so the index is checked before it is used.
    if (chosen >= 0 && chosen < int(modes.size())) onChosen(modes[std::size_t(chosen)]);
  });
  return tabs;
}

DocumentToolbar::DocumentToolbar(QWidget* tabs, QWidget* trailing) : trailing_(trailing) {
  setObjectName("documentToolbar");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(8);
  balance_ = new QWidget;
  row->addWidget(balance_);
  row->addStretch(1);
  row->addWidget(tabs, 100);
  row->addStretch(1);
  if (trailing) {
    row->addWidget(trailing);
    trailing->installEventFilter(this);
  }
  fit();
}

bool DocumentToolbar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == trailing_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show ||
                               event->type() == QEvent::Hide || event->type() == QEvent::Resize)) {
    fit();
  }
  // False lets the trailing widget handle the event as usual; the filter just listens.
  return false;
}

void DocumentToolbar::fit() {
  // isVisibleTo() ignores whether the toolbar itself is on screen, so the width is already right
  // before the first show. A trailing widget with a hint of 120 gives 120 on the left; a hidden
  // one gives 0.
  balance_->setFixedWidth(trailing_ && trailing_->isVisibleTo(this) ? trailing_->sizeHint().width() : 0);
}

DocumentSaveAction::DocumentSaveAction(CodePreviewController& controller) : controller_(controller) {
  setObjectName("documentSaveAction");
  setMaximumWidth(kSaveActionMaxWidth);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  error_ = new QLabel;
  error_->setObjectName("documentSaveError");
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(colors::kDestructive));
  // Ignored width keeps a long message from widening the toolbar; the text is cut to the space it
  // gets.
  error_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(error_, 1);
  save_ = new QPushButton(QStringLiteral("Save"));
  save_->setIconSize(QSize(16, 16));
  setButtonSize(save_, "sm");
  row->addWidget(save_);
  spinner_ = new Spinner(16, save_);
  spinner_->hide();
  QObject::connect(save_, &QPushButton::clicked, this, [this] { controller_.save().ignore(); });
  changes_ = controller_.addListener([this] { refresh(); });
  // The listener reports later changes, so the first state is read by hand.
  refresh();
}

void DocumentSaveAction::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  elide();
}

void DocumentSaveAction::refresh() {
  const bool saving = controller_.isSaving();
  const auto& error = controller_.saveError();
  errorText_ = error ? "Save failed: " + *error : QString();
  error_->setVisible(error.has_value());
  elide();
  setButtonVariant(save_, controller_.isDirty() || saving || error ? "destructive" : "secondary");
  // After a failed save with changes left, the button is enabled again and can be used to retry.
  save_->setEnabled(controller_.isDirty() && !saving);
  // The icon makes way for the spinner, which sits over the button's left edge while saving; in a
  // button 32 high it is placed at y 8.
  save_->setIcon(saving ? QIcon() : glyphIcon(icons::kSave));
  spinner_->setVisible(saving);
  spinner_->move(8, (save_->height() - 16) / 2);
}

void DocumentSaveAction::elide() {
  // Cuts from the full errorText_ each time, not from the label's own text, so the message grows
  // back when the label gets wider.
  error_->setText(error_->fontMetrics().elidedText(errorText_, Qt::ElideRight, std::max(0, error_->width())));
  error_->setToolTip(errorText_);
}

}  // namespace tandrel::studio
