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
  [[nodiscard]] const std::vector<MarkdownBlockView*>& blockViews() const {
    if (viewsPending_) ensurePolished();
    return views_;
  }
  [[nodiscard]] QString selectedText() const { return selection_->selectedText(); }
  void selectAll();
  // The first block the last change laid out again (the block count when
  // nothing needed it).
  [[nodiscard]] std::size_t lastLayoutStart() const { return lastLayoutStart_; }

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
  void layOutFrom(std::size_t from);
  [[nodiscard]] int innerWidth(int width) const;
  [[nodiscard]] int contentHeight(int width) const;
  void watchWindow();
  [[nodiscard]] std::vector<MarkdownSelectableText*> selectablePieces();

  MarkdownDocument document_;
  MarkdownViewContext context_;
  std::unique_ptr<MarkdownSelection> selection_;
  std::vector<MarkdownBlockView*> views_;
  std::vector<int> tops_;
  QMargins padding_;
  bool chatBubble_ = false;
  std::optional<QColor> textColor_;
  // Text given before the view was polished: its views are made once the
  // font and the style are final (polishing changes them), not twice.
  bool viewsPending_ = false;
  bool polished_ = false;
  int laidOutWidth_ = -1;
  int laidOutHeight_ = 0;
  std::size_t lastLayoutStart_ = 0;
  QPointer<QWidget> watchedWindow_;
};

}  // namespace tandrel::studio
