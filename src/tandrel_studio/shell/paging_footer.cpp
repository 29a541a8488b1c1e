/*
 * Lays out the footer row once in the constructor and refreshes its state through setParams(),
 * which the constructor also calls as its last step. User choices travel outwards through the
 * callbacks held in params_; nothing here changes the offset or page size itself. The page is
 * expected to answer a callback with a new setParams(), and until then the range text and the
 * buttons keep their old state.
 */
#include "tandrel_studio/shell/paging_footer.h"

#include "async/uncaught.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/searchable_select.h"
#include "components/ui/studio_fonts.h"
#include "tandrel_studio/shell/studio_list_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tandrel::studio {

namespace {

QPushButton* pageButton(char32_t icon, const QString& name) { return glyphButton(icon, 16, "icon", name); }

}  // namespace

PagingFooter::PagingFooter(Params params, QWidget* parent)
    : QWidget(parent),
      select_(new SearchableSelect),
      range_(new QLabel),
      previous_(pageButton(icons::kChevronLeft, QStringLiteral("Previous page"))),
      next_(pageButton(icons::kChevronRight, QStringLiteral("Next page"))) {
  setFixedHeight(kHeight);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addStretch(1);
  auto* label = new QLabel(QStringLiteral("Rows per page:"));
  label->setProperty("role", "small");
  layout->addWidget(label);
  layout->addSpacing(8);
  std::vector<SelectOption> sizes;
  for (int size : kPageSizes) sizes.push_back({QString::number(size), QString::number(size)});
  select_->setOptions(std::move(sizes));
  select_->setSearchable(false);
  select_->button()->setMinimumWidth(0);
  select_->setFixedWidth(86);
  select_->setOnChanged([this](const QString& value) {
    const int size = value.toInt();
    // Picking the size already in use reports nothing, so the page does not reload for it.
    if (size == params_.pageSize || !params_.onPageSizeChanged) return;
    // The callback is copied because it may lead to setParams(), which replaces params_ and would
    // destroy the function while it is still running. The two page buttons copy theirs for the
    // same reason.
    auto callback = params_.onPageSizeChanged;
    async::runGuarded([&] { callback(size); }, "page size");
  });
  layout->addWidget(select_);
  layout->addSpacing(28);
  range_->setProperty("role", "small");
  layout->addWidget(range_);
  layout->addSpacing(20);
  layout->addWidget(previous_);
  layout->addSpacing(8);
  layout->addWidget(next_);
  QObject::connect(previous_, &QPushButton::clicked, this, [this] {
    if (auto callback = params_.onPreviousPage) async::runGuarded([&] { callback(); }, "previous page");
  });
  QObject::connect(next_, &QPushButton::clicked, this, [this] {
    if (auto callback = params_.onNextPage) async::runGuarded([&] { callback(); }, "next page");
  });
  // Comes last because it writes to the select, the label and both buttons, and the select needs
  // its options before a value is set.
  setParams(std::move(params));
}

void PagingFooter::setParams(Params params) {
  // Stored before the select is updated: if setValue() reports a change, the handler compares it
  // with the new page size and stops there.
  params_ = std::move(params);
  const auto range = pagingRange(params_.offset, params_.shown, params_.total);
  range_->setText(range.text(params_.total));
  // The options use the decimal text of the size as their value, so 50 selects the entry "50".
  select_->setValue(QString::number(params_.pageSize));
  // A disabled button has no action and shows its icon muted.
  previous_->setEnabled(range.previousEnabled);
  next_->setEnabled(range.nextEnabled);
}

QString PagingFooter::rangeText() const { return range_->text(); }

}  // namespace tandrel::studio
