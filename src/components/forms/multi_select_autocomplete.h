#pragma once

// MultiSelectAutocomplete: a chip input. Chosen values show as chips in
// front of a text input; typing shows a popover of matching suggestions after
// a 300 ms pause (current clock); the keyboard moves through the
// suggestions, chooses one, closes the popover and removes the last chip.
//
// Keys while the input has focus (exactly these modifiers):
//   Down / Up            move the highlight
//   Meta+Up / Meta+Down  first / last suggestion
//   Enter                choose the highlighted suggestion, or add the typed text
//   Backspace            with an empty input: remove the last chip
//   Escape               close the popover
//
// The caller owns the controller; it may make the input (`textController`)
// itself, to listen to its text before the chip input does.

#include "async/clock.h"
#include "async/future.h"
#include "components/forms/multi_select_controller.h"
#include "components/ui/popover.h"
#include "components/ui/popover_controller.h"

#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QFrame;
class QLabel;

namespace tandrel::studio {

class FlowLayout;

struct MultiSelectParams {
  std::function<async::Future<QStringList>(const QString& query)> search;
  std::function<void(const QStringList& values)> onChanged;
  QString placeholder;
  // Replaces the controller's list when the view starts, without onChanged.
  std::optional<QStringList> initialValues;
};

class MultiSelectAutocomplete final : public QWidget {
public:
  static constexpr std::chrono::milliseconds kDebounce{300};
  static constexpr int kSuggestionHeight = 40;
  static constexpr int kMaxVisibleSuggestions = 10;
  static constexpr int kPopoverMaxWidth = 300;

  // `textController` may be null (the view makes its own input).
  MultiSelectAutocomplete(MultiSelectParams params, MultiSelectController& controller,
                          QLineEdit* textController = nullptr, QWidget* parent = nullptr);
  ~MultiSelectAutocomplete() override;

  [[nodiscard]] QLineEdit* input() const { return input_; }
  [[nodiscard]] QFrame* field() const { return field_; }
  [[nodiscard]] PopoverController& popoverController() { return popoverController_; }
  [[nodiscard]] Popover* popover() const { return popover_; }
  [[nodiscard]] const QStringList& suggestions() const { return suggestions_; }
  [[nodiscard]] int highlightedIndex() const { return highlightedIndex_; }
  [[nodiscard]] QLabel* placeholder() const { return placeholder_; }
  // The chips, in list order.
  [[nodiscard]] std::vector<QFrame*> chips() const;
  // A chip's close glyph (for presses).
  [[nodiscard]] static QWidget* closeGlyphOf(QFrame* chip);
  [[nodiscard]] bool isDebouncing() const { return debounceTimer_.isActive(); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  [[nodiscard]] bool offstage() const { return !isVisible(); }
  void onTextChanged();
  void invokeSearch(const QString& query);
  void setSuggestions(QStringList suggestions);
  void setHighlightedIndex(int index);
  void onMenuClose();
  void scheduleRefocus();
  void refocusPreservingSelection();
  void add(const QString& text);
  void removeValue(const QString& value);
  bool handleKey(QKeyEvent& key);
  void rebuildChips();
  void rebuildSuggestions();
  void updatePlaceholder();
  void updateFieldHeight();

  MultiSelectParams params_;
  MultiSelectController& controller_;
  PopoverController popoverController_;
  QPointer<QLineEdit> input_;
  QFrame* field_;
  FlowLayout* flow_;
  QLabel* placeholder_;
  QPointer<Popover> popover_;
  QWidget* suggestionList_ = nullptr;
  std::vector<QFrame*> chips_;
  QStringList suggestions_;
  int highlightedIndex_ = 0;
  async::Timer debounceTimer_;
  async::Timer refocusTimer_;
  std::optional<std::pair<int, int>> lastSelection_;
  int searchGeneration_ = 0;
  const char tapGroup_ = 0;
  std::vector<Subscription> listening_;
};

}  // namespace tandrel::studio
