/*
 * Lays out a row of buttons and styles one of them as chosen. A click only reports its index
 * through the callback; the highlight moves when the owner answers with setChosen().
 */
#include "tandrel_studio/home/choice_tabs.h"

#include "components/ui/studio_theme.h"

#include <QHBoxLayout>

namespace tandrel::studio {

ChoiceTabs::ChoiceTabs(QStringList labels, int width, std::function<void(int)> onChosen, QWidget* parent)
    : QWidget(parent), onChosen_(std::move(onChosen)) {
  // `width` wide where there is room; a narrow window squeezes the tabs down
  // to their labels rather than lay the toolbar's controls over each other.
  setMaximumWidth(width);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  for (int i = 0; i < labels.size(); ++i) {
    auto* tab = new QPushButton(labels[i]);
    setButtonSize(tab, "sm");
    tab->setCursor(Qt::PointingHandCursor);
    connect(tab, &QPushButton::clicked, this, [this, i] {
      if (onChosen_) onChosen_(i);
    });
    row->addWidget(tab, 1);
    tabs_.push_back(tab);
  }
  // chosen_ starts at -1, so this first call passes the early return in setChosen() and gives each
  // button its variant.
  setChosen(0);
}

// Asks for the full maximum width, so the layout shrinks the row only when space is short.
QSize ChoiceTabs::sizeHint() const { return {maximumWidth(), QWidget::sizeHint().height()}; }

void ChoiceTabs::setChosen(int index) {
  if (index == chosen_) return;
  chosen_ = index;
  for (int i = 0; i < int(tabs_.size()); ++i) setButtonVariant(tabs_[std::size_t(i)], i == index ? "secondary" : "ghost");
}

// Matches the exact button text; the first match wins, and an unknown label gives null.
QPushButton* ChoiceTabs::tab(const QString& label) const {
  for (auto* tab : tabs_) {
    if (tab->text() == label) return tab;
  }
  return nullptr;
}

QStringList ChoiceTabs::labels() const {
  QStringList labels;
  for (auto* tab : tabs_) labels << tab->text();
  return labels;
}

}  // namespace tandrel::studio
