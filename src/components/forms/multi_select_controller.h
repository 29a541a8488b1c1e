#pragma once

// The chosen values behind a chip input. Every change replaces the list with
// a new one and notifies the listeners. Each kind of controller validates a
// new value its own way; duplicates are not refused.

#include "async/future.h"
#include "core/change_emitter.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace tandrel::studio {

class MultiSelectController : public ChangeEmitter {
public:
  ~MultiSelectController() override = default;

  [[nodiscard]] const QStringList& values() const { return values_; }
  // Waits for the validation; appends the value and returns true when it
  // passes, returns false and changes nothing otherwise.
  async::Future<bool> add(const QString& value);
  // Drops every entry equal to `value`.
  void remove(const QString& value);
  // Drops the last entry, if any.
  void removeLast();
  // Replaces the whole list.
  void setValues(QStringList values);

protected:
  [[nodiscard]] virtual async::Future<bool> validate(const QString& value) = 0;

private:
  QStringList values_;
  std::shared_ptr<const char> alive_ = std::make_shared<const char>('\0');
};

// Accepts a value that matches the e-mail pattern as a whole.
class SelectUsersController final : public MultiSelectController {
protected:
  [[nodiscard]] async::Future<bool> validate(const QString& value) override;
};

}  // namespace tandrel::studio
