#pragma once

// A select: a button showing the chosen option that opens a popover listing
// the options, with a search field above them (it can be switched off).
// Typing filters the list (case-insensitive match of the label, or the
// caller's own test); arrow keys, Home and End move the highlight, Enter or
// a press chooses (Space too in a list without search), Escape closes and
// gives the focus back to the button.
//
// The popover's panel (search field, list, empty line) is made when the
// select first opens, or when a caller asks for one of its parts: a form of
// hundreds of selects (a long schema) makes none of them until one is used.

#include "components/ui/popover.h"
#include "components/ui/popover_controller.h"

#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tandrel::studio {

struct SelectOption {
  QString value;
  QString label;
};

class SearchableSelect final : public QWidget {
public:
  using Matcher = std::function<bool(const SelectOption& option, const QString& query)>;
  using OnChanged = std::function<void(const QString& value)>;

  explicit SearchableSelect(std::vector<SelectOption> options = {}, QWidget* parent = nullptr);
  ~SearchableSelect() override;

  void setOptions(std::vector<SelectOption> options);
  [[nodiscard]] const std::vector<SelectOption>& options() const { return options_; }
  void setPlaceholder(const QString& text);
  void setSearchPlaceholder(const QString& text);
  void setEmptyText(const QString& text);
  void setSearchable(bool searchable);
  // The font of the open list's rows (the list is made later, see above).
  void setListFont(const QFont& font);
  // Whether the closed select shows the chosen value itself rather than its label.
  void setShowsValue(bool showsValue);
  // The closed select's text for the chosen value (a shorter form than the
  // list's label); none: the label (or the value, as above).
  using ClosedText = std::function<QString(const QString& value)>;
  void setClosedText(ClosedText closedText);
  void setMatcher(Matcher matcher);
  // The size limits of the open list, which is as wide as the button within
  // them; none: at least as wide as the button, at most 400.
  void setPopupConstraints(std::optional<BoxConstraints> constraints);
  void setOnChanged(OnChanged onChanged) { onChanged_ = std::move(onChanged); }

  [[nodiscard]] const std::optional<QString>& value() const { return value_; }
  // Chooses `value` (or nothing) without calling onChanged.
  void setValue(const std::optional<QString>& value);

  [[nodiscard]] PopoverController& popoverController() { return controller_; }
  // These make the panel when it is not made yet.
  [[nodiscard]] QLineEdit* searchField() const;
  [[nodiscard]] QListWidget* list() const;
  [[nodiscard]] QPushButton* button() const { return button_; }
  // The options the search shows now.
  [[nodiscard]] std::vector<SelectOption> visibleOptions() const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ensurePanel();
  void refilter();
  void choose(int row);
  void updateButton();

  std::vector<SelectOption> options_;
  std::vector<int> shown_;
  std::optional<QString> value_;
  QString placeholder_ = QStringLiteral("Select…");
  QString emptyText_ = QStringLiteral("No results");
  QString searchPlaceholder_ = QStringLiteral("Search…");
  bool searchable_ = true;
  std::optional<QFont> listFont_;
  bool showsValue_ = false;
  Matcher matcher_;
  ClosedText closedText_;
  OnChanged onChanged_;
  std::optional<BoxConstraints> popupConstraints_;
  PopoverController controller_;
  QPushButton* button_;
  QLabel* buttonText_;
  QPointer<Popover> popover_;
  QLineEdit* search_ = nullptr;
  QListWidget* list_ = nullptr;
  QLabel* empty_ = nullptr;
  Subscription listening_;
};

}  // namespace tandrel::studio
