/*
 * Matches the new list of elements against the views already shown, by element identity, and
 * refills the layout in the new order. The attribute and child helpers below it turn missing or
 * wrongly typed data into empty results, so views can read a document without checking each value.
 */
#include "components/viewers/element_view_column.h"

#include <QVBoxLayout>

namespace tandrel::studio {

ElementViewColumn::ElementViewColumn(Make make, Reuse reuse, int spacingAfter, QWidget* parent)
    : QWidget(parent), make_(std::move(make)), reuse_(std::move(reuse)), spacingAfter_(spacingAfter),
      layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
}

void ElementViewColumn::setElements(const std::vector<VornElementPtr>& elements) {
  // Keyed by address, which is sound because elements_ still owns the old elements, so no new one
  // can have taken over an address. A multimap gives an element listed twice a view for each
  // place.
  std::multimap<const VornElement*, QWidget*> kept;
  for (std::size_t i = 0; i < elements_.size(); ++i) kept.emplace(elements_[i].get(), views_[i]);
  while (auto* item = layout_->takeAt(0)) delete item;
  std::vector<QWidget*> views;
  views.reserve(elements.size());
  for (const auto& element : elements) {
    QWidget* view = nullptr;
    if (auto found = kept.find(element.get()); found != kept.end()) {
      view = found->second;
      kept.erase(found);
      if (reuse_) reuse_(view);
    } else {
      view = make_(element);
      view->setParent(this);
    }
    layout_->addWidget(view);
    if (spacingAfter_ > 0) layout_->addSpacing(spacingAfter_);
    view->show();
    views.push_back(view);
  }
  // Deferred deletion lets a view whose own event led to this rebuild finish handling it.
  for (auto& [element, view] : kept) {
    view->hide();
    view->deleteLater();
  }
  elements_ = elements;
  views_ = std::move(views);
}

std::optional<QString> elementString(const VornElement& element, std::string_view name) {
  const Json* value = element.getAttribute(name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return QString::fromStdString(value->get<std::string>());
}

QString elementText(const VornElement& element, std::string_view name) {
  return elementString(element, name).value_or(QString());
}

std::vector<VornElementPtr> childElements(const VornElement& element) {
  std::vector<VornElementPtr> out;
  for (const auto& child : element.children()) {
    if (child->asElement() != nullptr) out.push_back(std::static_pointer_cast<VornElement>(child));
  }
  return out;
}

}  // namespace tandrel::studio
