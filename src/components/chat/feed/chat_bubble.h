#pragma once

// One chat message's text in a rounded bubble, with its action bar: the
// options button (Copy, Save as..., Delete) and the add-reaction slot.
//
// The bar shows while the pointer is over the bubble, while either of its
// popovers is open, and for 150 ms after the pointer has left with both
// closed (so that moving onto an open menu keeps it). One options menu is
// open in the whole application: opening one closes the other. A long
// press opens the options menu.
//
// Agent messages take the full width with the bar over the bubble's bottom
// right corner; the others are as wide as their text allows, the bar before
// the bubble for the local user's and after it for other people's.

#include "async/clock.h"
#include "async/future.h"
#include "tandrel/documents/document_node.h"
#include "components/ui/popover_controller.h"
#include "core/change_emitter.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {
class CoordinatedShadContextMenu;
class MarkdownViewer;
}  // namespace tandrel::studio

class QPushButton;

namespace tandrel::chat {

class ChatBubble final : public QWidget {
public:
  static constexpr async::Duration kHideDelay = std::chrono::milliseconds(150);
  static constexpr async::Duration kLongPress = std::chrono::milliseconds(500);
  static constexpr int kRadius = 16;
  static constexpr int kMenuWidth = 200;
  static constexpr int kMenuItemHeight = 40;

  // Makes the add-reaction control, driven by the controller it is given.
  using ReactionPickerBuilder = std::function<QWidget*(studio::PopoverController& controller, QWidget* parent)>;

  struct Params {
    RoomClient* room = nullptr;  // "Save as..." only with one
    bool mine = false;
    QString text;
    std::function<void()> onDelete;  // "Delete" only with it
    // Made once: a bubble keeps its control while it is given a builder
    // (each of a message's updates brings one for the same control).
    ReactionPickerBuilder reactionPickerBuilder;
    bool showReactionAction = false;
    bool agent = false;
    std::optional<QColor> bubbleColor;
    std::optional<QColor> textColor;
    bool showActions = true;
    std::function<void()> onTap;
  };

  explicit ChatBubble(Params params, QWidget* parent = nullptr);
  ~ChatBubble() override;

  // New inputs; the text is laid out again only when it changed.
  void setParams(Params params);
  [[nodiscard]] const Params& params() const { return params_; }

  [[nodiscard]] bool actionsVisible() const;
  [[nodiscard]] bool isHovering() const { return hovering_; }
  // These make the bar when it is not made yet: what opens a popover
  // through its controller finds the popover there.
  [[nodiscard]] studio::PopoverController& optionsController();
  [[nodiscard]] studio::PopoverController& reactionController();
  [[nodiscard]] QPushButton* optionsButton();
  [[nodiscard]] QWidget* actionBar();
  [[nodiscard]] QWidget* reactionSlot();
  // Whether the bar has been made.
  [[nodiscard]] bool hasActionBar() const { return bar_ != nullptr; }
  [[nodiscard]] studio::MarkdownViewer* textView() const { return markdown_; }
  // The bubble's box (its colour and corners) in this widget.
  [[nodiscard]] QRect bubbleRect() const { return bodyRect_; }
  [[nodiscard]] QColor bubbleColor() const;
  // The labels of the options menu, in order.
  [[nodiscard]] QStringList optionLabels() const;

  // The options menu open in the application, or null.
  [[nodiscard]] static studio::PopoverController* openOptionsMenu();

  // The message actions, as the menu runs them.
  void copyToClipboard() const;
  void confirmDelete();
  void saveAs();

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct Geometry {
    QRect body;
    QRect bar;
    int height = 0;
  };
  [[nodiscard]] Geometry geometryFor(int width) const;
  [[nodiscard]] int naturalTextWidth() const;
  [[nodiscard]] int measureNaturalTextWidth() const;
  [[nodiscard]] int barWidth() const;
  void applyParams(bool textChanged);
  void ensureBar();
  void rebuildMenu();
  void rebuildReactionSlot();
  void popoverChanged();
  void startHideTimer();
  void hideTimerFired();
  void syncBar();
  void layOut();

  Params params_;
  studio::PopoverController options_;
  studio::PopoverController reaction_;
  studio::MarkdownViewer* markdown_;
  QWidget* bar_ = nullptr;
  QPushButton* optionsButton_ = nullptr;
  studio::CoordinatedShadContextMenu* menu_ = nullptr;
  QWidget* reactionSlot_ = nullptr;
  QPointer<QWidget> reactionControl_;
  QRect bodyRect_;
  mutable std::optional<int> naturalTextWidth_;
  // Whether the menu has "Save as..." and "Delete".
  std::pair<bool, bool> menuShape_{false, false};
  bool hovering_ = false;
  bool sticky_ = false;
  bool optionsWasOpen_ = false;
  async::Timer hideTimer_;
  async::Timer longPressTimer_;
  bool longPressed_ = false;
  std::vector<Subscription> listening_;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

// Asks "Delete Message"; "Delete" runs `onDelete` and answers true,
// "Cancel" or a dismissal false.
async::Future<bool> confirmMessageDeletion(QWidget* context, std::function<void()> onDelete);
// The same for a message element: the element leaves the document with its
// attachments and reactions.
async::Future<bool> confirmDeleteMessage(QWidget* context, VornElementPtr element);

}  // namespace tandrel::chat
