#pragma once

// The stand-in for a page that is not built yet: its name and what the route
// hands it, so navigation can be followed before the page exists.

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QLabel;

namespace tandrel::studio {

class PlaceholderPage final : public QWidget {
public:
  using Details = std::vector<std::pair<QString, QString>>;

  PlaceholderPage(QString name, Details details, QWidget* parent = nullptr);
  [[nodiscard]] const QString& name() const { return name_; }
  [[nodiscard]] const Details& details() const { return details_; }
  void setDetails(Details details);

  // `previous` when it is the placeholder of the same page (updated), else a
  // new one.
  [[nodiscard]] static PlaceholderPage* build(QWidget* previous, const QString& name, Details details);

private:
  QString name_;
  Details details_;
  QLabel* text_;
};

}  // namespace tandrel::studio
