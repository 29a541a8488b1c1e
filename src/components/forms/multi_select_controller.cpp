/*
 * Keeps the chosen values and changes them by copy: the mutators edit a copy of the list and pass
 * it to setValues, which stores it and notifies. add first waits for the subclass's validate, so
 * the list may change after the call has returned.
 */
#include "components/forms/multi_select_controller.h"

#include "components/forms/email_list.h"

#include <memory>

namespace tandrel::studio {

async::Future<bool> MultiSelectController::add(const QString& value) {
  auto validation = validate(value);
  // The controller may go while the validation runs: the result then says no.
  return validation.then([this, value, alive = std::weak_ptr<const char>(alive_)](bool ok) {
    if (!ok || alive.expired()) return false;
    // Copied after the validation, so changes made to the list while it ran are kept.
    QStringList next = values_;
    next.append(value);
    setValues(std::move(next));
    return true;
  });
}

void MultiSelectController::remove(const QString& value) {
  QStringList next = values_;
  next.removeAll(value);
  setValues(std::move(next));
}

void MultiSelectController::removeLast() {
  if (values_.isEmpty()) return;
  QStringList next = values_;
  next.removeLast();
  setValues(std::move(next));
}

void MultiSelectController::setValues(QStringList values) {
  values_ = std::move(values);
  notifyListeners();
}

async::Future<bool> SelectUsersController::validate(const QString& value) {
  return async::Future<bool>::value(matchesEmailRegex(value));
}

}  // namespace tandrel::studio
