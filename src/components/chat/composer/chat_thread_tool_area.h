#pragma once

// The two optional controls a host puts into the composer: a leading tool
// (the attach button) and a footer (the connector footer). Shown by itself
// the area draws nothing when empty, its one control, or the tool above the
// footer, both aligned to the start.

#include <QPointer>
#include <QWidget>

namespace tandrel::chat {

struct ChatThreadInputParameters;

class ChatThreadToolArea final : public QWidget {
public:
  explicit ChatThreadToolArea(QWidget* tool = nullptr, QWidget* footer = nullptr, QWidget* parent = nullptr);

  [[nodiscard]] QWidget* tool() const { return tool_; }
  [[nodiscard]] QWidget* footer() const { return footer_; }
  [[nodiscard]] bool isEmpty() const { return !tool_ && !footer_; }

private:
  QPointer<QWidget> tool_;
  QPointer<QWidget> footer_;
};

// The area of what a tool builder gave: an empty area for nothing, the
// control itself when it is an area, else an area with the control as tool.
// A new area has no parent; the caller owns it.
[[nodiscard]] ChatThreadToolArea* resolveChatThreadToolArea(QWidget* control);

// What a view's tool builder last gave, placed in the view's composer: an
// area's tool and footer move into the composer and the area itself stays
// hidden under the view (it only names them); any other control is the
// composer's tool.
class ChatThreadComposerTools {
public:
  // What the builder gave last time, handed back to it.
  [[nodiscard]] QWidget* built() const { return built_; }
  // Takes what the builder gave this time; an area becomes a hidden child of
  // `owner`, the area given before is deleted.
  void take(QWidget* built, QWidget* owner);
  // Deletes the area (with a new composer the builder starts afresh).
  void clear();
  void placeIn(ChatThreadInputParameters& composer) const;

private:
  QPointer<QWidget> built_;
  QPointer<QWidget> area_;
};

}  // namespace tandrel::chat
