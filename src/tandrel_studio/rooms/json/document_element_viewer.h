#pragma once

// DocumentElementViewer: a synchronized document as a tree of tags on a
// black area (30 px left and right, 15 px above and below), one selectable
// rich text in `sourceCodeStyle` made of `elementSpans` of the root: child
// elements one step (19.2 px) further in, every declared attribute shown
// (missing ones as a red "none"). A click on a value edits it in place: a
// field as wide as the typed text plus 8 px, written back through the
// editing model when it loses the focus (Escape ends without writing,
// Enter writes). A secondary click on a tag opens the element's menu:
// "Delete <tag>" and "Add <tag>" for each child the schema allows.
//
// The view follows the document's change stream; changes that arrive
// within one frame are applied once, after that frame, writing again only
// the lines between the first and the last that stayed the same. The text
// scrolls itself.

#include "components/ui/context_menu.h"
#include "components/viewers/element_editor_controller.h"
#include "core/subscription.h"
#include "tandrel/documents/document.h"
#include "tandrel_studio/rooms/json/element_spans.h"

#include <QFont>
#include <QPointer>
#include <QSizeF>
#include <QTextBrowser>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTextCursor;
class QTextEdit;

namespace tandrel::studio {

// Source Code Pro 16, weight 500 (line height 1.3, set on the text's
// blocks), and the inline field's font: the same with letter spacing 0.2.
[[nodiscard]] QFont sourceCodeStyle();
[[nodiscard]] QFont sourceCodeEditStyle();
inline constexpr double kSourceCodeLineHeight = 1.3;
inline constexpr double kElementIndent = 19.2;
inline constexpr double kEditingFieldPadding = 8;

// The laid-out size of `text` in `font`, without a width limit.
[[nodiscard]] QSizeF measureText(const QString& text, const QFont& font);

class DocumentElementViewer final : public QWidget {
public:
  explicit DocumentElementViewer(VornDocumentPtr document, QWidget* parent = nullptr);
  ~DocumentElementViewer() override;

  [[nodiscard]] QTextBrowser* textView() const { return text_; }
  [[nodiscard]] ContextMenuRegion* menuRegion() const { return region_; }
  [[nodiscard]] ElementEditorController& editorController() { return editor_; }
  [[nodiscard]] double editingFieldWidth() const { return editingFieldWidth_; }
  // The inline field while an attribute is edited, else null.
  [[nodiscard]] QTextEdit* editingField() const { return field_; }
  [[nodiscard]] const std::vector<ElementLine>& lines() const { return lines_; }
  [[nodiscard]] int buildCount() const { return buildCount_; }

  // Where the value part of `attribute` of `element` is drawn (in the text
  // view's viewport), or none when it is not shown.
  [[nodiscard]] std::optional<QRect> valueRect(const VornElement& element, const std::string& attribute) const;
  // Where the opening tag's name of `element` is drawn, or none.
  [[nodiscard]] std::optional<QRect> tagRect(const VornElement& element) const;
  // The entries of `element`'s menu.
  [[nodiscard]] MenuItems elementContextMenu(const VornElementPtr& element);

  // Sets `editingFieldWidth` from the edited text.
  void measureEditingText();

private:
  struct ValueTarget {
    std::weak_ptr<VornElement> element;
    std::string attribute;
  };

  void onDocumentChanged();
  // `whole`: writes every line again (else only those that changed).
  void rebuild(bool whole);
  void writeLine(QTextCursor& cursor, const ElementLine& line, bool intoCurrentBlock, std::vector<int>& offsets);
  [[nodiscard]] int fieldPosition() const;
  void placeField();
  void resizeFieldSpan();
  void startEditing(const ValueTarget& target);
  [[nodiscard]] std::optional<QRect> spanRect(int line, int spanIndex) const;
  [[nodiscard]] VornElementPtr elementAt(const QPointF& global) const;

  VornDocumentPtr document_;
  ElementEditorController editor_;
  double editingFieldWidth_ = 0;
  QTextBrowser* text_;
  ContextMenuRegion* region_;
  QPointer<QTextEdit> field_;
  std::vector<ElementLine> lines_;
  // Per line, where each span starts in its line's block.
  std::vector<std::vector<int>> spanOffsets_;
  std::vector<ValueTarget> targets_;
  int buildCount_ = 0;
  bool rebuildPending_ = false;
  Subscription changes_;
  Subscription editing_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tandrel::studio
