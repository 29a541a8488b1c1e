/*
 * Shows a presentation as a column of slides, where a slide is a widget tree of fixed size drawn
 * through a scaled graphics scene. Changes of the root element and changes of the open edit both
 * run the same builder, which passes the root's children to the column. The fields use the editor
 * controller owned by PresentationViewerElement, so that object must take its slides down before
 * the controller goes. A slide's refresh() brings its background, title and lines up to date and
 * restores their stacking order.
 */
#include "components/viewers/presentation_viewer.h"

#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/viewers/change_notifier_builder.h"
#include "components/viewers/element_text_field.h"
#include "components/viewers/element_view_column.h"
#include "components/viewers/viewer_files.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QPainter>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

constexpr int kSlideWidth = 1200;
constexpr int kSlideHeight = 900;
constexpr int kSlideMargin = 30;
constexpr int kSlidePadding = 50;

// Sizes are in canvas pixels and shrink with the slide: a 50 px title on a slide drawn at scale
// 0.5 appears 25 px high.
ElementTextStyle slideTextStyle(int pixels) {
  QFont font(QString::fromLatin1(kSlideFontFamily));
  font.setPixelSize(pixels);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
  return {font, Qt::white, 1.8};
}

// The 1200 × 900 canvas: black, the background file behind everything and
// the 10 % black border drawn over it.
class SlideCanvas final : public QWidget {
public:
  SlideCanvas() {
    setFixedSize(kSlideWidth, kSlideHeight);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
  }
  // Set by PresentationSlide once the content exists; refresh() relies on it being there.
  QWidget* border_ = nullptr;
};

// The border is a widget of its own because a parent paints beneath its children: drawn by the
// canvas, it would vanish under the background file. As it covers the whole canvas, it must let
// the mouse through to the text fields.
class SlideBorder final : public QWidget {
public:
  explicit SlideBorder(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(QPen(QColor(0, 0, 0, 26), 1));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }
};

}  // namespace

PresentationSlide::PresentationSlide(RoomClient* room, VornElementPtr slide, ElementEditorController& controller,
                                     QWidget* parent)
    : QGraphicsView(parent), room_(room), slide_(std::move(slide)), controller_(controller) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
  setBackgroundBrush(Qt::NoBrush);
  setStyleSheet(QStringLiteral("QGraphicsView { background: transparent; }"));
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);

  // The margin is part of what is scaled.
  frame_ = new QWidget();
  frame_->setFixedSize(kSlideWidth + 2 * kSlideMargin, kSlideHeight + 2 * kSlideMargin);
  frame_->setAttribute(Qt::WA_TranslucentBackground);
  canvas_ = new SlideCanvas();
  canvas_->setParent(frame_);
  canvas_->move(kSlideMargin, kSlideMargin);

  auto* content = new QWidget(canvas_);
  content->setGeometry(0, 0, kSlideWidth, kSlideHeight);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(kSlidePadding, kSlidePadding, kSlidePadding, kSlidePadding);
  column->setSpacing(0);
  // Equal stretches above the title and below the lines keep the text block vertically centred.
  column->addStretch(1);
  title_ = new ElementTextField(controller_, slide_, "title", slideTextStyle(50), Qt::AlignHCenter, content);
  column->addWidget(title_);
  lines_ = new ElementViewColumn(
      [this](const VornElementPtr& line) {
        return new ElementTextField(controller_, line, "line", slideTextStyle(30), Qt::AlignLeft);
      },
      [](QWidget* view) {
        view->updateGeometry();
        view->update();
      },
      0, content);
  column->addWidget(lines_);
  column->addStretch(1);
  static_cast<SlideCanvas*>(canvas_)->border_ = new SlideBorder(canvas_);
  static_cast<SlideCanvas*>(canvas_)->border_->setGeometry(canvas_->rect());

  auto* scene = new QGraphicsScene(this);
  // The scene can embed just a top-level widget, so frame_ is created without a parent. The proxy
  // owns it from here on, and with it the canvas and the fields.
  proxy_ = scene->addWidget(frame_);
  setScene(scene);
  // Fixes the scene to the frame's 1260 × 960, so the scrollable area does not depend on what the
  // items do later.
  setSceneRect(proxy_->boundingRect());
  // Must come last: it uses the title, the lines and the border made above.
  refresh();
}

PresentationSlide::~PresentationSlide() = default;

void PresentationSlide::refresh() {
  const auto path = elementText(*slide_, "background");
  QWidget* next = keyedViewerFilePreview(background_, room_, path, true);
  // The same widget comes back when the current preview still fits. It is then left alone, which
  // keeps what it has loaded.
  if (next != background_) {
    if (background_) background_->deleteLater();
    background_ = next;
    next->setParent(canvas_);
    next->setGeometry(canvas_->rect());
    // A newly added child lands on top of its siblings, so the background is moved beneath the
    // text, and then shown because changing the parent hides a widget.
    next->lower();
    next->show();
  }
  title_->updateGeometry();
  title_->update();
  lines_->setElements(childElements(*slide_));
  static_cast<SlideCanvas*>(canvas_)->border_->raise();
}

std::vector<ElementTextField*> PresentationSlide::lineFields() const {
  std::vector<ElementTextField*> out;
  // The cast holds because the factory given to lines_ creates nothing but ElementTextField.
  for (auto* view : lines_->views()) out.push_back(static_cast<ElementTextField*>(view));
  return out;
}

// Reading one axis is enough, since resizeEvent() scales both by the same factor.
double PresentationSlide::scale() const { return transform().m11(); }

// Multiplies before dividing to keep the precision in integers: 630 gives 630 * 960 / 1260 = 480.
int PresentationSlide::heightForWidth(int width) const {
  return width * (kSlideHeight + 2 * kSlideMargin) / (kSlideWidth + 2 * kSlideMargin);
}

QSize PresentationSlide::sizeHint() const { return {630, heightForWidth(630)}; }

void PresentationSlide::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  // The whole slide, proportions kept (fitInView would leave a margin).
  const QSizeF slide = proxy_->boundingRect().size();
  // The smaller ratio wins, so nothing is cut off. A 630 × 480 viewport gives 0.5 on both axes; at
  // 630 × 400 the height decides, with about 0.417.
  const double scale = std::min(viewport()->width() / slide.width(), viewport()->height() / slide.height());
  setTransform(QTransform::fromScale(scale, scale));
  centerOn(proxy_);
}

PresentationViewerElement::PresentationViewerElement(RoomClient* room, VornElementPtr root, QWidget* parent)
    : QWidget(parent), room_(room), root_(std::move(root)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 0, 10, 0);
  builder_ = new ChangeNotifierBuilder(
      root_,
      [this](QWidget* previous) -> QWidget* {
        // The column from the last run is reused, so a rebuild caused by typing does not replace
        // the slides being edited.
        auto* column = dynamic_cast<ElementViewColumn*>(previous);
        if (!column) {
          column = new ElementViewColumn(
              [this](const VornElementPtr& slide) { return new PresentationSlide(room_, slide, controller_); },
              [](QWidget* view) { static_cast<PresentationSlide*>(view)->refresh(); });
        }
        column->setElements(childElements(*root_));
        return column;
      },
      this);
  layout->addWidget(builder_);
  // Every change of the open edit redraws the slides (fields switch between
  // showing and editing).
  controllerSubscription_ = controller_.addListener([this] { refresh(); });
}

PresentationViewerElement::~PresentationViewerElement() {
  // Cancelled first, so that nothing the controller reports while it is closed can call refresh()
  // on a half-destroyed view.
  controllerSubscription_.cancel();
  // An edit open when the view goes is dropped, not written: its editor's
  // loss of focus must not reach the document.
  controller_.dispose();
  // The slides hold a reference to controller_. Left to the QWidget base, the builder and its
  // slides would be deleted after the members, with the controller already gone.
  delete builder_;
}

void PresentationViewerElement::refresh() { builder_->rebuild(); }

// Gives the slides in the column's order, or an empty list if no column has been built.
std::vector<PresentationSlide*> PresentationViewerElement::slides() const {
  std::vector<PresentationSlide*> out;
  if (auto* column = dynamic_cast<ElementViewColumn*>(builder_->child())) {
    for (auto* view : column->views()) out.push_back(static_cast<PresentationSlide*>(view));
  }
  return out;
}

PresentationViewer::PresentationViewer(RoomClient* room, VornDocumentPtr document, QWidget* parent)
    : QWidget(parent), room_(room), document_(std::move(document)) {
  builder_ = fillWithChangeNotifierBuilder(this, document_, [this](QWidget* previous) {
    // The controller lives in the root's view, so keeping that view is also what keeps an open
    // edit across document changes.
    const auto& root = document_->root();
    return keptElementView<PresentationViewerElement>(previous, root,
                                                      [&] { return new PresentationViewerElement(room_, root); });
  });
}

PresentationViewer::~PresentationViewer() = default;

PresentationViewerElement* PresentationViewer::rootView() const {
  return dynamic_cast<PresentationViewerElement*>(builder_->child());
}

}  // namespace tandrel::studio
