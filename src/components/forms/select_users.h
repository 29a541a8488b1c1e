#pragma once

// SelectUsers: the e-mail picker built on the chip input. It suggests the
// known addresses that contain what is typed, and commits an address when a
// space or comma follows it, when several are pasted at once (all but the
// last; the last stays in the input), or when the input loses the focus.

#include "components/forms/multi_select_autocomplete.h"
#include "components/forms/multi_select_controller.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QLineEdit;

namespace tandrel::studio {

class SelectUsers final : public QWidget {
public:
  SelectUsers(QStringList options, std::function<void(const QStringList&)> onChanged,
              SelectUsersController& controller, QWidget* parent = nullptr);
  ~SelectUsers() override;

  [[nodiscard]] QLineEdit* input() const { return input_; }
  [[nodiscard]] MultiSelectAutocomplete* autocomplete() const { return autocomplete_; }
  // What the search returns for `query`: every option when it is empty, else
  // those containing it, ignoring case.
  [[nodiscard]] QStringList matching(const QString& query) const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void onTextChanged();
  void onFocusLost();

  QStringList options_;
  SelectUsersController& controller_;
  QLineEdit* input_;
  MultiSelectAutocomplete* autocomplete_;
  bool applyingText_ = false;
};

}  // namespace tandrel::studio
