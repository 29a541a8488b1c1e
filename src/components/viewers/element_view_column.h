#pragma once

// A column of views, one per element, kept across rebuilds: a rebuild with
// the current children reuses the view of every element it already shows
// (so its state stays: typed text, a preview's download, a scroll
// position), makes views for new elements and drops the others.

#include "tandrel/documents/document_node.h"

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

class QVBoxLayout;

namespace tandrel::studio {

class ElementViewColumn final : public QWidget {
public:
  using Make = std::function<QWidget*(const VornElementPtr& element)>;
  // Called with a reused view before it takes its place again.
  using Reuse = std::function<void(QWidget* view)>;

  // `spacingAfter`: the gap below each view.
  ElementViewColumn(Make make, Reuse reuse = {}, int spacingAfter = 0, QWidget* parent = nullptr);

  void setElements(const std::vector<VornElementPtr>& elements);
  [[nodiscard]] const std::vector<QWidget*>& views() const { return views_; }
  [[nodiscard]] QVBoxLayout* columnLayout() const { return layout_; }

private:
  Make make_;
  Reuse reuse_;
  int spacingAfter_;
  QVBoxLayout* layout_;
  std::vector<VornElementPtr> elements_;
  std::vector<QWidget*> views_;
};

// A text attribute: none when it is absent or not a string.
[[nodiscard]] std::optional<QString> elementString(const VornElement& element, std::string_view name);
// The same, empty when there is none (views show an empty text for a
// missing attribute rather than fail).
[[nodiscard]] QString elementText(const VornElement& element, std::string_view name);

// The element children of `element`, in order (text nodes skipped).
[[nodiscard]] std::vector<VornElementPtr> childElements(const VornElement& element);

}  // namespace tandrel::studio
