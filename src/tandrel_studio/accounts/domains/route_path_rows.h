#pragma once

// The path rows of a route form: "Paths" with "Add Path", then one row per
// entry ("Path", "Type" prefix or exact, "Target Port", "Strip Prefix" and
// a remove button, disabled while only one row is left). Each row's fields
// carry the entry's id ("path_3", "path_type_3", …) so a row keeps what was
// typed in it when others come and go; ids are never handed out twice
// while the form is open.

#include "tandrel_studio/accounts/domains/route_rules.h"

#include <QWidget>

#include <functional>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace tandrel::studio {

class Form;

class RoutePathRows final : public QWidget {
public:
  // `checked` says whether the rows' messages count (they do not while the
  // form targets an agent).
  RoutePathRows(std::vector<RoutePathDraft> drafts, std::function<bool()> checked, QWidget* parent = nullptr);

  [[nodiscard]] QPushButton* addButton() const { return add_; }
  // The row ids in display order, and the next id a row would get.
  [[nodiscard]] std::vector<int> ids() const;
  [[nodiscard]] int nextId() const { return nextId_; }
  void addRow();
  void removeRow(int id);
  // The rows as typed, read from the form's values.
  [[nodiscard]] std::vector<RoutePathDraft> drafts(const Json& values) const;
  // The remove button of a row (null when there is none).
  [[nodiscard]] QPushButton* removeButton(int id) const;

private:
  void appendRow(const RoutePathDraft& draft);
  void updateRemoveButtons();

  struct Row {
    int id;
    QWidget* view;
    QPushButton* remove;
  };
  std::function<bool()> checked_;
  QPushButton* add_;
  QVBoxLayout* rows_;
  std::vector<Row> shown_;
  int nextId_ = 0;
};

}  // namespace tandrel::studio
