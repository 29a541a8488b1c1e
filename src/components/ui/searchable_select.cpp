/*
 * Keeps a button and a popover panel made on demand in step with one value and one option list.
 * shown_ holds the indexes of the options that pass the query, in row order, so a picked row maps
 * back to options_ through it. Opening the controller makes the panel, clears the query, fills the
 * rows, then sets size and focus; typing refills them. Clicks and keys end in choose(), which
 * stores the value, closes and then calls the caller back. Setters called before the panel exists
 * store what ensurePanel() applies later.
 */
#include "components/ui/searchable_select.h"

#include "async/uncaught.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {

SearchableSelect::SearchableSelect(std::vector<SelectOption> options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), button_(new QPushButton), buttonText_(new QLabel) {
  matcher_ = [](const SelectOption& option, const QString& query) {
    return option.label.contains(query, Qt::CaseInsensitive);
  };
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  setButtonVariant(button_, "outline");
  button_->setCursor(Qt::PointingHandCursor);
  button_->setMinimumWidth(180);
  auto* inner = new QHBoxLayout(button_);
  inner->setContentsMargins(12, 0, 8, 0);
  inner->setSpacing(8);
  buttonText_->setAttribute(Qt::WA_TransparentForMouseEvents);
  inner->addWidget(buttonText_, 1);
  auto* chevron = new GlyphView(icons::kChevronDown, 16);
  chevron->setColor(QColor(colors::kMuted));
  chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
  inner->addWidget(chevron);
  button_->setMinimumHeight(36);
  layout->addWidget(button_);
  // The button is the popover's target, so pressing it is not an outside press: the click alone
  // toggles, and an open list closes without opening again.
  QObject::connect(button_, &QPushButton::clicked, this, [this] { controller_.toggle(); });

  popover_ = new Popover(controller_, button_);
  popover_->setTakesFocus(false);
  listening_ = controller_.addListener([this] {
    if (!controller_.isOpen()) return;
    ensurePanel();
    // clear() signals textChanged only if there was text, so refilter() is also called directly.
    // The flag is already open here, which is what lets it make rows.
    search_->clear();
    refilter();
    BoxConstraints constraints{double(button_->width()), 400, 0, kUnbounded};
    if (popupConstraints_) {
      // As wide as the button, within the caller's limits.
      constraints = *popupConstraints_;
      // With limits of 200 to 320, a button 180 wide gives a minimum of 200 and one 250 wide gives
      // 250.
      constraints.minWidth =
          std::clamp(double(button_->width()), popupConstraints_->minWidth, popupConstraints_->maxWidth);
    }
    popover_->setConstraints(constraints);
    popover_->reposition();
    // isHidden() tells whether the field itself was switched off, whatever the state of its
    // parents.
    if (!search_->isHidden()) {
      search_->setFocus(Qt::PopupFocusReason);
    } else {
      list_->setFocus(Qt::PopupFocusReason);
    }
  });
  refilter();
  updateButton();
}

// The popover is not a child of the button, so it is deleted here, while controller_, which must
// outlive it, still exists.
SearchableSelect::~SearchableSelect() { delete popover_.data(); }

// list_ doubles as the mark that the panel exists; later calls return at once.
void SearchableSelect::ensurePanel() {
  if (list_) return;
  auto* panel = new QWidget;
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->setSpacing(4);
  search_ = new QLineEdit;
  search_->setPlaceholderText(searchPlaceholder_);
  search_->addAction(glyphIcon(icons::kSearch, QColor(colors::kMuted)), QLineEdit::LeadingPosition);
  // The filter sees the field's keys first, so the arrows can move the list's highlight while the
  // focus stays in the query.
  search_->installEventFilter(this);
  panelLayout->addWidget(search_);
  list_ = new QListWidget;
  // Without a focus policy, a click on a row does not take the focus from the search field.
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setMaximumHeight(240);
  list_->setProperty("role", "bare");
  list_->installEventFilter(this);
  panelLayout->addWidget(list_);
  empty_ = new QLabel(emptyText_);
  empty_->setProperty("role", "muted");
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setMinimumHeight(36);
  panelLayout->addWidget(empty_);
  QObject::connect(search_, &QLineEdit::textChanged, this, [this] { refilter(); });
  QObject::connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { choose(list_->row(item)); });
  QObject::connect(list_, &QListWidget::itemActivated, this,
                   [this](QListWidgetItem* item) { choose(list_->row(item)); });

  if (!searchable_) {
    search_->setVisible(false);
    list_->setFocusPolicy(Qt::StrongFocus);
  }
  if (listFont_) list_->setFont(*listFont_);
  if (popover_) popover_->setContent(panel);
  // Settles shown_, the list's height and the empty line also for a caller that asks for a part
  // before the first opening.
  refilter();
}

QLineEdit* SearchableSelect::searchField() const {
  // The cast lets a const getter make the panel, so the pointer returned is not null.
  const_cast<SearchableSelect*>(this)->ensurePanel();
  return search_;
}

QListWidget* SearchableSelect::list() const {
  const_cast<SearchableSelect*>(this)->ensurePanel();
  return list_;
}

void SearchableSelect::setOptions(std::vector<SelectOption> options) {
  options_ = std::move(options);
  // shown_ indexes into options_, so it is rebuilt at once; old indexes could lie past the end of
  // a shorter list.
  refilter();
  updateButton();
}

void SearchableSelect::setPlaceholder(const QString& text) {
  placeholder_ = text;
  updateButton();
}

void SearchableSelect::setSearchPlaceholder(const QString& text) {
  searchPlaceholder_ = text;
  if (search_) search_->setPlaceholderText(text);
}

void SearchableSelect::setEmptyText(const QString& text) {
  emptyText_ = text;
  if (empty_) empty_->setText(text);
}

void SearchableSelect::setSearchable(bool searchable) {
  searchable_ = searchable;
  if (!list_) return;
  search_->setVisible(searchable);
  // With no field to hold the focus, the list must accept it to receive keys.
  list_->setFocusPolicy(searchable ? Qt::NoFocus : Qt::StrongFocus);
}

void SearchableSelect::setListFont(const QFont& font) {
  listFont_ = font;
  if (list_) list_->setFont(font);
}

void SearchableSelect::setShowsValue(bool showsValue) {
  showsValue_ = showsValue;
  updateButton();
}

void SearchableSelect::setClosedText(ClosedText closedText) {
  closedText_ = std::move(closedText);
  updateButton();
}

void SearchableSelect::setMatcher(Matcher matcher) {
  // An empty matcher is ignored, which keeps matcher_ callable in refilter().
  if (matcher) matcher_ = std::move(matcher);
  refilter();
}

void SearchableSelect::setPopupConstraints(std::optional<BoxConstraints> constraints) {
  // Read at the next opening; a list already open keeps its size.
  popupConstraints_ = constraints;
}

void SearchableSelect::setValue(const std::optional<QString>& value) {
  // Only the button follows at once; the check mark moves when the rows are next rebuilt, as on
  // each opening.
  value_ = value;
  updateButton();
}

std::vector<SelectOption> SearchableSelect::visibleOptions() const {
  std::vector<SelectOption> out;
  for (int i : shown_) out.push_back(options_[std::size_t(i)]);
  return out;
}

// Rebuilds shown_ and the rows together. If only options 0 and 2 of three match, shown_ is {0, 2}
// and row 1 stands for option 2.
void SearchableSelect::refilter() {
  const QString query = search_ ? search_->text().trimmed() : QString();
  shown_.clear();
  if (!list_) {
    // No panel yet: no query, every option is shown.
    for (std::size_t i = 0; i < options_.size(); ++i) shown_.push_back(int(i));
    return;
  }
  list_->clear();
  // Rows are made only while the list is open: a form of many selects (a
  // schema of hundreds of columns) makes none until one opens.
  const bool open = controller_.isOpen();
  for (std::size_t i = 0; i < options_.size(); ++i) {
    if (!query.isEmpty() && !matcher_(options_[i], query)) continue;
    // Recorded even while closed, so visibleOptions() and the empty line are right without any
    // rows.
    shown_.push_back(int(i));
    if (!open) continue;
    auto* item = new QListWidgetItem(options_[i].label, list_);
    if (value_ && *value_ == options_[i].value) {
      item->setIcon(glyphIcon(icons::kCheck));
    }
  }
  // The first match is highlighted, so Enter can choose it straight after typing.
  if (!shown_.empty()) list_->setCurrentRow(0);
  const int rows = int(shown_.size());
  list_->setVisible(rows > 0);
  // Three rows give 100 pixels; eight would give 260 and are cut to 240.
  list_->setFixedHeight(std::min(240, rows * 32 + 4));
  empty_->setVisible(rows == 0);
  if (popover_ && popover_->isVisible()) popover_->reposition();
}

void SearchableSelect::choose(int row) {
  // currentRow() is -1 when nothing is highlighted, so Enter on an empty result does nothing.
  if (row < 0 || row >= int(shown_.size())) return;
  // A copy, since the callback below may replace options_ through setOptions().
  const SelectOption option = options_[std::size_t(shown_[std::size_t(row)])];
  value_ = option.value;
  updateButton();
  controller_.close();
  button_->setFocus();
  // Called last, so the callback finds the new value stored and the popover's controller closed.
  // It also runs when the same value is chosen again.
  if (onChanged_) async::runGuarded([&] { onChanged_(option.value); }, "select change");
}

// The first option with the value wins. A value that matches no option shows the placeholder,
// unless showsValue_ is set, when the raw value is shown.
void SearchableSelect::updateButton() {
  QString text;
  bool chosen = false;
  if (value_) {
    for (const auto& option : options_) {
      if (option.value == *value_) {
        text = showsValue_ ? option.value : option.label;
        chosen = true;
        break;
      }
    }
    if (!chosen && showsValue_) {
      text = *value_;
      chosen = true;
    }
  }
  // chosen is true only when value_ is set, so the dereference holds. The caller's text wins over
  // both label and value.
  if (chosen && closedText_) text = closedText_(*value_);
  buttonText_->setText(chosen ? text : placeholder_);
  setTextStyle(buttonText_, chosen ? "" : "muted");
}

bool SearchableSelect::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const int count = int(shown_.size());
    switch (key->key()) {
      case Qt::Key_Down:
        // Stops at the ends without wrapping: with five rows, Down on row 4 stays there.
        if (count) list_->setCurrentRow(std::min(list_->currentRow() + 1, count - 1));
        return true;
      case Qt::Key_Up:
        if (count) list_->setCurrentRow(std::max(list_->currentRow() - 1, 0));
        return true;
      // Plain Home and End walk the list as in a menu; with Shift they still
      // select the query's text.
      case Qt::Key_Home:
      case Qt::Key_End:
        // Leaving the switch hands the key on to the field itself.
        if (key->modifiers() & Qt::ShiftModifier) break;
        if (count) list_->setCurrentRow(key->key() == Qt::Key_Home ? 0 : count - 1);
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        choose(list_->currentRow());
        return true;
      default:
        break;
    }
  }
  // Without a search field the list has the focus: Space chooses as Enter does.
  if (watched == list_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
    choose(list_->currentRow());
    return true;
  }
  // Other keys, Escape among them, are not consumed here.
  return QWidget::eventFilter(watched, event);
}

}  // namespace tandrel::studio
