/*
 * Lets the user collect values as chips in a field with a text input and a popover of suggestions.
 * Typing starts a delayed search, whose results fill the popover; Enter or a click offers a value
 * to the controller. The controller holds the values, and its change notice rebuilds the chips and
 * calls `onChanged`. Focus is kept on the input throughout, so typing can go on while the popover
 * is open. Closing the popover clears the suggestions and the highlight.
 */
#include "components/forms/multi_select_autocomplete.h"

#include "async/uncaught.h"
#include "components/ui/flow_layout.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/press_watcher.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "core/logging.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {

const Logger& formsLogger() {
  static const Logger logger("tandrel.forms");
  return logger;
}

// The property that ties a chip and its close glyph to their value; `eventFilter` reads it to know
// what to remove.
constexpr const char* kChipValue = "chipValue";

}  // namespace

// Uses the caller's line edit as the input when one is given. The controller is held by reference
// and has to outlive this widget.
MultiSelectAutocomplete::MultiSelectAutocomplete(MultiSelectParams params, MultiSelectController& controller,
                                                 QLineEdit* textController, QWidget* parent)
    : QWidget(parent),
      params_(std::move(params)),
      controller_(controller),
      input_(textController ? textController : new QLineEdit),
      field_(new QFrame),
      placeholder_(new QLabel) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(field_);

  field_->setProperty("role", "input");
  field_->setCursor(Qt::IBeamCursor);
  field_->installEventFilter(this);
  setTapGroup(field_, &tapGroup_);
  auto* fieldLayout = new QVBoxLayout(field_);
  fieldLayout->setContentsMargins(8, 8, 8, 8);
  auto* flowHost = new QWidget;
  flow_ = new FlowLayout(8, 8, flowHost);
  fieldLayout->addWidget(flowHost);

  input_->setProperty("role", "bare");
  input_->setFrame(false);
  input_->installEventFilter(this);
  // The input is the first item in the flow; `rebuildChips` inserts the chips before it, which
  // keeps it last.
  flow_->addWidget(input_);

  placeholder_->setParent(field_);
  placeholder_->setText(params_.placeholder);
  placeholder_->setProperty("role", "muted");
  // The placeholder lies over the input, so presses have to pass through it.
  placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);

  // One text line at least, whichever of the input's and the placeholder's is taller.
  const int line = std::max(QFontMetrics(input_->font()).height(), QFontMetrics(placeholder_->font()).height());
  flowHost->setMinimumHeight(line);

  popover_ = new Popover(popoverController_, field_);
  popover_->setTakesFocus(false);
  popover_->setGroup(&tapGroup_);
  popover_->setAnchor(MenuAnchor(AlignmentAnchor{{-1, -1}, {-1, 1}, {0, 10}}));
  popover_->setConstraints({0, double(kPopoverMaxWidth), 0, kUnbounded});

  QObject::connect(input_, &QLineEdit::textChanged, this, [this] { onTextChanged(); });
  // Runs however the popover was closed, so the code that closes it need not clear the suggestions
  // itself.
  listening_.push_back(popoverController_.addListener([this] {
    if (!popoverController_.isOpen()) onMenuClose();
  }));
  // Set before the listener is added, so the initial values do not reach `onChanged`; that is why
  // `rebuildChips` is called by hand below.
  if (params_.initialValues) controller_.setValues(*params_.initialValues);
  listening_.push_back(controller_.addListener([this] {
    rebuildChips();
    if (params_.onChanged) {
      // The callback gets its own copy, so it may change the controller's values without altering
      // the list it is reading.
      const QStringList copy = controller_.values();
      params_.onChanged(copy);
    }
  }));
  rebuildChips();
  if (!offstage()) input_->setFocus(Qt::OtherFocusReason);
  // Asks for the focus a second time after the next frame, with the offstage state checked anew.
  afterNextFrame(this, [this] {
    if (!offstage() && input_) input_->setFocus(Qt::OtherFocusReason);
  });
}

MultiSelectAutocomplete::~MultiSelectAutocomplete() {
  // Timers and listeners go first, so nothing calls back into a half-destroyed object. The popover
  // is deleted here rather than with the child widgets, because it uses `popoverController_` and
  // that is gone by the time the base class deletes its children.
  debounceTimer_.cancel();
  refocusTimer_.cancel();
  listening_.clear();
  if (input_) input_->removeEventFilter(this);
  delete popover_.data();
}

std::vector<QFrame*> MultiSelectAutocomplete::chips() const { return chips_; }

QWidget* MultiSelectAutocomplete::closeGlyphOf(QFrame* chip) { return findDescendant<GlyphView>(chip); }

// Runs on each change of the text, also when `add` clears it. The selection is noted for
// `refocusPreservingSelection`, and the pending search is replaced, so only a pause in typing
// leads to a search.
void MultiSelectAutocomplete::onTextChanged() {
  if (!input_) return;
  updatePlaceholder();
  updateFieldHeight();
  if (offstage()) {
    popoverController_.close();
    return;
  }
  if (input_->hasSelectedText()) {
    lastSelection_ = {input_->selectionStart(), input_->selectionEnd()};
  } else {
    lastSelection_ = {input_->cursorPosition(), input_->cursorPosition()};
  }
  debounceTimer_.cancel();
  const QString query = input_->text().trimmed();
  if (query.isEmpty()) {
    popoverController_.close();
    return;
  }
  // The query is the trimmed text at this change. The guarded pointer covers a timer that fires
  // after the widget is gone.
  debounceTimer_ = async::Timer::singleShot(std::chrono::duration_cast<async::Duration>(kDebounce),
                                            [self = QPointer<MultiSelectAutocomplete>(this), query] {
                                              if (self) self->invokeSearch(query);
                                            });
}

void MultiSelectAutocomplete::invokeSearch(const QString& query) {
  // Checked again because the widget may have gone offstage during the delay.
  if (offstage()) {
    popoverController_.close();
    return;
  }
  // Each search takes a new number. If search 1 answers after search 2 has begun, its number no
  // longer matches and its results are dropped.
  const int generation = ++searchGeneration_;
  async::Future<QStringList> results;
  // Catches only what the search function throws directly; a failure of the future itself arrives
  // in the second callback below.
  try {
    if (!params_.search) return;
    results = params_.search(query);
  } catch (...) {
    formsLogger().warning("The suggestion search failed: " + describeError(std::current_exception()));
    return;
  }
  results.then(
      this,
      [this, generation](const QStringList& found) {
        if (generation != searchGeneration_) return;  // a newer search has started
        QStringList fresh;
        for (const auto& suggestion : found) {
          // Compared without regard to case: once "Ann" is chosen, "ann" is not suggested.
          const bool chosen = std::any_of(controller_.values().begin(), controller_.values().end(),
                                          [&](const QString& v) { return v.toLower() == suggestion.toLower(); });
          if (!chosen) fresh << suggestion;
        }
        if (fresh.isEmpty()) {
          popoverController_.close();
          return;
        }
        setSuggestions(fresh);
        if (!popoverController_.isOpen()) {
          popoverController_.open();
          scheduleRefocus();
        }
      },
      [](std::exception_ptr error) {
        formsLogger().warning("The suggestion search failed: " + describeError(error));
      });
}

void MultiSelectAutocomplete::setSuggestions(QStringList suggestions) {
  suggestions_ = std::move(suggestions);
  // The highlight keeps its row across new results where it can: index 4 becomes 2 when three
  // suggestions remain, and 0 when there are none.
  highlightedIndex_ = std::min(highlightedIndex_, std::max(int(suggestions_.size()) - 1, 0));
  rebuildSuggestions();
}

void MultiSelectAutocomplete::setHighlightedIndex(int index) {
  if (index == highlightedIndex_) return;
  highlightedIndex_ = index;
  if (!suggestionList_) return;
  const auto buttons = suggestionList_->findChildren<QPushButton*>();
  // Relies on the buttons being found in the order in which `rebuildSuggestions` added them, so
  // that a button's place equals its suggestion's index.
  for (int i = 0; i < buttons.size(); ++i) setStyleProperty(buttons[i], "highlighted", i == highlightedIndex_);
}

void MultiSelectAutocomplete::onMenuClose() {
  // The list's views are made again when the popover next opens; a close
  // may come while the window is being torn down.
  suggestions_ = QStringList();
  highlightedIndex_ = 0;
}

// Builds the whole list anew from `suggestions_` and hands it to the popover. `suggestionList_`
// then points to the column, where `setHighlightedIndex` looks for the buttons.
void MultiSelectAutocomplete::rebuildSuggestions() {
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Follows the field's width, taken as at least 160 and capped at `kPopoverMaxWidth`, less 8. A
  // field of 300 under the cap gives 292.
  const int width = std::min(kPopoverMaxWidth, std::max(field_->width(), 160)) - 8;
  for (int i = 0; i < suggestions_.size(); ++i) {
    const QString suggestion = suggestions_[i];
    auto* button = new QPushButton;
    setButtonVariant(button, "ghost");
    setButtonSize(button, "menu-item");
    // A button that took the focus would stop the typing in the input.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedHeight(kSuggestionHeight);
    // Only the label is shortened; the tooltip and the click use the full suggestion.
    button->setText(button->fontMetrics().elidedText(suggestion, Qt::ElideRight, width - 24));
    button->setToolTip(suggestion);
    button->setProperty("highlighted", i == highlightedIndex_);
    button->setCursor(Qt::PointingHandCursor);
    QObject::connect(button, &QPushButton::clicked, this, [this, suggestion] {
      add(suggestion);
      popoverController_.close();
    });
    layout->addWidget(button);
  }
  layout->addStretch();
  scroll->setWidget(column);
  // Every row has the same fixed height, so the list is exactly as tall as its rows up to the
  // maximum and scrolls beyond that.
  const int rows = std::min(int(suggestions_.size()), kMaxVisibleSuggestions);
  scroll->setFixedSize(width, rows * kSuggestionHeight);
  suggestionList_ = column;
  popover_->setContent(scroll);
}

// Returns the focus to the input three times: after the next frame, after the one following it,
// and after `kPopoverCloseDuration`. Each attempt does nothing if the popover has closed
// meanwhile.
void MultiSelectAutocomplete::scheduleRefocus() {
  QPointer<MultiSelectAutocomplete> self(this);
  auto again = [self] {
    if (self && self->popoverController_.isOpen()) self->refocusPreservingSelection();
  };
  afterNextFrame(this, [this, again] {
    again();
    afterNextFrame(this, again);
  });
  refocusTimer_ = async::Timer::singleShot(std::chrono::duration_cast<async::Duration>(kPopoverCloseDuration), again);
}

void MultiSelectAutocomplete::refocusPreservingSelection() {
  if (!input_) return;
  input_->setFocus(Qt::OtherFocusReason);
  const int length = int(input_->text().size());
  // The text may have become shorter since the selection was noted, so positions beyond its end
  // are not used and the cursor goes to the end instead.
  if (lastSelection_ && lastSelection_->first >= 0 && lastSelection_->second >= 0 &&
      lastSelection_->second <= length && lastSelection_->first <= length) {
    const auto [start, end] = *lastSelection_;
    if (start == end) {
      input_->setCursorPosition(end);
    } else {
      input_->setSelection(start, end - start);
    }
  } else {
    input_->setCursorPosition(length);
  }
}

void MultiSelectAutocomplete::add(const QString& text) {
  const QString value = text.trimmed();
  if (value.isEmpty()) return;
  auto accepted = controller_.add(value);
  accepted.then(this, [this](bool ok) {
    // The controller decides whether the value is taken. When it refuses, the text stays in the
    // input for the user to correct. Clearing it runs `onTextChanged`, which closes the popover.
    if (!ok || !input_) return;
    input_->clear();
    input_->setFocus(Qt::OtherFocusReason);
  });
}

void MultiSelectAutocomplete::removeValue(const QString& value) {
  controller_.remove(value);
  if (input_) input_->setFocus(Qt::OtherFocusReason);
}

// Returns whether the key was used; `eventFilter` then keeps it from the line edit. Keys with
// other modifiers, such as Shift, are passed on.
bool MultiSelectAutocomplete::handleKey(QKeyEvent& key) {
  // The keypad flag is dropped so that Enter on the number pad counts as unmodified.
  const auto modifiers = key.modifiers() & ~Qt::KeypadModifier;
  const int count = int(suggestions_.size());
  if (modifiers == Qt::NoModifier) {
    switch (key.key()) {
      case Qt::Key_Down:
        // With no suggestions the inner maximum gives 0, so the index stays at 0 instead of
        // becoming -1.
        setHighlightedIndex(std::min(highlightedIndex_ + 1, std::max(count - 1, 0)));
        return true;
      case Qt::Key_Up:
        setHighlightedIndex(std::max(highlightedIndex_ - 1, 0));
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // The highlighted suggestion wins over the typed text while the popover is open. The value
        // has to be added before the close below, which empties `suggestions_`.
        if (popoverController_.isOpen() && count > 0 && highlightedIndex_ >= 0 && highlightedIndex_ < count) {
          add(suggestions_[highlightedIndex_]);
        } else {
          add(input_->text());
        }
        popoverController_.close();
        return true;
      case Qt::Key_Backspace:
        // Removes the last chip only when there is no text left to delete.
        if (input_->text().isEmpty() && !controller_.values().isEmpty()) {
          controller_.removeLast();
          input_->setFocus(Qt::OtherFocusReason);
          return true;
        }
        return false;  // an ordinary backspace
      case Qt::Key_Escape:
        popoverController_.close();
        return true;
      default:
        return false;
    }
  }
  if (modifiers == Qt::MetaModifier && count > 0) {
    if (key.key() == Qt::Key_Up) {
      setHighlightedIndex(0);
      return true;
    }
    if (key.key() == Qt::Key_Down) {
      setHighlightedIndex(count - 1);
      return true;
    }
  }
  return false;
}

void MultiSelectAutocomplete::rebuildChips() {
  for (auto* chip : chips_) {
    flow_->removeWidget(chip);
    // Deleted later, not at once: the change may come from a press on this chip's own close glyph,
    // whose event is still being handled.
    chip->deleteLater();
  }
  chips_.clear();
  int index = 0;
  for (const QString& value : controller_.values()) {
    auto* chip = new QFrame;
    chip->setProperty("role", "chip");
    chip->setProperty(kChipValue, value);
    chip->setCursor(Qt::ArrowCursor);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 2, 4, 2);
    row->setSpacing(4);
    row->addWidget(new QLabel(value));
    auto* close = new GlyphView(icons::kClose, 16);
    close->setColor(QColor(colors::kPrimaryForeground));
    close->setCursor(Qt::PointingHandCursor);
    close->setProperty(kChipValue, value);
    close->installEventFilter(this);
    row->addWidget(close);
    flow_->insertWidget(index++, chip);
    chips_.push_back(chip);
  }
  updatePlaceholder();
  updateFieldHeight();
}

void MultiSelectAutocomplete::updatePlaceholder() {
  const bool shown = controller_.values().isEmpty() && input_ && input_->text().isEmpty();
  placeholder_->setVisible(shown);
  // The placeholder is in no layout, so it is placed by hand; the 8 matches the field layout's
  // margins. A resize of the field has to run this again.
  placeholder_->setGeometry(field_->contentsRect().adjusted(8, 8, -8, -8));
}

void MultiSelectAutocomplete::updateFieldHeight() {
  if (!input_) return;
  // The field's width less its two margins of 8. The lower bound of 24 keeps the limits of the
  // clamp below in order in a very narrow field.
  const int inner = std::max(24, field_->contentsRect().width() - 16);
  // The input is as wide as its text plus 8, between 24 and the full line, so it can share a line
  // with the chips and wraps when it no longer fits.
  const int textWidth = input_->fontMetrics().horizontalAdvance(input_->text()) + 8;
  input_->setFixedWidth(std::clamp(textWidth, 24, inner));
  flow_->invalidate();
}

// Serves three kinds of object: the input for keys and focus, the field for presses and resizes,
// and the close glyphs, known by their `kChipValue` property. Used keys and glyph presses stop
// here; the rest goes on to its target.
bool MultiSelectAutocomplete::eventFilter(QObject* watched, QEvent* event) {
  if (watched == input_) {
    if (event->type() == QEvent::KeyPress) {
      bool consumed = false;
      async::runGuarded([&] { consumed = handleKey(*static_cast<QKeyEvent*>(event)); }, "chip input key");
      if (consumed) return true;
    } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
      setStyleProperty(field_, "focused", event->type() == QEvent::FocusIn);
    }
  } else if (watched == field_) {
    if (event->type() == QEvent::MouseButtonPress && input_) {
      input_->setFocus(Qt::MouseFocusReason);
    } else if (event->type() == QEvent::Resize) {
      updatePlaceholder();
      updateFieldHeight();
    }
  } else if (event->type() == QEvent::MouseButtonPress) {
    const QVariant value = watched->property(kChipValue);
    if (value.isValid()) {
      const QString text = value.toString();
      async::runGuarded([&] { removeValue(text); }, "chip close");
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MultiSelectAutocomplete::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // The popover is closed along with the field, which also clears the suggestions through
  // `onMenuClose`.
  popoverController_.close();
}

}  // namespace tandrel::studio
