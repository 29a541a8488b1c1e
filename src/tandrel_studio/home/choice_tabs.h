#pragma once

// A row of tabs of which one is chosen (the room list's "My Rooms" / "All
// Rooms", the session list's kinds and views, the session page's views).
// Choosing a tab calls back with its index; the owner sets the choice.

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <vector>

namespace tandrel::studio {

class ChoiceTabs final : public QWidget {
public:
  ChoiceTabs(QStringList labels, int width, std::function<void(int index)> onChosen, QWidget* parent = nullptr);
  void setChosen(int index);
  [[nodiscard]] int chosen() const { return chosen_; }
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QPushButton* tab(const QString& label) const;
  [[nodiscard]] QStringList labels() const;

private:
  std::vector<QPushButton*> tabs_;
  std::function<void(int)> onChosen_;
  int chosen_ = -1;
};

}  // namespace tandrel::studio
