#include "components/chat/feed/chat_bubble.h"

#include "components/chat/feed/thread_storage_save_surface.h"
#include "components/file_preview/markdown_viewer.h"
#include "components/ui/coordinated_context_menu.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "conversation/threads/message_clipboard_html.h"

#include <QClipboard>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <algorithm>

namespace tandrel::chat {

namespace {

constexpr int kButtonSize = 28;
constexpr int kBarSpacing = 2;
constexpr int kBarGap = 6;
constexpr int kTextTopPadding = 8;
constexpr int kTextBottomPadding = 8;

// The one options menu open in the application.
studio::PopoverController* gOpenOptions = nullptr;

// Fenced code and tables lay out to the full width; plain text as wide as
// its longest line.
bool takesFullWidth(const QString& text) {
  return text.contains(QStringLiteral("```")) || text.contains(QStringLiteral("~~~")) || text.contains('|') ||
         text.contains('\t');
}

}  // namespace

ChatBubble::ChatBubble(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  setAttribute(Qt::WA_Hover);
  markdown_ = new studio::MarkdownViewer(params_.text,
                                         QMargins(16, kTextTopPadding, 16, kTextBottomPadding), false, true,
                                         params_.textColor, this);
  markdown_->installEventFilter(this);
  listening_.push_back(options_.addListener([this] { popoverChanged(); }));
  listening_.push_back(reaction_.addListener([this] { popoverChanged(); }));
  applyParams(false);
}

ChatBubble::~ChatBubble() {
  hideTimer_.cancel();
  longPressTimer_.cancel();
  if (gOpenOptions == &options_) gOpenOptions = nullptr;
  listening_.clear();
  // The menu and the reaction control use the controllers; they go first.
  delete menu_;
  menu_ = nullptr;
  delete reactionControl_.data();
}

studio::PopoverController* ChatBubble::openOptionsMenu() { return gOpenOptions; }

studio::PopoverController& ChatBubble::optionsController() {
  ensureBar();
  return options_;
}

studio::PopoverController& ChatBubble::reactionController() {
  ensureBar();
  return reaction_;
}

QPushButton* ChatBubble::optionsButton() {
  ensureBar();
  return optionsButton_;
}

QWidget* ChatBubble::actionBar() {
  ensureBar();
  return bar_;
}

QWidget* ChatBubble::reactionSlot() {
  ensureBar();
  return reactionSlot_;
}

void ChatBubble::ensureBar() {
  if (bar_) return;
  bar_ = new QWidget(this);
  auto* barLayout = new QHBoxLayout(bar_);
  barLayout->setContentsMargins(0, 0, 0, 0);
  barLayout->setSpacing(kBarSpacing);
  reactionSlot_ = new QWidget(bar_);
  reactionSlot_->setFixedSize(kButtonSize, kButtonSize);
  auto* slotLayout = new QHBoxLayout(reactionSlot_);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  rebuildMenu();
  rebuildReactionSlot();
  // Its place was kept while it was not made: the bubble does not move.
  layOut();
  syncBar();
}

void ChatBubble::setParams(Params params) {
  const bool textChanged = params.text != params_.text;
  // What the bubble draws besides the text; when only the text changed (a
  // streamed answer), the viewer takes it on its incremental path and the
  // menu, the reaction control and the bar are left as they are.
  const bool othersChanged = params.room != params_.room || params.mine != params_.mine ||
                             bool(params.onDelete) != bool(params_.onDelete) ||
                             bool(params.reactionPickerBuilder) != bool(params_.reactionPickerBuilder) ||
                             params.showReactionAction != params_.showReactionAction || params.agent != params_.agent ||
                             params.bubbleColor != params_.bubbleColor || params.textColor != params_.textColor ||
                             params.showActions != params_.showActions || bool(params.onTap) != bool(params_.onTap);
  params_ = std::move(params);
  if (textChanged) naturalTextWidth_.reset();
  if (!othersChanged) {
    if (!textChanged) return;
    markdown_->setData(params_.text);
    // An agent's bubble takes the full width: the viewer asks for another
    // height itself when it needs one. The others follow their text's width.
    if (!params_.agent) {
      layOut();
      updateGeometry();
    }
    return;
  }
  applyParams(textChanged);
}

void ChatBubble::applyParams(bool textChanged) {
  // Only a changed text is parsed and laid out again: a streamed answer
  // re-lays out just its last blocks.
  if (textChanged) markdown_->setData(params_.text);
  markdown_->setTextColor(params_.textColor);
  if (bar_) {
    rebuildMenu();
    rebuildReactionSlot();
  }
  if (!params_.showActions) {
    hovering_ = false;
    sticky_ = false;
    hideTimer_.cancel();
  }
  setCursor(params_.onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
  syncBar();
  updateGeometry();
  layOut();
  update();
}

QStringList ChatBubble::optionLabels() const {
  QStringList labels = {QStringLiteral("Copy")};
  if (params_.room) labels << QStringLiteral("Save as...");
  if (params_.onDelete) labels << QStringLiteral("Delete");
  return labels;
}

void ChatBubble::rebuildMenu() {
  // The items read the inputs when they run: only which items there are
  // makes the menu change.
  const std::pair<bool, bool> shape{params_.room != nullptr, bool(params_.onDelete)};
  if (menu_ && shape == menuShape_) return;
  menuShape_ = shape;
  studio::MenuItems items;
  std::weak_ptr<char> alive = alive_;
  auto guarded = [this, alive](void (ChatBubble::*action)()) {
    return [this, alive, action] {
      if (alive.lock()) (this->*action)();
    };
  };
  items.push_back(studio::MenuItem::action(QStringLiteral("Copy"), studio::icons::kCopy,
                                           [this, alive] {
                                             if (alive.lock()) copyToClipboard();
                                           }));
  if (params_.room) {
    items.push_back(studio::MenuItem::action(QStringLiteral("Save as..."), studio::icons::kDownload,
                                             guarded(&ChatBubble::saveAs)));
  }
  if (params_.onDelete) {
    auto remove = studio::MenuItem::action(QStringLiteral("Delete"), studio::icons::kTrash,
                                           guarded(&ChatBubble::confirmDelete));
    remove.destructive = true;
    items.push_back(std::move(remove));
  }
  studio::CoordinatedMenuParams params;
  params.constraints.minWidth = kMenuWidth;
  params.estimatedMenuWidth = kMenuWidth;
  params.estimatedMenuHeight = double(kMenuItemHeight * int(items.size()) + 8);
  if (menu_) {
    menu_->setItems(std::move(items));
    menu_->setParams(params);
    return;
  }
  optionsButton_ = studio::glyphButton(studio::icons::kMoreVertical, 16, "icon-sm", QStringLiteral("Message options"),
                                       QColor(studio::colors::kMuted));
  optionsButton_->setFixedSize(kButtonSize, kButtonSize);
  optionsButton_->setFlat(true);
  QObject::connect(optionsButton_, &QPushButton::clicked, this, [this] { options_.toggle(); });
  menu_ = new studio::CoordinatedShadContextMenu(optionsButton_, std::move(items), options_, params, bar_);
  static_cast<QHBoxLayout*>(bar_->layout())->insertWidget(0, menu_);
}

void ChatBubble::rebuildReactionSlot() {
  // Made anew for every streamed piece of text, the picker would cost more
  // than the text's layout; and an open picker would close under the user.
  const bool wanted = bool(params_.reactionPickerBuilder);
  if (wanted != bool(reactionControl_)) {
    delete reactionControl_.data();
    reactionControl_ = nullptr;
    if (wanted) {
      reactionControl_ = params_.reactionPickerBuilder(reaction_, reactionSlot_);
      if (reactionControl_) reactionSlot_->layout()->addWidget(reactionControl_);
    }
  }
  // The slot's place: after the button for other people's and agents'
  // messages, before it for the local user's.
  auto* layout = static_cast<QHBoxLayout*>(bar_->layout());
  const int place = params_.mine ? 0 : 1;
  if (layout->indexOf(reactionSlot_) == place) return;
  layout->removeWidget(reactionSlot_);
  layout->insertWidget(place, reactionSlot_);
}

bool ChatBubble::actionsVisible() const {
  return params_.showActions && (hovering_ || options_.isOpen() || reaction_.isOpen() || sticky_);
}

void ChatBubble::syncBar() {
  if (!bar_) return;
  const bool visible = actionsVisible();
  bar_->setVisible(params_.showActions);
  // Hidden controls keep their place (the bubble does not move) but take
  // no presses.
  if (menu_) menu_->setVisible(visible);
  reactionSlot_->setVisible(visible && params_.showReactionAction);
}

void ChatBubble::popoverChanged() {
  const bool optionsOpen = options_.isOpen();
  if (optionsOpen != optionsWasOpen_) {
    optionsWasOpen_ = optionsOpen;
    if (optionsOpen) {
      if (gOpenOptions && gOpenOptions != &options_) gOpenOptions->close();
      gOpenOptions = &options_;
    } else if (gOpenOptions == &options_) {
      gOpenOptions = nullptr;
    }
  }
  if (options_.isOpen() || reaction_.isOpen()) {
    hideTimer_.cancel();
    sticky_ = true;
  } else if (hovering_) {
    hideTimer_.cancel();
  } else {
    startHideTimer();
  }
  syncBar();
}

void ChatBubble::startHideTimer() {
  std::weak_ptr<char> alive = alive_;
  hideTimer_.cancel();
  hideTimer_ = async::Timer::singleShot(kHideDelay, [this, alive] {
    if (alive.lock()) hideTimerFired();
  });
}

void ChatBubble::hideTimerFired() {
  if (hovering_ || options_.isOpen() || reaction_.isOpen()) return;
  sticky_ = false;
  syncBar();
}

void ChatBubble::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (!params_.showActions) return;
  ensureBar();
  hideTimer_.cancel();
  hovering_ = true;
  sticky_ = true;
  syncBar();
}

void ChatBubble::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (!params_.showActions) return;
  hideTimer_.cancel();
  hovering_ = false;
  if (!options_.isOpen() && !reaction_.isOpen()) startHideTimer();
  syncBar();
}

bool ChatBubble::eventFilter(QObject* watched, QEvent* event) {
  // The text view takes the presses over the text: the bubble's tap and
  // long press apply there as well, at the bubble's own positions. The
  // release is taken here, so that it does not reach the bubble a second
  // time through the text view's parent chain (a tap that toggles would
  // undo itself); the press goes on to the text view, which clears its
  // selection.
  const bool press = event->type() == QEvent::MouseButtonPress;
  if (watched == markdown_ && (press || event->type() == QEvent::MouseButtonRelease)) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      QMouseEvent mapped(mouse->type(), markdown_->mapTo(this, mouse->position()), mouse->scenePosition(),
                         mouse->globalPosition(), mouse->button(), mouse->buttons(), mouse->modifiers(),
                         mouse->pointingDevice());
      if (press) {
        mousePressEvent(&mapped);
        return false;
      }
      mouseReleaseEvent(&mapped);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ChatBubble::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  longPressed_ = false;
  longPressTimer_.cancel();
  if (params_.showActions) {
    std::weak_ptr<char> alive = alive_;
    longPressTimer_ = async::Timer::singleShot(kLongPress, [this, alive] {
      if (!alive.lock()) return;
      longPressed_ = true;
      ensureBar();
      options_.open();
    });
  }
  event->accept();
}

void ChatBubble::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  longPressTimer_.cancel();
  if (!longPressed_ && params_.onTap && bodyRect_.contains(event->position().toPoint())) params_.onTap();
  longPressed_ = false;
  event->accept();
}

QColor ChatBubble::bubbleColor() const {
  if (params_.bubbleColor) return *params_.bubbleColor;
  return QColor(params_.agent ? studio::colors::kBackground : studio::colors::kAccent);
}

int ChatBubble::barWidth() const { return params_.showActions ? 2 * kButtonSize + kBarSpacing : 0; }

int ChatBubble::naturalTextWidth() const {
  // Every height asked for needs it: worked out once per text.
  if (!naturalTextWidth_) naturalTextWidth_ = measureNaturalTextWidth();
  return *naturalTextWidth_;
}

int ChatBubble::measureNaturalTextWidth() const {
  if (takesFullWidth(params_.text)) return QWIDGETSIZE_MAX;
  const QFontMetrics metrics(markdown_->font());
  int widest = 0;
  for (const auto& line : params_.text.split('\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
  // A few pixels more than the raw line: markup such as "**" is removed,
  // but bold runs are wider, and a wrap one pixel short adds a line.
  return widest + 2 * 16 + 8;
}

ChatBubble::Geometry ChatBubble::geometryFor(int width) const {
  Geometry geometry;
  const int bar = barWidth();
  if (params_.agent) {
    const int bodyHeight = markdown_->heightForWidth(width);
    geometry.body = QRect(0, 0, width, bodyHeight);
    geometry.bar = QRect(width - bar, std::max(0, bodyHeight - kButtonSize + kButtonSize / 2), bar, kButtonSize);
    geometry.height = std::max(bodyHeight, geometry.bar.bottom() + 1);
    return geometry;
  }
  const int gap = bar > 0 ? kBarGap : 0;
  const int available = std::max(40, width - bar - gap);
  const int bodyWidth = std::min(available, naturalTextWidth());
  const int bodyHeight = markdown_->heightForWidth(bodyWidth);
  geometry.height = std::max(bodyHeight, bar > 0 ? kButtonSize : 0);
  const int bodyTop = geometry.height - bodyHeight;
  const int barTop = geometry.height - kButtonSize;
  if (params_.mine) {
    geometry.body = QRect(width - bodyWidth, bodyTop, bodyWidth, bodyHeight);
    geometry.bar = QRect(geometry.body.left() - gap - bar, barTop, bar, kButtonSize);
  } else {
    geometry.body = QRect(0, bodyTop, bodyWidth, bodyHeight);
    geometry.bar = QRect(bodyWidth + gap, barTop, bar, kButtonSize);
  }
  return geometry;
}

int ChatBubble::heightForWidth(int width) const { return geometryFor(width).height; }
QSize ChatBubble::sizeHint() const {
  const int w = width() > 0 ? width() : 600;
  return {w, heightForWidth(w)};
}
QSize ChatBubble::minimumSizeHint() const { return {0, 0}; }

void ChatBubble::layOut() {
  const auto geometry = geometryFor(width());
  bodyRect_ = geometry.body;
  markdown_->setGeometry(geometry.body);
  if (!bar_) return;
  bar_->setGeometry(geometry.bar);
  bar_->raise();
}

bool ChatBubble::event(QEvent* event) {
  // The text view asks for another height: lay out again and pass it on.
  if (event->type() == QEvent::LayoutRequest) {
    layOut();
    updateGeometry();
  }
  // The text's natural width is in the text view's font.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
      event->type() == QEvent::Polish) {
    naturalTextWidth_.reset();
  }
  return QWidget::event(event);
}

void ChatBubble::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOut();
}

void ChatBubble::paintEvent(QPaintEvent* event) {
  const QRect painted = event->rect() & bodyRect_;
  if (painted.isEmpty()) return;
  QPainter painter(this);
  const QColor colour = bubbleColor();
  // Only the rows with the corners need the rounded path; the rows between
  // them are a plain rectangle at whole pixels, which antialiasing fills
  // whole as well. A long answer's box is far taller than the screen, and
  // filling the path costs every row it covers.
  const QRect middle = bodyRect_.adjusted(0, kRadius, 0, -kRadius);
  if (middle.isEmpty()) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(bodyRect_), kRadius, kRadius);
    painter.fillPath(path, colour);
    return;
  }
  painter.fillRect(painted & middle, colour);
  const QRect ends[] = {QRect(bodyRect_.left(), bodyRect_.top(), bodyRect_.width(), kRadius),
                        QRect(bodyRect_.left(), middle.bottom() + 1, bodyRect_.width(), kRadius)};
  for (const QRect& end : ends) {
    const QRect shown = painted & end;
    if (shown.isEmpty()) continue;
    // The corner's rows of a box as tall as the corners need: the same
    // pixels as the whole box's path there.
    const QRect box = end.top() == bodyRect_.top() ? QRect(end.topLeft(), QSize(end.width(), 3 * kRadius))
                                                   : QRect(QPoint(end.left(), end.bottom() + 1 - 3 * kRadius),
                                                           QSize(end.width(), 3 * kRadius));
    painter.save();
    painter.setClipRect(shown);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(box), kRadius, kRadius);
    painter.fillPath(path, colour);
    painter.restore();
  }
}

void ChatBubble::copyToClipboard() const {
  auto* data = new QMimeData;
  data->setText(params_.text);
  data->setHtml(markdownClipboardHtml(params_.text));
  // A failed write is not reported: the clipboard takes the item or not.
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setMimeData(data);
}

void ChatBubble::confirmDelete() {
  auto onDelete = params_.onDelete;
  if (!onDelete) return;
  confirmMessageDeletion(this, std::move(onDelete));
}

void ChatBubble::saveAs() {
  if (!params_.room) return;
  ThreadStorageSaveSurfaceParams surface;
  surface.room = params_.room;
  surface.title = QStringLiteral("Save comment file as ...");
  surface.fieldLabel = QStringLiteral("Enter File Name");
  surface.suggestedFileName = QStringLiteral("chat-comment.md");
  const QByteArray bytes = params_.text.toUtf8();
  surface.loader = [bytes] {
    return async::Future<StorageSaveContent>::value(
        StorageSaveContent::ofBytes(bytes, QStringLiteral("chat-comment.md"), QStringLiteral("text/markdown")));
  };
  (void)showThreadStorageSaveSurface(this, std::move(surface));
}

async::Future<bool> confirmMessageDeletion(QWidget* context, std::function<void()> onDelete) {
  auto* dialog = new studio::Dialog(context);
  dialog->setTitle(QStringLiteral("Delete Message"));
  dialog->setDescription(
      QStringLiteral("Are you sure you want to delete this message? This action cannot be undone."));
  dialog->addAction(QStringLiteral("Cancel"), "secondary", [dialog] { dialog->finish(false); });
  dialog->addAction(QStringLiteral("Delete"), "primary", [dialog, onDelete = std::move(onDelete)] {
    onDelete();
    dialog->finish(true);
  });
  return dialog->open().then([](const QVariant& result) { return result.toBool(); });
}

async::Future<bool> confirmDeleteMessage(QWidget* context, VornElementPtr element) {
  return confirmMessageDeletion(context, [element = std::move(element)] {
    if (element) element->deleteElement();
  });
}

}  // namespace tandrel::chat
