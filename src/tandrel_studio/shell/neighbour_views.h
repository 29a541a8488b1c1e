#pragma once

// NeighbourViews: the views one screen shows of another screen's folder (a
// project page's tab that the administration screens fill, a room sheet
// whose body is the services list, a room tab over a table). The page that
// hosts a view asks for it by name; the folder that builds it adds its
// builder from its route registration function. Until a folder adds one,
// the view is a stand-in card naming the view and its arguments, so the
// hosting page can be built, tested and followed before its neighbours.

#include <QString>
#include <QWidget>

#include <any>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tandrel::studio {

// What the hosting page hands a neighbour view: texts (shown by the stand-in)
// and objects it lends (a room client, a controller), by name. The objects
// stay the host's; a view must not outlive them.
class NeighbourViewArguments final {
public:
  NeighbourViewArguments() = default;
  NeighbourViewArguments(std::vector<std::pair<QString, QString>> values) : values_(std::move(values)) {}

  NeighbourViewArguments& set(const QString& key, const QString& value);
  template <class T>
  NeighbourViewArguments& lend(const std::string& key, T* object) {
    objects_[key] = object;
    return *this;
  }

  [[nodiscard]] QString value(const QString& key) const;
  [[nodiscard]] const std::vector<std::pair<QString, QString>>& values() const { return values_; }
  // The object lent under `key` when it is a T, else null.
  template <class T>
  [[nodiscard]] T* object(const std::string& key) const {
    const auto it = objects_.find(key);
    if (it == objects_.end()) return nullptr;
    const auto* pointer = std::any_cast<T*>(&it->second);
    return pointer ? *pointer : nullptr;
  }

private:
  std::vector<std::pair<QString, QString>> values_;
  std::map<std::string, std::any> objects_;
};

using NeighbourViewBuilder = std::function<QWidget*(const NeighbourViewArguments& arguments, QWidget* parent)>;

class NeighbourViews final {
public:
  // Adds (or replaces) the builder of the view `name`.
  static void add(const QString& name, NeighbourViewBuilder builder);
  [[nodiscard]] static bool has(const QString& name);
  // The view `name` built with `arguments`, or its stand-in.
  [[nodiscard]] static QWidget* build(const QString& name, const NeighbourViewArguments& arguments,
                                      QWidget* parent = nullptr);
  // Forgets every builder added (for tests that register their own).
  static void clear();
};

// The stand-in card: the view's name and its text arguments.
class NeighbourViewStandIn final : public QWidget {
public:
  NeighbourViewStandIn(QString name, const NeighbourViewArguments& arguments, QWidget* parent = nullptr);
  [[nodiscard]] const QString& name() const { return name_; }
  [[nodiscard]] const std::vector<std::pair<QString, QString>>& values() const { return values_; }

private:
  QString name_;
  std::vector<std::pair<QString, QString>> values_;
};

}  // namespace tandrel::studio
