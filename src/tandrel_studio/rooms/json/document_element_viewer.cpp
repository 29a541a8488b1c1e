/*
 * Shows a document's element tree as coloured source text, one text block per line, and lets
 * attribute values be edited in place. elementSpans() turns the tree into lines of spans, and
 * rebuild() compares them with lines_ to write again as little as it can. The text's block
 * numbers, lines_ and spanOffsets_ must stay in step, since hit tests, span rectangles and the
 * edit field are all found through them. A click on a value goes through targets_ to the editor,
 * whose notification rebuilds the text with a blank over which a real text field is laid. Document
 * changes are gathered into one rebuild after the frame, while editor changes rebuild at once.
 */
#include "tandrel_studio/rooms/json/document_element_viewer.h"

#include "async/frame_scheduler.h"
#include "async/uncaught.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/toast.h"
#include "core/errors.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QVBoxLayout>

#include <cmath>

namespace tandrel::studio {
namespace {

const QColor kElementPunctuation = QColor(0x9e, 0x9e, 0x9e);
const QColor kElementTag = QColor::fromRgbF(0.5, 1, 0.5);
const QColor kElementAttribute = QColor::fromRgbF(0.6, 0.8, 1);
const QColor kElementValue = Qt::white;
const QColor kElementMissing = QColor(0xf4, 0x43, 0x36);
const QColor kElementSelection = QColor::fromRgbF(0.1, 0.2, 0.1);
const QString kElementFieldImage = QStringLiteral("tandrel-element-field");
constexpr double kElementMarginX = 30;
constexpr double kElementMarginY = 15;

// The selectable text; its own menu gives way to the element menus.
class ElementTextBrowser final : public QTextBrowser {
public:
  using QTextBrowser::QTextBrowser;

protected:
  void contextMenuEvent(QContextMenuEvent* event) override { event->ignore(); }
};

// The switch has no default, so a compiler that checks enum switches can point out a new kind. The
// last return serves values outside the enum.
QColor elementSpanColor(ElementSpanKind kind) {
  switch (kind) {
    case ElementSpanKind::punctuation:
      return kElementPunctuation;
    case ElementSpanKind::tag:
      return kElementTag;
    case ElementSpanKind::attribute:
      return kElementAttribute;
    case ElementSpanKind::quote:
    case ElementSpanKind::value:
    case ElementSpanKind::editingField:
      return kElementValue;
    case ElementSpanKind::missingValue:
      return kElementMissing;
  }
  return kElementValue;
}

}  // namespace

QFont sourceCodeStyle() {
  QFont font = codeFont(16);
  font.setWeight(QFont::Medium);
  return font;
}

QFont sourceCodeEditStyle() {
  QFont font = sourceCodeStyle();
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
  return font;
}

// The advance width counts trailing spaces, so a space typed at the end widens the field as well.
QSizeF measureText(const QString& text, const QFont& font) {
  const QFontMetricsF metrics(font);
  return {metrics.horizontalAdvance(text), metrics.height()};
}

DocumentElementViewer::DocumentElementViewer(VornDocumentPtr document, QWidget* parent)
    : QWidget(parent), document_(std::move(document)), text_(new ElementTextBrowser) {
  // The links are indices into targets_, not addresses. With opening switched off, the browser
  // reports a click through anchorClicked and does not try to load a page.
  text_->setOpenLinks(false);
  text_->setOpenExternalLinks(false);
  text_->setFrameShape(QFrame::NoFrame);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
  text_->setFont(sourceCodeStyle());
  QPalette palette = text_->palette();
  palette.setColor(QPalette::Base, Qt::black);
  palette.setColor(QPalette::Window, Qt::black);
  palette.setColor(QPalette::Text, kElementValue);
  palette.setColor(QPalette::Highlight, kElementSelection);
  palette.setColor(QPalette::HighlightedText, kElementValue);
  text_->setPalette(palette);
  text_->viewport()->setAutoFillBackground(true);
  text_->setStyleSheet(QStringLiteral("QTextBrowser { background: black; border: none; }"));
  // The field's place in the text: a blank the field is laid over.
  QImage blank(1, 1, QImage::Format_ARGB32_Premultiplied);
  blank.fill(Qt::transparent);
  text_->document()->addResource(QTextDocument::ImageResource, QUrl(kElementFieldImage), blank);
  QObject::connect(text_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    bool ok = false;
    const int index = url.fragment().toInt(&ok);
    // "#3" starts editing the fourth target. A fragment that is no number or lies out of range is
    // ignored.
    if (ok && index >= 0 && index < int(targets_.size())) startEditing(targets_[std::size_t(index)]);
  });
  region_ = new ContextMenuRegion(text_, {});
  // The region starts without items; they are made at each secondary press for the element under
  // the pointer. Where there is no element, the filter returns false and leaves the items as they
  // were.
  region_->setSecondaryPressFilter([this](const QPointF& global) {
    const auto element = elementAt(global);
    if (!element) return false;
    region_->setItems(elementContextMenu(element));
    return true;
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(region_);
  setAutoFillBackground(true);
  setPalette(palette);

  changes_ = document_->listenChanges([this](const Json&) { onDocumentChanged(); });
  // Starting or ending an edit rebuilds the whole text, which also numbers the anchors afresh.
  editing_ = editor_.addListener([this] { rebuild(true); });
  rebuild(true);
}

DocumentElementViewer::~DocumentElementViewer() {
  *alive_ = false;
  // Cancelled before dispose(), so that a notification from the editor cannot start a rebuild in a
  // widget that is going away.
  editing_.cancel();
  editor_.dispose();
}

// Ten changes before the next frame lead to one rebuild, which reads the document as it is by
// then. The flag is cleared before that rebuild, so a change made during it schedules another.
void DocumentElementViewer::onDocumentChanged() {
  if (rebuildPending_) return;
  rebuildPending_ = true;
  // The scheduled callback can outlast the viewer, so it checks this weak pointer before it
  // touches a member.
  std::weak_ptr<bool> alive = alive_;
  async::FrameScheduler::instance().addPostFrameCallback([this, alive] {
    if (alive.expired()) return;
    rebuildPending_ = false;
    rebuild(false);
  });
}

namespace {

// Equal text is not enough: the element must be the same object, because menus and rectangles find
// elements through the kept lines.
bool sameElementLine(const ElementLine& a, const ElementLine& b) {
  return a.element == b.element && a.depth == b.depth && a.spans == b.spans;
}

}  // namespace

// Writes one line and records where each of its spans starts, counted from the start of the block.
// Spans "<" and "page" get 0 and 1, and the next one 5. Being relative, the offsets stay right
// when lines above grow or shrink.
void DocumentElementViewer::writeLine(QTextCursor& cursor, const ElementLine& line, bool intoCurrentBlock,
                                      std::vector<int>& offsets) {
  QTextBlockFormat block;
  block.setLeftMargin(kElementIndent * line.depth);
  block.setLineHeight(kSourceCodeLineHeight * 100, QTextBlockFormat::ProportionalHeight);
  if (intoCurrentBlock) {
    cursor.setBlockFormat(block);
  } else {
    cursor.insertBlock(block);
  }
  const int blockStart = cursor.block().position();
  // On the baseline and no higher than the letters, so that the line keeps
  // its height while editing.
  const double fieldHeight = std::floor(QFontMetricsF(sourceCodeStyle()).ascent());
  offsets.clear();
  for (const auto& span : line.spans) {
    offsets.push_back(cursor.position() - blockStart);
    if (span.kind == ElementSpanKind::editingField) {
      QTextImageFormat image;
      image.setName(kElementFieldImage);
      image.setWidth(editingFieldWidth_);
      image.setHeight(fieldHeight);
      // The image takes a single character in the text whatever its width, so the next span starts
      // one position further on.
      cursor.insertImage(image);
      continue;
    }
    QTextCharFormat format;
    format.setForeground(elementSpanColor(span.kind));
    if (span.editsAttribute) {
      format.setAnchor(true);
      // The number is read before the target is added, so it is the index the target is about to
      // get.
      format.setAnchorHref("#" + QString::number(targets_.size()));
      targets_.push_back({line.element, *span.editsAttribute});
    }
    // Line breaks inside a value stay inside its line's block, which the
    // menus map back to the line's element.
    QString text = span.text;
    // One character replaces one character, so the span's length in the text still equals its
    // text's size, as spanRect() assumes.
    text.replace('\n', QChar::LineSeparator);
    cursor.insertText(text, format);
  }
}

// Brings the text in line with the document in one of three ways: a whole rewrite, changed lines
// written again in their own blocks, or a stretch of lines cut out and replaced. A whole rewrite
// is made on request or when the quicker ways do not apply.
void DocumentElementViewer::rebuild(bool whole) {
  ++buildCount_;
  std::optional<EditedAttribute> editing;
  // The attribute being edited is handed to elementSpans(), so that its line carries a field span
  // in place of the plain value.
  if (editor_.editingElement() && editor_.editingAttribute()) {
    editing = EditedAttribute{editor_.editingElement().get(), *editor_.editingAttribute()};
  }
  auto next = elementSpans(document_->root(), editing);
  const int scroll = text_->verticalScrollBar()->value();
  auto* document = text_->document();
  // Only the lines between the unchanged first and last ones are written
  // again; the anchors of the lines kept still name their own targets,
  // which are let go at the next whole rebuild.
  const std::size_t oldCount = lines_.size();
  const std::size_t newCount = next.size();
  std::size_t prefix = 0;
  while (prefix < oldCount && prefix < newCount && sameElementLine(lines_[prefix], next[prefix])) ++prefix;
  std::size_t suffix = 0;
  // Old lines A B C D against new A X C D give a prefix of 1 and a suffix of 2, so one line is
  // written. The bounds leave out the prefix: for A A against A, the single new line would
  // otherwise count at both ends.
  while (suffix < oldCount - prefix && suffix < newCount - prefix &&
         sameElementLine(lines_[oldCount - 1 - suffix], next[newCount - 1 - suffix])) {
    ++suffix;
  }
  // Cutting lines out needs a kept line before the change, which a prefix of 0 does not give.
  // Partial rebuilds only add to targets_, so it is also cleared by a whole one when it grows too
  // long: with 20 lines, past 8 * 36 = 288 targets.
  if (!whole && (prefix == 0 || targets_.size() > 8 * (newCount + 16))) whole = true;
  if (!whole && prefix == oldCount && prefix == newCount) {
    lines_ = std::move(next);
    return;
  }

  // The same elements in the same places (attribute edits): each changed
  // line is written again where it is.
  bool sameShape = !whole && oldCount == newCount;
  // Different spans are allowed here; an element or depth that differs in any of these lines rules
  // out writing them in place.
  for (std::size_t i = prefix; sameShape && i < newCount - suffix; ++i) {
    sameShape = lines_[i].element == next[i].element && lines_[i].depth == next[i].depth;
  }

  QTextCursor cursor(document);
  cursor.beginEditBlock();
  if (sameShape) {
    for (std::size_t i = prefix; i < newCount - suffix; ++i) {
      // Unchanged lines can lie between the first and last changed ones, and they keep their text
      // and anchors.
      if (lines_[i].spans == next[i].spans) continue;
      const QTextBlock block = document->findBlockByNumber(int(i));
      cursor.setPosition(block.position());
      // A block's length includes its separator. Leaving that out empties the line but keeps its
      // block, so the numbers of the blocks after it do not move.
      cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
      cursor.removeSelectedText();
      writeLine(cursor, next[i], true, spanOffsets_[i]);
    }
    lines_ = std::move(next);
  } else if (whole) {
    // With the text and its anchors gone no index is in use, so the numbering starts again at 0.
    targets_.clear();
    document->clear();
    QTextFrameFormat frame = document->rootFrame()->frameFormat();
    // clear() starts the document afresh, so the margins are set again each time.
    frame.setLeftMargin(kElementMarginX);
    frame.setRightMargin(kElementMarginX);
    frame.setTopMargin(kElementMarginY);
    frame.setBottomMargin(kElementMarginY);
    document->rootFrame()->setFrameFormat(frame);
    document->setDefaultFont(sourceCodeStyle());
    cursor = QTextCursor(document);
    lines_ = std::move(next);
    spanOffsets_.assign(lines_.size(), {});
    // An empty document already has one block, and the first line goes into it. Inserting a block
    // there too would put each line's block number one above its index in lines_.
    for (std::size_t i = 0; i < lines_.size(); ++i) writeLine(cursor, lines_[i], i == 0, spanOffsets_[i]);
  } else {
    const QTextBlock first = document->findBlockByNumber(int(prefix));
    // The end of the last kept line before the change.
    cursor.setPosition(first.position() - 1);
    // When lines were only added, no old line lies between prefix and suffix and there is nothing
    // to cut out.
    if (oldCount - suffix > prefix) {
      const QTextBlock last = document->findBlockByNumber(int(oldCount - suffix - 1));
      // The selection runs from the end of the last kept line to the end of the last changed one,
      // so the old blocks go with their separators. For A B C becoming A X Y C, B is cut out and X
      // and Y are inserted as new blocks after A.
      cursor.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
      cursor.removeSelectedText();
    }
    std::vector<std::vector<int>> offsets(spanOffsets_.begin(), spanOffsets_.begin() + std::ptrdiff_t(prefix));
    for (std::size_t i = prefix; i < newCount - suffix; ++i) {
      offsets.emplace_back();
      writeLine(cursor, next[i], false, offsets.back());
    }
    // The kept offsets at the end move to their new indices unchanged, since they count from their
    // own block's start.
    offsets.insert(offsets.end(), spanOffsets_.end() - std::ptrdiff_t(suffix), spanOffsets_.end());
    spanOffsets_ = std::move(offsets);
    lines_ = std::move(next);
  }
  cursor.endEditBlock();
  // The scroll position is restored before the field is placed, because the field is positioned in
  // viewport coordinates.
  text_->verticalScrollBar()->setValue(scroll);
  placeField();
}

// Gives the field's position in the whole text, or -1 when no line holds a field span.
int DocumentElementViewer::fieldPosition() const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const auto& spans = lines_[i].spans;
    for (std::size_t s = 0; s < spans.size(); ++s) {
      if (spans[s].kind == ElementSpanKind::editingField) {
        return text_->document()->findBlockByNumber(int(i)).position() + spanOffsets_[i][s];
      }
    }
  }
  return -1;
}

void DocumentElementViewer::placeField() {
  const int fieldAt = fieldPosition();
  if (fieldAt < 0) {
    if (field_) {
      // Hiding it lets the edit's focus go (which writes it back when the
      // focus had not gone yet); the field goes once its events are done.
      field_->hide();
      field_->deleteLater();
      field_ = nullptr;
    }
    return;
  }
  // The field is made once per edit; later calls move and resize it, so the text cursor and focus
  // survive while the user types.
  if (!field_) {
    auto* field = new QTextEdit(text_->viewport());
    field_ = field;
    field->setFrameShape(QFrame::NoFrame);
    field->setAcceptRichText(false);
    field->setLineWrapMode(QTextEdit::NoWrap);
    field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setStyleSheet(QStringLiteral("QTextEdit { background: black; color: white; border: none; padding: 0; }"));
    if (auto* controller = editor_.textController()) {
      // The editor's own text document becomes the field's document. Its margin is removed so that
      // the text begins at the field's left edge.
      controller->setDocumentMargin(0);
      controller->setDefaultFont(sourceCodeEditStyle());
      field->setDocument(controller);
    }
    field->setFont(sourceCodeEditStyle());
    // This has to follow setDocument(), which gives the field a new cursor without a selection.
    if (editor_.selectsAllText()) field->selectAll();
    QObject::connect(field, &QTextEdit::textChanged, this, [this, field] {
      // A field that is hidden and waiting for deletion can still send a change; it must not
      // overwrite the text of the edit that followed.
      if (field != field_) return;
      editor_.setCurrentText(field->toPlainText());
      measureEditingText();
    });
    // A child added to a viewport that is already on screen stays hidden until it is shown.
    field->show();
    if (auto* node = editor_.focusNode()) node->attach(field);
  }
  QTextCursor at(text_->document());
  at.setPosition(fieldAt);
  const QRect caret = text_->cursorRect(at);
  const int height = int(std::ceil(QFontMetricsF(sourceCodeEditStyle()).height()));
  // The field is centred on the height of the caret at the blank, as its font's height can differ
  // from the line's.
  field_->setGeometry(caret.left(), caret.center().y() - height / 2, int(std::ceil(editingFieldWidth_)), height);
}

// The width serves both the blank in the text and the field over it, so what follows on the line
// moves along as the user types.
void DocumentElementViewer::measureEditingText() {
  editingFieldWidth_ = measureText(editor_.currentText(), sourceCodeStyle()).width() + kEditingFieldPadding;
  resizeFieldSpan();
}

void DocumentElementViewer::resizeFieldSpan() {
  const int fieldAt = fieldPosition();
  // Without a field the new width is merely stored; writeLine() uses it when the blank is next
  // written.
  if (fieldAt < 0) return;
  QTextCursor cursor(text_->document());
  cursor.setPosition(fieldAt);
  // The selection ends after the image because charFormat() reads the character before the cursor.
  // Only the format changes and no text, so the stored offsets hold without a rebuild.
  cursor.setPosition(fieldAt + 1, QTextCursor::KeepAnchor);
  QTextImageFormat image = cursor.charFormat().toImageFormat();
  if (!image.isValid()) return;
  image.setWidth(editingFieldWidth_);
  cursor.setCharFormat(image);
  placeField();
}

void DocumentElementViewer::startEditing(const ValueTarget& target) {
  const auto element = target.element.lock();
  // The element may have left the document since its line was written. A second click on the value
  // being edited is ignored too, so the edit does not start over.
  if (!element || editor_.isEditing(element.get(), target.attribute)) return;
  editor_.startEditing(element, target.attribute);
  measureEditingText();
}

// Offers to delete the element, then to add one child for each tag allowed in it now. The actions
// hold the element weakly and do nothing if it has gone by the time they are chosen.
MenuItems DocumentElementViewer::elementContextMenu(const VornElementPtr& element) {
  MenuItems items;
  std::weak_ptr<VornElement> weak = element;
  QPointer<DocumentElementViewer> self(this);
  // The document model checks every edit; what it refuses is told, not thrown.
  const auto guarded = [self](std::function<void()> edit) {
    try {
      edit();
    } catch (const std::exception& error) {
      // Checked after the edit, since the viewer may have gone by then.
      if (!self) return;
      if (auto* host = ToastHost::of(self)) {
        host->showToast({ToastVariant::destructive, QStringLiteral("Unable to change the document"),
                         QString::fromStdString(error.what())});
      }
    }
  };
  const QString tagName = QString::fromStdString(element->tagName());
  items.push_back(MenuItem::action("Delete " + tagName, 0, [weak, guarded] {
    if (auto target = weak.lock()) guarded([&] { target->deleteElement(); });
  }));
  for (const auto& child : allowedChildTags(*element)) {
    items.push_back(MenuItem::action("Add " + QString::fromStdString(child), 0, [weak, guarded, child] {
      if (auto target = weak.lock()) guarded([&] { target->createChildElement(child); });
    }));
  }
  return items;
}

// Gives a span's rectangle in viewport coordinates, or nothing for an index out of range.
std::optional<QRect> DocumentElementViewer::spanRect(int line, int spanIndex) const {
  if (line < 0 || line >= int(lines_.size())) return std::nullopt;
  const auto& spans = lines_[std::size_t(line)].spans;
  if (spanIndex < 0 || spanIndex >= int(spans.size())) return std::nullopt;
  const int start = text_->document()->findBlockByNumber(line).position() +
                    spanOffsets_[std::size_t(line)][std::size_t(spanIndex)];
  // The field's blank is one character in the text, whatever the span's own text says.
  const int length = spans[std::size_t(spanIndex)].kind == ElementSpanKind::editingField
                         ? 1
                         : int(spans[std::size_t(spanIndex)].text.size());
  QTextCursor from(text_->document());
  from.setPosition(start);
  QTextCursor to(text_->document());
  to.setPosition(start + length);
  const QRect a = text_->cursorRect(from);
  const QRect b = text_->cursorRect(to);
  // A span that wraps ends on another row, and a rectangle from start to end would make no sense;
  // a mark one pixel wide at its start stands for it.
  if (b.top() != a.top()) return QRect(a.left(), a.top(), 1, a.height());
  return QRect(a.left(), a.top(), std::max(1, b.left() - a.left()), a.height());
}

std::optional<QRect> DocumentElementViewer::valueRect(const VornElement& element, const std::string& attribute) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].element.get() != &element) continue;
    const auto& spans = lines_[i].spans;
    for (std::size_t s = 0; s < spans.size(); ++s) {
      const bool isValue = spans[s].kind == ElementSpanKind::value || spans[s].kind == ElementSpanKind::missingValue ||
                           spans[s].kind == ElementSpanKind::editingField;
      // A value counts as found in any of its three forms: plain, missing or being edited. Quotes
      // are passed over even if they edit the same attribute.
      if (isValue && spans[s].editsAttribute == attribute) return spanRect(int(i), int(s));
    }
    // The search ends with the element's first line and does not go on to later lines of the same
    // element.
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<QRect> DocumentElementViewer::tagRect(const VornElement& element) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    // Span 1 is taken for the tag name, after the opening punctuation in span 0.
    if (lines_[i].element.get() == &element) return spanRect(int(i), 1);
  }
  return std::nullopt;
}

VornElementPtr DocumentElementViewer::elementAt(const QPointF& global) const {
  const QPoint local = text_->viewport()->mapFromGlobal(global.toPoint());
  // hitTest() expects document coordinates, so the scroll offset is added: 30 pixels down in a
  // view scrolled by 200 is 230.
  const QPointF inDocument(local.x() + text_->horizontalScrollBar()->value(),
                           local.y() + text_->verticalScrollBar()->value());
  const int position = text_->document()->documentLayout()->hitTest(inDocument, Qt::ExactHit);
  // An exact hit is asked for, so a point beside or below the text gives -1 and no element.
  if (position < 0) return nullptr;
  const int block = text_->document()->findBlock(position).blockNumber();
  if (block < 0 || block >= int(lines_.size())) return nullptr;
  // The block number serves as the index into lines_, which holds because a value with line breaks
  // still fills a single block.
  return lines_[std::size_t(block)].element;
}

}  // namespace tandrel::studio
