/*
 * Draws one attribute of an element as wrapped text and puts a child QTextEdit over it while the
 * shared controller has that attribute open. A double click asks the controller to start the edit;
 * its change notice leads through onControllerChanged to showEditor, and the notice that ends the
 * edit leads to hideEditor. Typed text goes from the editor into the controller's current text,
 * which the controller commits when the focus is lost. Measuring and painting share one line
 * layout, so their widths must match.
 */
#include "components/viewers/element_text_field.h"

#include "async/uncaught.h"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <cmath>

namespace tandrel::studio {
namespace {

constexpr int kRightPadding = 3;
constexpr int kMinimumWidth = 10;
constexpr int kBorder = 2;
const QColor kEditGreen(0x22, 0xc5, 0x5e);

// Lays `text` out in lines of `width` with the style's line height and
// alignment; calls `line` for each with its top. The total height.
template <class LineFn>
double layOutLines(QTextLayout& layout, const ElementTextStyle& style, Qt::Alignment alignment, double width,
                   LineFn&& line) {
  QTextOption option(alignment & Qt::AlignHorizontal_Mask);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.setFont(style.font);
  // pixelSize() is -1 for a font set in points; the factor 4/3 turns points into pixels at 96 dpi,
  // so 12 pt counts as 16.
  const double pixelSize = style.font.pixelSize() > 0 ? style.font.pixelSize() : style.font.pointSizeF() * 4 / 3;
  const double lineHeight = pixelSize * style.lineHeight;
  double top = 0;
  layout.beginLayout();
  for (QTextLine textLine = layout.createLine(); textLine.isValid(); textLine = layout.createLine()) {
    textLine.setLineWidth(std::max(1.0, width));
    // With a 20 px font, a factor of 1.5 and a natural height of 24, the line takes 30 and its
    // text starts 3 lower. A factor too small for the font is raised to the natural height, so
    // lines do not overlap.
    const double natural = textLine.ascent() + textLine.descent();
    const double height = std::max(lineHeight, natural);
    // The extra height of the line is shared evenly above and below it.
    textLine.setPosition(QPointF(0, top + (height - natural) / 2));
    line(textLine, top);
    top += height;
  }
  layout.endLayout();
  return top;
}

}  // namespace

ElementTextField::ElementTextField(ElementEditorController& controller, VornElementPtr element,
                                   std::string attribute, ElementTextStyle style, Qt::Alignment alignment,
                                   QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      element_(std::move(element)),
      attribute_(std::move(attribute)),
      style_(std::move(style)),
      alignment_(alignment) {
  setFocusPolicy(Qt::ClickFocus);
  setMinimumWidth(kMinimumWidth);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  controllerSubscription_ = controller_.addListener([this] { onControllerChanged(); });
  // A field built while its attribute is being edited (the view rebuilt
  // around the edit) shows the editor at once.
  if (controller_.isEditing(element_.get(), attribute_)) {
    editing_ = true;
    showEditor();
  }
}

ElementTextField::~ElementTextField() = default;

QString ElementTextField::displayText() const {
  const Json* value = element_ ? element_->getAttribute(attribute_) : nullptr;
  if (value == nullptr || value->is_null()) return {};
  return QString::fromStdString(json::textForm(*value));
}

double ElementTextField::textHeight(double width) const {
  QTextLayout layout(displayText());
  const double height = layOutLines(layout, style_, alignment_, width, [](QTextLine&, double) {});
  if (height > 0) return height;
  const double pixelSize = style_.font.pixelSize() > 0 ? style_.font.pixelSize() : 16;
  return pixelSize * style_.lineHeight;
}

int ElementTextField::heightForWidth(int width) const {
  // While editing, the editor's fitted height counts, whatever width is asked for. Otherwise the
  // text is measured 3 pixels narrower than the field, just as paintEvent draws it; another width
  // could wrap differently and cut off the last line.
  if (editing_ && editor_) return editor_->height();
  return int(std::ceil(textHeight(std::max(1, width - kRightPadding))));
}

QSize ElementTextField::sizeHint() const {
  QTextLayout layout(displayText());
  // A width of 1e6 keeps ordinary text from wrapping, so the first line gives the width the text
  // would like: 87.2 becomes 88, and with the padding of 3 the hint is 91.
  layOutLines(layout, style_, alignment_, 1e6, [](QTextLine&, double) {});
  const int natural = int(std::ceil(layout.lineCount() > 0 ? layout.lineAt(0).naturalTextWidth() : 0));
  const int width = std::max(kMinimumWidth, natural + kRightPadding);
  return {width, heightForWidth(width)};
}

QSize ElementTextField::minimumSizeHint() const { return {kMinimumWidth, heightForWidth(kMinimumWidth)}; }

void ElementTextField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!editing_) {
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(style_.color);
    QTextLayout layout(displayText());
    layOutLines(layout, style_, alignment_, width() - kRightPadding, [](QTextLine&, double) {});
    layout.draw(&painter, QPointF(0, 0));
  }
  if (focused_ || editing_) {
    painter.setPen(QPen(kEditGreen, kBorder));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the rectangle is inset by half the border, 1 pixel, to keep
    // the whole stroke inside the widget.
    painter.drawRect(QRectF(rect()).adjusted(kBorder / 2.0, kBorder / 2.0, -kBorder / 2.0, -kBorder / 2.0));
  }
}

void ElementTextField::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (editor_) fitEditor();
}

void ElementTextField::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && !editing_) setFocus(Qt::MouseFocusReason);
  QWidget::mousePressEvent(event);
}

void ElementTextField::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && !editing_) {
    async::runGuarded([this] { controller_.startEditing(element_, attribute_); }, "ElementTextField");
    return;
  }
  QWidget::mouseDoubleClickEvent(event);
}

void ElementTextField::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  focused_ = true;
  update();
}

void ElementTextField::focusOutEvent(QFocusEvent* event) {
  // The border stays until the controller next changes.
  QWidget::focusOutEvent(event);
}

void ElementTextField::onControllerChanged() {
  const bool editing = controller_.isEditing(element_.get(), attribute_);
  focused_ = false;
  // A second edit of the same attribute leaves editing_ true but brings a new text document;
  // comparing the documents is what gets the editor rebuilt on it.
  if (editing && (!editing_ || !editor_ || editor_->document() != controller_.textController())) {
    editing_ = true;
    showEditor();
  } else if (!editing && editing_) {
    editing_ = false;
    hideEditor();
  }
  updateGeometry();
  update();
}

void ElementTextField::showEditor() {
  hideEditor();
  auto* editor = new QTextEdit(this);
  editor_ = editor;
  auto* document = controller_.textController();
  editor->setAcceptRichText(false);
  editor->setDocument(document);
  editor->setFont(style_.font);
  document->setDefaultFont(style_.font);
  document->setDocumentMargin(0);
  editor->setFrameShape(QFrame::NoFrame);
  editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The slide's own type at the slide's size, which the application's
  // sheet (one size for every widget) would otherwise override.
  editor->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; color: %1; border: %2px solid %3; "
                                       "border-radius: 0px; padding: 0px; font-family: \"%4\"; font-size: %5px; }")
                            .arg(style_.color.name())
                            .arg(kBorder)
                            .arg(kEditGreen.name(), style_.font.family())
                            .arg(style_.font.pixelSize() > 0 ? style_.font.pixelSize() : 14));
  QTextOption option = document->defaultTextOption();
  option.setAlignment(alignment_ & Qt::AlignHorizontal_Mask);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  document->setDefaultTextOption(option);
  // The style's line height, its extra space shared above and below.
  QTextCursor all(document);
  all.select(QTextCursor::Document);
  QTextBlockFormat block;
  block.setLineHeight(style_.lineHeight * 100, QTextBlockFormat::ProportionalHeight);
  block.setAlignment(alignment_ & Qt::AlignHorizontal_Mask);
  all.mergeBlockFormat(block);
  if (controller_.selectsAllText()) {
    editor->setTextCursor(all);
  } else {
    QTextCursor end(document);
    end.movePosition(QTextCursor::End);
    editor->setTextCursor(end);
  }
  ElementEditorController* controller = &controller_;
  // Connected after the formatting above, so those set-up changes do not reach it. The document
  // check keeps a late signal from a replaced document from overwriting the text of the new edit.
  connect(editor, &QTextEdit::textChanged, this, [this, controller, document] {
    if (controller->textController() == document) controller->setCurrentText(document->toPlainText());
    fitEditor();
  });
  editor->show();
  fitEditor();
  // Attached last: a pending focus request is granted at once, and by then the editor has its
  // document, cursor and size.
  if (auto* node = controller_.focusNode()) node->attach(editor);
}

void ElementTextField::hideEditor() {
  if (!editor_) return;
  QTextEdit* editor = editor_;
  // Cleared first, because hiding can make the focus node report a loss of focus, which may lead
  // through the controller back into this field; a nested call then finds no editor and returns.
  editor_ = nullptr;
  // The editor may be the one handling the event that ended the edit.
  editor->hide();
  // The controller owns the document and may delete it before the editor's own deferred deletion
  // runs, so the editor lets go of it here.
  editor->setDocument(nullptr);
  editor->deleteLater();
  setMinimumHeight(0);
}

void ElementTextField::fitEditor() {
  if (!editor_) return;
  auto* document = editor_->document();
  // In a field 200 wide the text is wrapped at 196. A document 40 high then makes the editor 46: a
  // border of 2 above and below, and 2 to spare.
  document->setTextWidth(std::max(1, width() - 2 * kBorder));
  const int height = int(std::ceil(document->size().height())) + 2 * kBorder + 2;
  editor_->setGeometry(0, 0, width(), height);
  // Only a changed height touches the layout, so the resize this causes does not start another
  // round once the height is stable.
  if (minimumHeight() != height) {
    setMinimumHeight(height);
    updateGeometry();
  }
}

}  // namespace tandrel::studio
