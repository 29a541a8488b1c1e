/*
 * Builds small label widgets whose look is chosen by the dynamic properties "role" and "variant",
 * which style sheet selectors can match. The alert and the card create their labels without a
 * parent, and adding them to the widget's layout hands over ownership. Empty descriptions are
 * hidden rather than left out, so the label pointers stay valid for later use.
 */
#include "components/ui/badge.h"

#include "components/ui/glyph_icon.h"
#include "components/ui/studio_theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tandrel::studio {

Badge::Badge(const QString& text, const char* variant, QWidget* parent) : QLabel(text, parent) {
  setProperty("role", "badge");
  setProperty("variant", variant);
  // Holds the badge at its size hint, so a layout does not stretch it.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Qt does not restyle a polished widget by itself when a dynamic property changes, so a plain
// setProperty as in the constructor would not do here.
void Badge::setVariant(const char* variant) { setStyleProperty(this, "variant", variant); }

InlineAlert::InlineAlert(Variant variant, const QString& title, const QString& description, char32_t icon,
                         QWidget* parent)
    : QFrame(parent), variant_(variant), title_(new QLabel(title)), description_(new QLabel(description)) {
  setProperty("role", "alert");
  setProperty("variant", variant == Variant::destructive ? "destructive" : "primary");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(12);
  // Zero means no glyph, and the texts then start at the left margin.
  if (icon) {
    auto* glyph = new GlyphView(icon, 16);
    if (variant == Variant::destructive) glyph->setColor(QColor(colors::kDestructive));
    // Keeps the glyph level with the title when the texts wrap over several lines.
    row->addWidget(glyph, 0, Qt::AlignTop);
  }
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  title_->setProperty("role", "label");
  title_->setWordWrap(true);
  description_->setWordWrap(true);
  description_->setVisible(!description.isEmpty());
  if (variant == Variant::primary) description_->setProperty("role", "muted");
  texts->addWidget(title_);
  texts->addWidget(description_);
  row->addLayout(texts, 1);
}

QString InlineAlert::title() const { return title_->text(); }
QString InlineAlert::description() const { return description_->text(); }

void InlineAlert::setTitle(const QString& title) {
  // Set before the text, because QLabel's default format guesses from the content whether it is
  // markup.
  title_->setTextFormat(Qt::PlainText);
  title_->setText(title);
}

void InlineAlert::setDescription(const QString& description) {
  description_->setText(description);
  // Checked on each change: a hidden label takes no space in the layout, and a later non-empty
  // text brings it back.
  description_->setVisible(!description.isEmpty());
}

Card::Card(const QString& title, const QString& description, QWidget* parent)
    : QFrame(parent), title_(new QLabel(title)), description_(new QLabel(description)) {
  setProperty("role", "card");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(6);
  title_->setProperty("role", "title");
  title_->setWordWrap(true);
  title_->setVisible(!title.isEmpty());
  description_->setProperty("role", "muted");
  description_->setWordWrap(true);
  description_->setVisible(!description.isEmpty());
  layout->addWidget(title_);
  layout->addWidget(description_);
  content_ = new QVBoxLayout;
  content_->setContentsMargins(0, 12, 0, 0);
  content_->setSpacing(12);
  layout->addLayout(content_);
  footer_ = new QHBoxLayout;
  footer_->setContentsMargins(0, 12, 0, 0);
  footer_->setSpacing(8);
  // The stretch comes first and takes the free width, so widgets added later line up at the right
  // in call order.
  footer_->addStretch();
  layout->addLayout(footer_);
}

void Card::addContent(QWidget* content) { content_->addWidget(content); }
void Card::addFooter(QWidget* widget) { footer_->addWidget(widget); }

}  // namespace tandrel::studio
