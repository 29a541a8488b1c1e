#include "tandrel_studio/placeholders/placeholder_page.h"

#include "tandrel_studio/shell/main_menu.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// The pages that carry the account menu in their top right corner; until
// they exist their stand-ins carry it, so the signed-in user can switch
// profiles and sign out from them.
bool hasAccountMenu(const QString& page) {
  return page == QLatin1String("ProjectAgentPlaceholderPage");
}

}  // namespace

PlaceholderPage::PlaceholderPage(QString name, Details details, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), text_(new QLabel) {
  auto* title = new QLabel(name_);
  title->setProperty("role", "heading");
  text_->setProperty("role", "muted");
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 32, 32, 32);
  layout->setSpacing(12);
  auto* top = new QHBoxLayout;
  top->addWidget(title, 1);
  if (hasAccountMenu(name_)) top->addWidget(new MainMenu, 0, Qt::AlignRight | Qt::AlignTop);
  layout->addLayout(top);
  layout->addWidget(text_);
  layout->addStretch();
  setDetails(std::move(details));
}

void PlaceholderPage::setDetails(Details details) {
  details_ = std::move(details);
  QStringList lines;
  for (const auto& [key, value] : details_) lines << key + ": " + value;
  text_->setText(lines.join('\n'));
}

PlaceholderPage* PlaceholderPage::build(QWidget* previous, const QString& name, Details details) {
  auto* page = dynamic_cast<PlaceholderPage*>(previous);
  if (page && page->name() == name) {
    page->setDetails(std::move(details));
    return page;
  }
  return new PlaceholderPage(name, std::move(details));
}

}  // namespace tandrel::studio
