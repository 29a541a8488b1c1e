#pragma once

// The menu of a grid cell: a secondary press on a cell selects it (unless
// the primary selection holds it already) and opens, at the pointer, a menu
// with "View JSON" (JSON cells, when the grid can open files) and "Copy". A
// primary press on the table closes it. The menu is one of the
// application's coordinated menus, so opening it closes any other.

#include "components/data_grid/dataset/shared_controller.h"
#include "components/data_grid/int_vector2.h"
#include "components/ui/coordinated_context_menu.h"
#include "components/ui/popover_controller.h"

#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel::data_grid {

class SliverVuduriTable;

inline constexpr double kCellMenuWidth = 160;

class CellContextMenu final : public QObject {
public:
  struct Actions {
    std::function<void()> copy;
    // Receives a JSON cell's data URL; without it "View JSON" is never offered.
    std::function<void(const QString& url)> onOpenFile;
  };

  // Wraps `child` (which holds `table`) in the menu; `menu()` is the widget
  // to put in its place.
  CellContextMenu(QWidget* child, SliverVuduriTable& table, SharedVuduriController& controller, Actions actions);
  ~CellContextMenu() override;

  [[nodiscard]] studio::CoordinatedShadContextMenu* menu() const { return menu_; }
  [[nodiscard]] studio::PopoverController& controller() { return popover_; }
  [[nodiscard]] const studio::MenuItems& items() const { return items_; }
  [[nodiscard]] const std::optional<QPointF>& anchor() const { return anchor_; }

  // What a secondary press on `cell` at `global` does.
  void openAt(const QPointF& global, IntVector2 cell);
  void hide() { popover_.close(); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void show(IntVector2 cell);
  void viewJson(IntVector2 cell);
  [[nodiscard]] bool primarySelectionContains(IntVector2 cell) const;

  SliverVuduriTable& table_;
  QWidget* viewport_ = nullptr;
  SharedVuduriController& controller_;
  Actions actions_;
  studio::PopoverController popover_;
  studio::MenuItems items_;
  QPointer<studio::CoordinatedShadContextMenu> menu_;
  std::optional<QPointF> anchor_;
  bool opening_ = false;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace tandrel::data_grid
