/*
 * Feeds the chip input with matching options and turns typed or pasted text into values. A text
 * change runs onTextChanged, which parses the text, hands finished addresses to the controller and
 * then clears the input or leaves the last address in it. Loss of focus reaches onFocusLost
 * through the event filter. The futures from add are ignored, so the input changes without waiting
 * for their result.
 */
#include "components/forms/select_users.h"

#include "components/forms/email_list.h"

#include <QEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tandrel::studio {

SelectUsers::SelectUsers(QStringList options, std::function<void(const QStringList&)> onChanged,
                         SelectUsersController& controller, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), controller_(controller), input_(new QLineEdit) {
  // Connected before the chip input's own listener, so an address is taken
  // before the chip input searches for it.
  QObject::connect(input_, &QLineEdit::textChanged, this, [this] { onTextChanged(); });
  input_->installEventFilter(this);
  MultiSelectParams params;
  params.search = [this](const QString& query) { return async::Future<QStringList>::value(matching(query)); };
  params.onChanged = std::move(onChanged);
  params.placeholder = QStringLiteral("Type an email");
  autocomplete_ = new MultiSelectAutocomplete(std::move(params), controller, input_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(autocomplete_);
}

// Taken off before the base class deletes the child views, so a focus change during that teardown
// is not handled here.
SelectUsers::~SelectUsers() { input_->removeEventFilter(this); }

QStringList SelectUsers::matching(const QString& query) const {
  if (query.isEmpty()) return options_;
  const QString lower = query.toLower();
  QStringList out;
  for (const auto& option : options_) {
    if (option.toLower().contains(lower)) out << option;
  }
  return out;
}

void SelectUsers::onTextChanged() {
  if (applyingText_) return;
  const QString text = input_->text();
  if (text.isEmpty()) return;
  const auto addresses = parseEmailList(text);
  if (addresses.empty()) return;
  if (addresses.size() == 1) {
    // A single address counts as finished once a space or comma follows it; until then the text
    // stays, as more may be typed.
    if (text.endsWith(u' ') || text.endsWith(u',')) {
      // Added whether or not it is valid: the input is cleared either way.
      controller_.add(addresses.front().email.trimmed()).ignore();
      // This emits textChanged again; the nested call returns at the empty text check.
      input_->clear();
    }
    return;
  }
  // With three addresses, indexes 0 and 1 are offered to the controller and index 2 goes back into
  // the input. Those that fail the pattern are dropped, since the text is replaced below.
  for (std::size_t i = 0; i + 1 < addresses.size(); ++i) {
    const QString email = addresses[i].email.trimmed();
    if (matchesEmailRegex(email)) controller_.add(email).ignore();
  }
  const QString last = addresses.back().email.trimmed();
  // setText emits textChanged at once; without the flag this method would run again on the address
  // it has just put back.
  applyingText_ = true;
  input_->setText(last);
  input_->setCursorPosition(int(last.size()));
  applyingText_ = false;
}

void SelectUsers::onFocusLost() {
  const QString text = input_->text().trimmed();
  // Text that is not a whole address stays in the input, so it can be corrected later.
  if (text.isEmpty() || !matchesEmailRegex(text)) return;
  controller_.add(text).ignore();
  input_->clear();
}

bool SelectUsers::eventFilter(QObject* watched, QEvent* event) {
  if (watched == input_ && event->type() == QEvent::FocusOut) onFocusLost();
  return QWidget::eventFilter(watched, event);
}

}  // namespace tandrel::studio
