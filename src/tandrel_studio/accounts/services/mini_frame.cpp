/*
 * Shows a header whose toggle flips open_, and below it a content widget made by the owner's
 * callback. Both setOpen() and the owner's own calls end in rebuildContent(), which drops the old
 * content and builds new content only while the frame is open. The small header row and button
 * helpers used around such lists are here too.
 */
#include "tandrel_studio/accounts/services/mini_frame.h"

#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {

MiniFrame::MiniFrame(MiniFrameParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), toggle_(new QPushButton), layout_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("MiniFrame"));
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(12);
  auto* header = new QWidget;
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  setButtonVariant(toggle_, "ghost");
  toggle_->setObjectName(QStringLiteral("MiniFrameToggle"));
  toggle_->setFlat(true);
  toggle_->setCursor(Qt::PointingHandCursor);
  toggle_->setIconSize(QSize(16, 16));
  row->addWidget(toggle_);
  if (params_.trailing) row->addWidget(params_.trailing);
  row->addStretch();
  layout_->addWidget(header);
  connect(toggle_, &QPushButton::clicked, this, [this] { setOpen(!open_); });
  showHeader();
  // Runs the owner's callback during construction, so the data it reads must be ready and the
  // owner's pointer to this frame is not yet set.
  rebuildContent();
}

void MiniFrame::showHeader() {
  toggle_->setIcon(glyphIcon(open_ ? icons::kChevronDown : icons::kChevronRight));
  toggle_->setText(params_.title);
  toggle_->setAccessibleName(params_.title);
}

void MiniFrame::setTitle(const QString& title) {
  params_.title = title;
  showHeader();
}

void MiniFrame::setOpen(bool open) {
  // Opening an open frame builds nothing; rebuildContent() is the call for changed data.
  if (open_ == open) return;
  open_ = open;
  showHeader();
  rebuildContent();
}

void MiniFrame::rebuildContent() {
  if (content_) {
    layout_->removeWidget(content_);
    content_->hide();
    // Out of the tree at once, so the owner's lookups see only the new rows;
    // deleted later, since a button of it may be the one being pressed.
    content_->setParent(nullptr);
    content_->deleteLater();
    content_ = nullptr;
  }
  // While closed the old content is only dropped, and the next opening reads the owner's current
  // data.
  if (!open_ || !params_.content) return;
  // This wrapper carries the indent and is what content() returns, not the widget the owner built.
  // If the callback returns null, the wrapper stays empty.
  auto* inset = new QWidget;
  inset->setObjectName(QStringLiteral("MiniFrameContent"));
  auto* column = new QVBoxLayout(inset);
  column->setContentsMargins(params_.indent.value_or(0), 0, 0, 0);
  column->setSpacing(0);
  if (QWidget* built = params_.content()) column->addWidget(built);
  content_ = inset;
  layout_->addWidget(inset);
}

HeaderRow::HeaderRow(const QString& title, QWidget* action, QWidget* parent) : QWidget(parent), action_(action) {
  setObjectName(QStringLiteral("HeaderRow"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  auto* label = new QLabel(title);
  setTextStyle(label, "label");
  row->addWidget(label);
  // The action may be null, which leaves the title alone in the row.
  if (action_) row->addWidget(action_);
  row->addStretch();
}

// The button comes without a parent or a click handler; the caller places and connects it.
QPushButton* frameAddButton() {
  auto* button = new QPushButton(glyphIcon(icons::kPlus), QStringLiteral("Add"));
  setButtonVariant(button, "outline");
  setButtonSize(button, "sm");
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QPushButton* frameRemoveButton(const QString& accessibleName) {
  return glyphButton(icons::kTrash, 14, "icon-sm", accessibleName);
}

}  // namespace tandrel::studio
