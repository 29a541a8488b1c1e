#pragma once

// Which cell, if any, the inline editor is open on. Opening again on the
// same cell is no change and notifies nobody.

#include "components/data_grid/int_vector2.h"
#include "components/data_grid/value_notifier.h"

#include <optional>

namespace tandrel::data_grid {

struct VuduriInlineEditorState final {
  IntVector2 coordinate;
  bool operator==(const VuduriInlineEditorState&) const = default;
};

class VuduriInlineEditorController final
    : public ValueNotifier<std::optional<VuduriInlineEditorState>> {
public:
  VuduriInlineEditorController() : ValueNotifier(std::nullopt) {}

  void open(IntVector2 coordinate) { setValue(VuduriInlineEditorState{coordinate}); }
  void close() { setValue(std::nullopt); }
  [[nodiscard]] bool isOpen() const { return value().has_value(); }
  [[nodiscard]] std::optional<IntVector2> coordinate() const {
    return value() ? std::optional<IntVector2>(value()->coordinate) : std::nullopt;
  }
};

}  // namespace tandrel::data_grid
