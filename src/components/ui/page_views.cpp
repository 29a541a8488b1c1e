/*
 * Builds the simple views that fill a page, and the Page frame that swaps one child for another. A
 * rebuild hands the present child to a builder; swapChild then keeps it if the same widget comes
 * back, or retires it for the new one. The static build functions work alike: they reuse a
 * previous widget of their own type and otherwise return a new one without a parent.
 */
#include "components/ui/page_views.h"

#include "components/ui/studio_theme.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// Stretches rather than alignment flags, so that wrapped text gets its height.
QVBoxLayout* centred(QWidget* owner, QWidget* content) {
  auto* layout = new QVBoxLayout(owner);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(content);
  row->addStretch();
  // The outer layout must stay in the order stretch, row, stretch, because Alert::fillWidth
  // fetches the row at index 1.
  layout->addStretch();
  layout->addLayout(row);
  layout->addStretch();
  return layout;
}

}  // namespace

void swapChild(QVBoxLayout* layout, QPointer<QWidget>& slot, QWidget* next) {
  // The same pointer means the builder updated the widget in place; going on would delete the
  // widget still in use.
  if (slot.data() == next) return;
  if (slot) {
    // The old widget leaves the view and the layout at once, but its deletion waits for the event
    // loop, since the swap may have been started from one of its own signals.
    slot->hide();
    slot->setParent(nullptr);
    slot->deleteLater();
  }
  slot = next;
  if (next) {
    layout->addWidget(next);
    // A widget added to a parent that is already visible stays hidden until it is shown.
    next->show();
  }
}

Page::Page(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  // A QWidget subclass paints a style sheet's background only with this attribute.
  setAttribute(Qt::WA_StyledBackground);
}

// An empty builder gives null, which clears the page.
void Page::rebuild(const ViewBuilder& builder) { swapChild(layout_, child_, builder ? builder(child_) : nullptr); }

Page* Page::build(QWidget* previous, const ViewBuilder& child) {
  // The cast also gives null for a null `previous`, so a first build and a change of kind both
  // make a new Page.
  auto* page = dynamic_cast<Page*>(previous);
  if (!page) page = new Page;
  page->rebuild(child);
  return page;
}

CenteredProgress::CenteredProgress(QWidget* parent) : QWidget(parent) {
  auto* bar = new QProgressBar(this);
  bar->setRange(0, 0);  // busy
  bar->setTextVisible(false);
  bar->setFixedWidth(160);
  centred(this, bar);
}

CenteredText::CenteredText(const QString& text, QWidget* parent) : QWidget(parent), label_(new QLabel(text, this)) {
  label_->setAlignment(Qt::AlignCenter);
  label_->setWordWrap(true);
  // The label spans the width and centres its own lines: between stretches a
  // wrapping label takes its narrow size hint and breaks even a short text.
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  layout->addWidget(label_);
  layout->addStretch();
}

QString CenteredText::text() const { return label_->text(); }
void CenteredText::setText(const QString& text) { label_->setText(text); }
void CenteredText::setTextStyle(const char* style) { studio::setTextStyle(label_, style); }
void CenteredText::setPadding(int pixels) { layout()->setContentsMargins(pixels, pixels, pixels, pixels); }

CenteredText* CenteredText::build(QWidget* previous, const QString& text) {
  if (auto* shown = dynamic_cast<CenteredText*>(previous)) {
    // Only the text is replaced; a style or padding set earlier stays.
    shown->setText(text);
    return shown;
  }
  return new CenteredText(text);
}

Alert::Alert(Variant variant, const QString& text, QWidget* parent)
    : QWidget(parent), variant_(variant), label_(new QLabel(text)) {
  auto* box = new QFrame(this);
  box->setProperty("role", "alert");
  box->setProperty("variant", variant == Variant::destructive ? "destructive" : "primary");
  box->setFixedWidth(480);
  label_->setWordWrap(true);
  label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* inner = new QVBoxLayout(box);
  inner->setContentsMargins(16, 12, 16, 12);
  inner->addWidget(label_);
  centred(this, box);
  box_ = box;
}

QString Alert::text() const { return label_->text(); }

void Alert::setTitle(const QString& title) {
  // The label is made on the first call and put at index 0, above the text. Later calls change its
  // text only, so the layout never gets a second title.
  if (!title_) {
    title_ = new QLabel;
    title_->setWordWrap(true);
    QFont font = title_->font();
    font.setBold(true);
    title_->setFont(font);
    static_cast<QVBoxLayout*>(box_->layout())->insertWidget(0, title_);
  }
  title_->setText(title);
}

QString Alert::title() const { return title_ ? title_->text() : QString(); }

void Alert::fillWidth() {
  // setFixedWidth(480) had set both the minimum and the maximum, so both have to be released.
  box_->setMinimumWidth(0);
  box_->setMaximumWidth(QWIDGETSIZE_MAX);
  auto* outer = static_cast<QVBoxLayout*>(layout());
  outer->setContentsMargins(0, 0, 0, 0);
  // The stretches beside the box have factor 0, so a factor of 1 gives the box all the spare
  // width.
  if (auto* row = static_cast<QHBoxLayout*>(outer->itemAt(1)->layout())) row->setStretchFactor(box_, 1);
}

QPushButton* Alert::setAction(const QString& text, std::function<void()> onPressed) {
  Q_ASSERT(!action_);
  action_ = new QPushButton(text);
  action_->setProperty("variant", "primary");
  action_->setCursor(Qt::PointingHandCursor);
  // The callback moves into the connection and lives as long as the button does. An empty one is
  // allowed and makes the press do nothing.
  QObject::connect(action_, &QPushButton::clicked, action_, [fn = std::move(onPressed)] {
    if (fn) fn();
  });
  auto* inner = static_cast<QVBoxLayout*>(box_->layout());
  // The gap is added along with the button, so an alert without an action has no empty space at
  // its end.
  inner->addSpacing(8);
  // Left alignment keeps the button at its own width instead of stretching it across the box.
  inner->addWidget(action_, 0, Qt::AlignLeft);
  return action_;
}

NoticeCard::NoticeCard(const QString& title, const QString& description, const QString& buttonText,
                       std::function<void()> onPressed, QWidget* parent)
    : QWidget(parent),
      title_(new QLabel(title)),
      description_(new QLabel(description)),
      button_(new QPushButton(buttonText)) {
  auto* card = new QFrame(this);
  card->setProperty("role", "card");
  // With margins of 24 on both sides, 360 leaves at most 312 for the text, and the description
  // wraps within that.
  card->setFixedWidth(360);
  title_->setProperty("role", "title");
  description_->setProperty("role", "muted");
  description_->setWordWrap(true);
  button_->setProperty("variant", "primary");
  button_->setCursor(Qt::PointingHandCursor);
  QObject::connect(button_, &QPushButton::clicked, button_, [fn = std::move(onPressed)] {
    if (fn) fn();
  });
  auto* inner = new QVBoxLayout(card);
  inner->setContentsMargins(24, 24, 24, 24);
  inner->setSpacing(8);
  inner->addWidget(title_);
  inner->addWidget(description_);
  inner->addSpacing(12);
  inner->addWidget(button_);
  centred(this, card);
}

QString NoticeCard::title() const { return title_->text(); }
QString NoticeCard::description() const { return description_->text(); }

}  // namespace tandrel::studio
