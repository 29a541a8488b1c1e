#pragma once

// The one markdown view: markdown rendered block by block in the document
// typography or the chat-bubble typography. Links open only for http, https
// and mailto addresses (other links are plain text), raw HTML shows as
// text, images show their alt text and are never fetched. Code blocks have
// a label, a copy button and highlighting; tables are read-only grids.
//
// The view does not scroll; put it in a scroll area where it may grow
// taller than its place.
//
// New text (`setData`) is parsed again only from the last block a change
// can reach, and laid out again only from the first block that changed:
// the blocks before it keep their views, layouts and highlighting. That is
// what keeps a streamed answer cheap however long it grows.
//
// Only the blocks down to a screen below what is shown (or below the first
// changed block) are measured at once; the others get an estimated height,
// stay hidden and are measured a slice per turn of the event loop, from the
// top down. A correction thus only moves blocks below the ones measured,
// never the ones being read, and a long message returns to the event loop
// after a bounded amount of work. The views of the blocks far below are
// not even made until the measuring reaches them (making tens of thousands
// of widgets at once was the other stall of a long message).
//
// Only the views within a screen of what is shown are the viewer's own
// children; the others wait in a hidden holder at the same place. Painting
// and its opaque-region sums walk every visible child of a widget, so a long
// answer would otherwise cost each frame in proportion to its blocks.

#include "components/file_preview/markdown_block_views.h"
#include "components/file_preview/markdown_config.h"
#include "components/file_preview/markdown_document.h"
#include "components/file_preview/markdown_selection.h"

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel::studio {

class MarkdownViewer final : public QWidget {
public:
  explicit MarkdownViewer(QWidget* parent = nullptr);
  MarkdownViewer(const QString& data, QMargins padding, bool selectable, bool chatBubble,
                 std::optional<QColor> textColor = std::nullopt, QWidget* parent = nullptr);
  ~MarkdownViewer() override;

  void setData(const QString& data);
  [[nodiscard]] const QString& data() const { return document_.text(); }
  void setPadding(QMargins padding);
  void setSelectable(bool selectable);
  void setChatBubble(bool chatBubble);
  void setTextColor(std::optional<QColor> textColor);
  // What opens an allowed link (App's URL launcher unless replaced).
  void setLinkOpener(std::function<void(const QUrl&)> open);
  // How long streamed code waits, unchanged, before it is highlighted again.
  void setRehighlightDelay(async::Duration delay);

  [[nodiscard]] const MarkdownDocument& document() const { return document_; }
  [[nodiscard]] const MarkdownConfig& config() const { return context_.config; }
  // Every block's view: the ones not made yet are made here (hidden until
  // they are measured).
  [[nodiscard]] const std::vector<MarkdownBlockView*>& blockViews() const;
  // How many block views exist (the others are made when measured).
  [[nodiscard]] std::size_t madeBlockViewCount() const;
  [[nodiscard]] QString selectedText() const { return selection_->selectedText(); }
  void selectAll();
  // The first block the last change laid out again (the block count when
  // nothing needed it).
  [[nodiscard]] std::size_t lastLayoutStart() const { return lastLayoutStart_; }
  // How many blocks have their measured height at the current width (the
  // others are estimated until a later turn measures them).
  [[nodiscard]] std::size_t measuredBlockCount() const;

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void rebuildConfig();
  void rebuildViews();
  void syncViews(std::size_t from);
  // Measures the blocks down to `measureAhead` pixels below the lower of
  // what is shown and `from`'s top (a window's height when negative).
  void layOutFrom(std::size_t from, int measureAhead = -1);
  [[nodiscard]] int shownBottom() const;
  // The part of the viewer inside its ancestors (empty when hidden).
  [[nodiscard]] QRect shownRect() const;
  // Makes the views near what is shown the viewer's children, and puts the
  // others in the holder.
  void syncShown();
  void placeView(std::size_t index, bool shown);
  // Measures the next slice of estimated blocks and schedules the next one.
  void measureSlice();
  [[nodiscard]] int estimatedHeight(const MarkdownBlock& block, int width) const;
  [[nodiscard]] int blockHeight(std::size_t index, int width) const;
  MarkdownBlockView& viewAt(std::size_t index);
  void makeAllViews();
  [[nodiscard]] int innerWidth(int width) const;
  [[nodiscard]] int contentHeight(int width) const;
  [[nodiscard]] int marginAbove(std::size_t index) const;
  [[nodiscard]] int marginBelow(std::size_t index) const;
  void watchWindow();
  void watchAncestors();
  [[nodiscard]] std::vector<MarkdownSelectableText*> selectablePieces();

  MarkdownDocument document_;
  MarkdownViewContext context_;
  std::unique_ptr<MarkdownSelection> selection_;
  // One entry per block; null until the block is measured or asked for.
  std::vector<MarkdownBlockView*> views_;
  std::vector<int> tops_;
  QMargins padding_;
  bool chatBubble_ = false;
  std::optional<QColor> textColor_;
  // The palette's text colour the typography was made with.
  QColor configWindowText_;
  // Text given before the view was polished: its views are made once the
  // font and the style are final (polishing changes them), not twice.
  bool viewsPending_ = false;
  bool polished_ = false;
  int laidOutWidth_ = -1;
  int laidOutHeight_ = 0;
  std::size_t lastLayoutStart_ = 0;
  QPointer<QWidget> watchedWindow_;
  // Moving or resizing one of them changes what is shown.
  std::vector<QPointer<QWidget>> watchedAncestors_;
  // The hidden holder of the views far from what is shown, and the block
  // range whose views are the viewer's own.
  QWidget* holder_ = nullptr;
  std::size_t shownFirst_ = 0;
  std::size_t shownLast_ = 0;
  async::Timer measureTimer_;
};

}  // namespace tandrel::studio
