/*
 * Builds the title row of a page and stacks it above a body widget. The Qt layouts take both as
 * children and size them, while the page remembers its description without showing it.
 */
#include "tandrel_studio/shell/studio_page_header.h"

#include "tandrel_studio/shell/elided_label.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tandrel::studio {

StudioPageHeader::StudioPageHeader(const QString& title, QMargins outerInset, QWidget* parent)
    : QWidget(parent), title_(new ElidedLabel(title)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(outerInset.left() + 12, outerInset.top(), outerInset.right(), outerInset.bottom());
  title_->setProperty("role", "title");
  title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  title_->setFixedHeight(40);
  layout->addWidget(title_, 1);
  // The inset adds to the title's 40: 8 above and 4 below make 52.
  setFixedHeight(40 + outerInset.top() + outerInset.bottom());
}

void StudioPageHeader::setTitle(const QString& title) { title_->setFullText(title); }

StudioPageLayout::StudioPageLayout(const QString& title, const QString& description, QWidget* body, QWidget* parent)
    : QWidget(parent), header_(new StudioPageHeader(title)), body_(body), description_(description) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(header_);
  layout->addSpacing(12);
  // A null body is allowed and leaves just the header and the gap.
  if (body) layout->addWidget(body, 1);
}

}  // namespace tandrel::studio
