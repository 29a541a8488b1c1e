/*
 * Shows one thread image inline as a spinner placeholder, a card with text, or the picture. load()
 * picks the source from params_ and passes the answer to showResult(), which chooses among
 * showPlaceholder(), showCard() and showPicture(); these end in setContent(), where the child
 * widget is swapped. Each load raises generation_, and a callback holding an older number is
 * dropped. setParams() goes back to load() only when the id, url or client differs or when there
 * is no source at all.
 */
#include "components/chat/images/chat_thread_image_attachment.h"

#include "async/uncaught.h"
#include "components/chat/images/chat_thread_image_actions.h"
#include "components/chat/images/chat_thread_image_picture.h"
#include "components/chat/kit/chat_layout.h"
#include "components/chat/kit/cycling_progress_indicator.h"
#include "components/file_preview/attachment_cards.h"
#include "components/ui/coordinated_context_menu.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "conversation/media/thread_image_network.h"

#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace tandrel::chat {
namespace {

constexpr int kSpinnerSide = 24;
constexpr int kLabelGap = 8;
constexpr int kLabelPadding = 12;

// A missing value and a blank one both come out empty, so callers need only isEmpty().
QString trimmedOr(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

// The muted box behind a placeholder, rounded when asked.
class PlaceholderBox final : public QWidget {
public:
  PlaceholderBox(bool rounded, QWidget* parent) : QWidget(parent), rounded_(rounded) {}

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(studio::colors::kMutedSurface));
    // The same radius as showPicture() uses, so the corners keep their shape when the picture
    // replaces the placeholder.
    const qreal radius = rounded_ ? ChatThreadImageAttachment::kRadius : 0;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
  }

private:
  bool rounded_;
};

// At most two lines of `text` in `width`, the second elided.
QString twoLines(const QString& text, const QFont& font, int width) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  QStringList lines;
  int consumed = 0;
  while (lines.size() < 2) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    consumed = line.textStart() + line.textLength();
  }
  layout.endLayout();
  // Text is left over only when it needs a third line. The rest is joined to the second line
  // before eliding, so the result is too wide and gets its ellipsis. If the two lines take 20 and
  // 18 of 50 characters, consumed is 38 and the last 12 are appended before the cut.
  if (consumed < text.size() && !lines.isEmpty()) {
    lines.back() = QFontMetrics(font).elidedText(lines.back() + text.mid(consumed), Qt::ElideRight, width);
  }
  return lines.join('\n');
}

}  // namespace

QWidget* buildThreadImagePlaceholder(QSize size, bool clipCorners, const QString& label, QWidget* parent) {
  auto* box = new PlaceholderBox(clipCorners, parent);
  box->setFixedSize(size);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(kLabelPadding, 0, kLabelPadding, 0);
  layout->setSpacing(kLabelGap);
  // This stretch and the one at the end share the spare height, which keeps the spinner and label
  // centered vertically.
  layout->addStretch();
  auto* spinner = new CyclingProgressIndicator(2, box);
  spinner->setFixedSize(kSpinnerSide, kSpinnerSide);
  layout->addWidget(spinner, 0, Qt::AlignHCenter);
  if (!label.isEmpty()) {
    auto* text = new QLabel(box);
    text->setObjectName("thread-image-placeholder-label");
    studio::setTextStyle(text, "muted");
    text->setAlignment(Qt::AlignHCenter);
    // Lines are broken for the width inside the padding: a box 300 wide leaves 300 - 2 * 12 = 276.
    // The tooltip keeps the full text.
    text->setText(twoLines(label, text->font(), size.width() - 2 * kLabelPadding));
    text->setToolTip(label);
    layout->addWidget(text);
  }
  layout->addStretch();
  return box;
}

const QCursor& threadImageZoomCursor() {
  // Made on the first call, because a QPixmap needs a running application and a static at
  // namespace level would be built before it exists.
  static const QCursor cursor = [] {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    studio::paintGlyph(painter, QRectF(0, 0, 24, 24), studio::icons::kZoomIn, 20, QColor("#fafafa"));
    return QCursor(pixmap, 10, 10);
  }();
  return cursor;
}

ChatThreadImageAttachment::ChatThreadImageAttachment(Params params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)) {
  // Every branch of load() sets some content before it returns, so content_ exists once the
  // constructor is done.
  load();
}

ChatThreadImageAttachment::~ChatThreadImageAttachment() = default;

// Scales down so that the larger side is kMaxSide, and never enlarges. An image twice kMaxSide
// wide and kMaxSide high gets scale 0.5, so it becomes kMaxSide wide and half that high. A
// missing, zero or negative side gives the full square.
QSizeF ChatThreadImageAttachment::displaySize(std::optional<double> width, std::optional<double> height) {
  if (!width || !height || *width <= 0 || *height <= 0) return {kMaxSide, kMaxSide};
  const double larger = std::max(*width, *height);
  const double scale = larger > kMaxSide ? kMaxSide / larger : 1.0;
  return {*width * scale, *height * scale};
}

void ChatThreadImageAttachment::setParams(Params params) {
  // Compared before params_ is overwritten, since afterwards old and new values could not be told
  // apart.
  const bool reload = params.imageId != params_.imageId || params.url != params_.url || params.client != params_.client;
  params_ = std::move(params);
  setCursor(params_.onOpen ? threadImageZoomCursor() : QCursor());
  // Without an id or url no lookup runs and the content depends on status and detail alone, so
  // load() must choose again on each call.
  const bool sourceless = trimmedOr(params_.imageId).isEmpty() && trimmedOr(params_.url).isEmpty();
  if (reload || sourceless) return load();
  // A status or detail change is shown once the lookup has found nothing; a
  // picture keeps its record.
  if (lookupDone_ && !record_) showResult(std::nullopt, network_);
  updateGeometry();
}

void ChatThreadImageAttachment::load() {
  // Raised before the early returns, so a lookup still running for earlier params is outdated even
  // if this call starts none.
  const std::uint64_t generation = ++generation_;
  record_.reset();
  lookupDone_ = false;
  setCursor(params_.onOpen ? threadImageZoomCursor() : QCursor());
  const QString imageId = trimmedOr(params_.imageId);
  const QString url = trimmedOr(params_.url);
  const QString status = trimmedOr(params_.status);
  const QString detail = trimmedOr(params_.detail);
  if (imageId.isEmpty() && url.isEmpty()) {
    // A failed status comes first and ends in a card; otherwise detail wins over the standard
    // texts. Status "generating" with a detail therefore shows the detail, not "Generating image".
    if (isFailedImageStatus(status)) return showCard(detail.isEmpty() ? QStringLiteral("Image failed") : detail);
    if (!detail.isEmpty()) return showPlaceholder(detail);
    return showPlaceholder(isGeneratingImageStatus(status) ? QStringLiteral("Generating image")
                                                           : QStringLiteral("Loading image"));
  }

  // An id rules out the network route: with both an id and a web url, the lookup goes through the
  // client branch below.
  const bool network = imageId.isEmpty() && isNetworkImageUrl(url);
  network_ = network;
  async::Future<ThreadImageLookupResult> lookup;
  if (network) {
    lookup = fetchThreadNetworkImage(QUrl(url))
                 .then([](const ThreadImageRecord& record) { return ThreadImageLookupResult(record); })
                 .catchError([](const std::exception_ptr&) { return ThreadImageLookupResult(); });
  } else {
    RoomClient* room = params_.client;
    const QString type = params_.mimeType.value_or(QString());
    // The url is tried first and the id only when that finds nothing. An empty url starts the
    // chain with a ready empty result, so both cases share the step below.
    auto fromUrl = url.isEmpty() ? async::Future<ThreadImageLookupResult>::value(std::nullopt)
                                 : loadGeneratedThreadImageRecordFromUri(room, type, url);
    lookup = fromUrl.then([room, type, imageId](const ThreadImageLookupResult& found) {
      if (found || imageId.isEmpty() || !room) return async::Future<ThreadImageLookupResult>::value(found);
      return loadGeneratedThreadImageRecord(room, type, imageId);
    });
  }
  // An answer that is already there is shown at once, without a spinner in between. A lookup that
  // has already failed goes on to the error handler below.
  if (lookup.isDone() && lookup.hasValue()) return showResult(lookup.get(), network);
  showPlaceholder(QString());
  lookup.then(
      this,
      [this, generation, network](const ThreadImageLookupResult& record) {
        // Only the current lookup's answer is shown.
        if (generation == generation_) showResult(record, network);
      },
      [this, generation](const std::exception_ptr&) {
        if (generation == generation_) showResult(std::nullopt, false);
      });
}

void ChatThreadImageAttachment::showResult(const ThreadImageLookupResult& record, bool network) {
  // Set together with an empty record_, this is the state in which setParams() lets a new status
  // or detail change the content.
  lookupDone_ = true;
  if (record) {
    record_ = record;
    return showPicture(*record, network);
  }
  if (network) return showCard(QStringLiteral("Image unavailable"));
  const QString status = trimmedOr(params_.status);
  const QString text = missingImageText(status, trimmedOr(params_.detail));
  // While the image is still being generated, a missing record keeps the spinner; any other status
  // ends in the card.
  if (isGeneratingImageStatus(status)) return showPlaceholder(text);
  showCard(text);
}

void ChatThreadImageAttachment::showPlaceholder(const QString& label) {
  setContent(buildThreadImagePlaceholder(displaySize().toSize(), params_.clipCorners, label), Shown::placeholder,
             label);
}

void ChatThreadImageAttachment::showCard(const QString& text) {
  setContent(new studio::FileDefaultPreviewCard(studio::icons::kImage, text), Shown::card, text);
}

void ChatThreadImageAttachment::showPicture(const ThreadImageRecord& record, bool network) {
  // With both sides known the box has the image's proportions, so contain fits it whole. Without
  // them the box is square and cover fills it, cutting off what sticks out.
  const bool known = params_.width && params_.height && *params_.width > 0 && *params_.height > 0;
  auto* picture = new ThreadImagePicture(record, known ? studio::BoxFit::contain : studio::BoxFit::cover);
  if (params_.clipCorners) picture->setCornerRadius(kRadius);
  std::weak_ptr<char> alive = alive_;
  const std::uint64_t generation = generation_;
  // A picture that does not decode (truncated, hostile, over the bound)
  // becomes the card.
  picture->setOnUnavailable([this, alive, generation] {
    // The generation check ignores a report from a picture of an earlier load, which would
    // otherwise clear the record of the current one.
    if (alive.expired() || generation != generation_) return;
    record_.reset();
    showCard(QStringLiteral("Image unavailable"));
  });
  picture->setFixedSize(displaySize().toSize());
  QWidget* content = picture;
  // Network images and the mobile layout get no menu. menuLabels() repeats the params_.client
  // condition for "Save As...", so the two must change together.
  if (!network && !usesMobileContextLayout(this)) {
    studio::MenuItems items;
    if (params_.client) {
      items.push_back(studio::MenuItem::action("Save As...", studio::icons::kSave, [this, alive] {
        if (!alive.expired()) saveImage();
      }));
    }
    items.push_back(studio::MenuItem::action("Copy", studio::icons::kCopy, [this, alive] {
      if (!alive.expired()) copyImage();
    }));
    auto* region = new studio::CoordinatedShadContextMenuRegion(picture, std::move(items));
    // The fixed size also sets the minimum size, which setContent() uses when it sizes the new
    // child.
    region->setFixedSize(picture->size());
    content = region;
  }
  setContent(content, Shown::picture, QString());
  // Must follow setContent(), which clears both pointers.
  picture_ = picture;
  menu_ = content == picture ? nullptr : static_cast<studio::CoordinatedShadContextMenuRegion*>(content);
}

void ChatThreadImageAttachment::setContent(QWidget* content, Shown shown, const QString& text) {
  // content_ is null on the first call, where delete does nothing.
  delete content_.data();
  picture_ = nullptr;
  menu_ = nullptr;
  content_ = content;
  shown_ = shown;
  text_ = text;
  content->setParent(this);
  content->move(0, 0);
  content->resize(content->sizeHint().expandedTo(content->minimumSize()));
  // setParent() leaves a widget hidden, so the new child has to be shown explicitly.
  content->show();
  updateGeometry();
  resize(sizeHint());
}

QStringList ChatThreadImageAttachment::menuLabels() const {
  QStringList labels;
  if (!menu_) return labels;
  if (params_.client) labels << "Save As...";
  labels << "Copy";
  return labels;
}

// record_ is empty after a failed decode, and then neither copying nor saving does anything.
void ChatThreadImageAttachment::copyImage() const {
  if (record_) copyImageRecord(*record_);
}

void ChatThreadImageAttachment::saveImage() {
  if (record_) saveImageRecord(this, params_.client, *record_).ignore();
}

QSize ChatThreadImageAttachment::sizeHint() const {
  if (content_ && shown_ == Shown::card) return content_->sizeHint();
  const QSizeF size = displaySize();
  // Rounded up so that a fractional size still fits: 200.4 by 100.2 asks for 201 by 101.
  return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

void ChatThreadImageAttachment::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only the card follows the width given to this widget; pictures and placeholders have a fixed
  // size.
  if (content_ && shown_ == Shown::card) content_->resize(width(), content_->sizeHint().height());
}

void ChatThreadImageAttachment::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the widget does not open anything, so a press can be cancelled by dragging
  // away.
  if (event->button() == Qt::LeftButton && params_.onOpen && rect().contains(event->position().toPoint())) {
    try {
      params_.onOpen();
    } catch (...) {
      // Qt does not support exceptions passing through its event handlers, so an error from the
      // callback is reported here instead.
      async::reportUncaught(std::current_exception(), "thread image open");
    }
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace tandrel::chat
