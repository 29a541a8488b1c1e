#pragma once

// Header labels: generated ones ("A" to "Z", "AA" …; rows counted from 1)
// and a scope placed around a table that supplies column names.

#include "components/data_grid/axis.h"
#include "core/change_emitter.h"
#include "core/subscription.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <map>

namespace tandrel::data_grid {

// Rows: index + 1 in decimal. Columns: bijective base-26 letters, so 25 is
// "Z", 26 "AA" and 702 "AAA". Throws UnsupportedError for a negative index.
[[nodiscard]] QString generateLabelForIndex(Axis axis, std::int64_t index);

// Column names for the tables inside it. It holds one child view that fills
// it; the tables find it among their ancestors.
class VuduriHeaderLabelScope final : public QWidget {
public:
  using Labels = std::map<std::int64_t, QString>;

  explicit VuduriHeaderLabelScope(QWidget* parent = nullptr);

  // Takes `child` into the scope (null removes the current one).
  void setChild(QWidget* child);
  [[nodiscard]] QWidget* child() const { return child_; }

  // Listeners hear a new map only when its content differs.
  void setLabels(Labels labels);
  [[nodiscard]] const Labels& labels() const { return labels_; }

  // A column's entry when there is one, else the generated label; rows
  // always get the generated label.
  [[nodiscard]] QString labelFor(Axis axis, std::int64_t index) const;

  [[nodiscard]] Subscription addListener(ChangeEmitter::Listener listener) {
    return emitter_.addListener(std::move(listener));
  }

  // The nearest scope around `view`, or null.
  [[nodiscard]] static VuduriHeaderLabelScope* maybeOf(const QWidget* view);

private:
  QWidget* child_ = nullptr;
  Labels labels_;
  ChangeEmitter emitter_;
};

// The label a header shows under `view`: the scope's, or the generated one.
[[nodiscard]] QString headerLabelFor(const QWidget* view, Axis axis, std::int64_t index);

}  // namespace tandrel::data_grid
