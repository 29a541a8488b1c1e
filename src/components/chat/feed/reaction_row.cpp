// Reaction chips, the add-reaction popover, the picker dialog and the row.

#include "components/chat/feed/reaction_row.h"

#include "async/uncaught.h"
#include "components/chat/feed/chat_thread_messages.h"
#include "components/chat/kit/chat_layout.h"
#include "components/ui/dialog.h"
#include "components/ui/flow_layout.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/popover.h"
#include "components/ui/studio_theme.h"
#include "components/ui/tooltip.h"
#include "conversation/elements/thread_elements.h"
#include "tandrel/client/room_client.h"
#include "tandrel/room/participant.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tandrel::chat {

namespace {

// Lucide's smile-plus in the kit's icon font.
constexpr char32_t kSmilePlusIcon = 58113;
// Shared by the flow layout and by ReactionLine's size hint. If the two differed, the hint would
// be too narrow or too wide for one line of chips.
constexpr int kReactionSpacing = 6;

// Returns the attribute untrimmed, since the feed compares it with a message's author name exactly
// as stored. Without a room, a local participant or a string value there is no name.
std::optional<QString> rawLocalName(const RoomClient* room) {
  if (!room || !room->localParticipant()) return std::nullopt;
  const auto name = room->localParticipant()->getAttribute("name");
  if (!name || !name->is_string()) return std::nullopt;
  return QString::fromStdString(name->get<std::string>());
}

// An option: the emoji on a square borderless button.
class ReactionOptionButton final : public QAbstractButton {
public:
  ReactionOptionButton(QString option, bool highlighted, int size, int emojiSize, QWidget* parent)
      : QAbstractButton(parent), highlighted_(highlighted), font_(emojiTextStyle(emojiSize)) {
    setText(option);
    setAccessibleName(option);
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
    // Hover tracking makes Qt repaint the button when the pointer enters or leaves; paintEvent
    // reads underMouse() and would otherwise show a stale fill.
    setAttribute(Qt::WA_Hover);
    setProperty("highlighted", highlighted);
  }
  [[nodiscard]] bool isHighlighted() const { return highlighted_; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill(studio::colors::kForeground);
    // Highlight wins over hover, so the selected option keeps its stronger fill under the pointer.
    // At 0.0 the background is not drawn.
    fill.setAlphaF(highlighted_ ? 0.12 : underMouse() ? 0.06 : 0.0);
    if (fill.alphaF() > 0) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(fill);
      painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    painter.setFont(font_);
    painter.setPen(QColor(studio::colors::kForeground));
    painter.drawText(rect(), Qt::AlignCenter, text());
  }

private:
  bool highlighted_;
  QFont font_;
};

// Options in a wrapping grid that scrolls beyond `maxHeight`, `width` wide
// (none: as wide as it is given).
QWidget* scrollingOptions(QWidget* options, std::optional<int> width, int maxHeight) {
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(options);
  scroll->viewport()->setAutoFillBackground(false);
  options->setAutoFillBackground(false);
  // The height must be fixed before the widget has been laid out, so it is worked out from an
  // assumed width. In the picker that is 204: five 32 px buttons with 4 px gaps take 176, a sixth
  // would need 212, so twelve options make three lines, 3 * 32 + 2 * 4 = 104 high. Past maxHeight
  // the area scrolls instead. The options widget must already have its layout.
  const int innerWidth = width.value_or(300);
  const int height = std::min(maxHeight, options->layout()->heightForWidth(innerWidth));
  if (width) scroll->setFixedWidth(*width);
  scroll->setFixedHeight(height);
  return scroll;
}

// The wrapping line of a row: it asks for its one-line width, so that it
// keeps to the owner's side and wraps only when the room is narrower.
class ReactionLine final : public QWidget {
public:
  explicit ReactionLine(QWidget* parent) : QWidget(parent) {
    // Maximum makes the hinted width an upper limit: the line can shrink and wrap, but does not
    // stretch into the space that the row's spacer takes.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  }
  // Adds up the items as if they stood on one line, with a gap before each but the first. Widths
  // 40, 44 and 30 give 40 + 6 + 44 + 6 + 30 = 126, and the height is that of the tallest item.
  [[nodiscard]] QSize sizeHint() const override {
    int width = 0;
    int height = 0;
    const auto* flow = layout();
    for (int i = 0; flow && i < flow->count(); ++i) {
      const QSize item = flow->itemAt(i)->sizeHint();
      width += item.width() + (i > 0 ? kReactionSpacing : 0);
      height = std::max(height, item.height());
    }
    return {width, height};
  }
};

}  // namespace

void toggleReactionAfterPress(const VornElementPtr& message, std::optional<QString> localName, QString value,
                 ReactionTarget target, bool removeIfSame) {
  // Held weakly, so a queued press does not keep a removed message alive; if it is gone by the
  // time the call runs, the press is dropped.
  std::weak_ptr<VornElement> weak = message;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [weak, localName = std::move(localName), value = std::move(value), target = std::move(target), removeIfSame] {
        auto element = weak.lock();
        if (!element) return;
        async::runGuarded([&] { toggleReaction(*element, localName, value, target, removeIfSame); },
                          "reaction toggle");
      },
      Qt::QueuedConnection);
}


QFont emojiTextStyle(int pixelSize) {
  QFont font;
  font.setFamilies({QStringLiteral("Apple Color Emoji"), QStringLiteral("Apple Color Emoji"),
                    QStringLiteral("Segoe UI Emoji"), QStringLiteral("Noto Color Emoji")});
  font.setPixelSize(pixelSize);
  return font;
}

// The name to react under, as opposed to the raw one. A blank attribute counts as having no local
// user.
std::optional<QString> localParticipantName(const RoomClient* room) {
  auto name = rawLocalName(room);
  if (!name || name->trimmed().isEmpty()) return std::nullopt;
  return name->trimmed();
}

QWidget* buildReactionOptionButtons(const ReactionSelect& onSelect, const std::optional<QString>& selected,
                                    int buttonSize, int emojiSize, int spacing, QWidget* parent) {
  auto* grid = new QWidget(parent);
  auto* layout = new studio::FlowLayout(spacing, spacing, grid);
  layout->setContentsMargins(0, 0, 0, 0);
  // Both sides are compared by normalized key, not by raw text, so a stored emoji still finds its
  // option when the two spellings share a key. Without a selection the key is empty and no option
  // matches.
  const auto selectedKey = selected ? std::optional(normalizeEmojiPresentationKey(*selected)) : std::nullopt;
  for (const auto& option : reactionPickerOptions()) {
    auto* button = new ReactionOptionButton(option, selectedKey == normalizeEmojiPresentationKey(option), buttonSize,
                                            emojiSize, grid);
    // Each button holds its own copies of the handler and the option, so neither argument has to
    // outlive this call.
    QObject::connect(button, &QAbstractButton::clicked, grid, [onSelect, option] {
      if (onSelect) onSelect(option);
    });
    layout->addWidget(button);
  }
  return grid;
}

// ---- Chip

ReactionChip::ReactionChip(const ReactionGroup& group, bool narrow, QWidget* parent)
    : QAbstractButton(parent),
      value_(group.value),
      count_(int(group.displayNames.size())),
      mine_(group.mine),
      tooltip_(reactionUsersTooltipText(group.displayNames)),
      emoji_(emojiTextStyle(narrow ? 16 : 14)) {
  countFont_ = font();
  // QFontInfo gives the real pixel size, where QFont::pixelSize() is -1 for a font set in points.
  // A 13 px font becomes 12, and the result does not go below 8.
  if (narrow) countFont_.setPixelSize(std::max(8, QFontInfo(font()).pixelSize() - 1));
  // Must be settled before sizeHint is asked for, as the bold count of the user's own reaction can
  // be wider than the medium one.
  countFont_.setWeight(mine_ ? QFont::Bold : QFont::Medium);
  setText(value_ + QString::number(count_));
  setAccessibleName(text());
  setCursor(Qt::PointingHandCursor);
  studio::Tooltip::attach(this, tooltip_);
}

// The same offsets as in paintEvent: 10 at each end and 4 between emoji and count. An 18 px emoji
// with an 8 px count gives 10 + 18 + 4 + 8 + 10 = 50. Change one method and the other has to
// follow, or the count is cut off or sits off centre.
QSize ReactionChip::sizeHint() const {
  const int emojiWidth = QFontMetrics(emoji_).horizontalAdvance(value_);
  const int countWidth = QFontMetrics(countFont_).horizontalAdvance(QString::number(count_));
  const int height = std::max(QFontMetrics(emoji_).height(), QFontMetrics(countFont_).height()) + 8;
  return {10 + emojiWidth + 4 + countWidth + 10, height};
}

void ReactionChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill(mine_ ? studio::colors::kSelection : studio::colors::kMuted);
  fill.setAlphaF(mine_ ? 1.0 : 0.14);
  QColor border(mine_ ? studio::colors::kRing : studio::colors::kBorder);
  painter.setPen(QPen(border, 1));
  painter.setBrush(fill);
  // Half a pixel in on each side puts the 1 px border on whole pixels and inside the widget. A 30
  // px chip gets a 29 px box and a radius of 14.5, which makes the ends full half circles.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  const int emojiWidth = QFontMetrics(emoji_).horizontalAdvance(value_);
  painter.setFont(emoji_);
  painter.setPen(QColor(studio::colors::kForeground));
  painter.drawText(QRect(10, 0, emojiWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, value_);
  painter.setFont(countFont_);
  // Chips are disabled when there is no local user to react; the muted count shows that, while the
  // emoji keeps its normal pen.
  QColor countColor(isEnabled() ? studio::colors::kForeground : studio::colors::kMuted);
  painter.setPen(countColor);
  // Starts where the emoji ends plus the gap, x = 32 for an 18 px emoji. The rectangle runs past
  // the right edge, which has no effect on left-aligned text.
  painter.drawText(QRect(10 + emojiWidth + 4, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::number(count_));
}

// ---- Picker button

ReactionPickerButton::ReactionPickerButton(Params params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)) {
  // A controller passed in stays the caller's and is kept as a raw pointer, so it has to outlive
  // this button. Otherwise the button owns one, and controller_ is the pointer used from here on
  // in both cases.
  if (!params_.controller) own_ = std::make_unique<studio::PopoverController>();
  controller_ = params_.controller ? params_.controller : own_.get();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The toggle is handed to a trigger builder that may keep it longer than this button lives. It
  // therefore tests a shared flag before touching this: an expired pointer or a true flag means
  // the button is gone.
  std::weak_ptr<bool> disposed = disposed_;
  auto toggle = [this, disposed] {
    if (auto gone = disposed.lock(); gone && !*gone) controller_->toggle();
  };
  if (params_.trigger) {
    trigger_ = params_.trigger(toggle, this);
  } else {
    // The parent is asked when there is one, because this widget has only just been made and has
    // no useful size of its own yet.
    const bool narrow = usesMobileContextLayout(parent ? parent : this);
    auto* button = studio::glyphButton(kSmilePlusIcon, narrow ? 19 : 14, "icon-sm", QStringLiteral("Add reaction"),
                                       QColor(studio::colors::kMuted));
    button->setFixedSize(narrow ? 40 : 30, narrow ? 40 : 30);
    studio::Tooltip::attach(button, QStringLiteral("Add reaction"));
    QObject::connect(button, &QPushButton::clicked, this, toggle);
    trigger_ = button;
  }
  if (trigger_) layout->addWidget(trigger_);
  // Capturing this is sound here because the options live inside the popover, which the destructor
  // deletes before the button's members go.
  auto* options = buildReactionOptionButtons([this](const QString& value) { select(value); }, params_.selected, 32,
                                             18, 4);
  // A trigger builder may return null; the popover is then anchored to the button itself.
  popover_ = new studio::Popover(*controller_, trigger_ ? trigger_ : this);
  // The 16 is the inner margin of 8 on both sides, set below: 220 - 16 = 204. Changing the margin
  // means changing this too.
  popover_->setContent(scrollingOptions(options, kPopoverWidth - 16, kPopoverMaxHeight));
  popover_->setInnerMargin(8);
  popover_->setConstraints({.minWidth = kPopoverWidth, .maxWidth = kPopoverWidth});
}

// The order matters: the flag turns the stored toggles off first, then the popover is deleted by
// hand. Left to QWidget, child widgets would be deleted after the members, when own_ and its
// controller no longer exist.
ReactionPickerButton::~ReactionPickerButton() {
  *disposed_ = true;
  // The popover listens to the controller; it goes first.
  delete popover_;
  popover_ = nullptr;
}

void ReactionPickerButton::select(const QString& value) {
  // The handler is copied to a local because closing, or the handler itself, may lead to this
  // button being destroyed. After close() no member is read again.
  auto onSelect = params_.onSelect;
  controller_->close();
  if (onSelect) onSelect(value);
}

// ---- Dialog

async::Future<void> showReactionPickerDialog(QWidget* context, ReactionSelect onSelect,
                                            std::optional<QString> selected) {
  auto* dialog = new studio::Dialog(context);
  dialog->setTitle(QStringLiteral("React"));
  dialog->setExtent(320);
  QPointer<studio::Dialog> guard(dialog);
  auto* options = buildReactionOptionButtons(
      [guard, onSelect = std::move(onSelect)](const QString& value) {
        // The choice is reported before the dialog is dismissed. The guard covers a handler that
        // has already brought the dialog down, and also a late press on Close.
        if (onSelect) onSelect(value);
        if (guard) guard->dismiss();
      },
      selected, 34, 18, 6);
  // With no width given the area follows the dialog, and its height is estimated at 300: seven 34
  // px buttons with 6 px gaps take 274, an eighth would need 314.
  dialog->setBody(scrollingOptions(options, std::nullopt, 360));
  dialog->addAction(QStringLiteral("Close"), "secondary", [guard] {
    if (guard) guard->dismiss();
  });
  return dialog->open().then([](const QVariant&) {});
}

// ---- Row

QWidget* buildReactionRow(ReactionRowParams params, QWidget* parent) {
  if (!params.message) return nullptr;
  const auto model = reactionRowModel(*params.message, params.localName, params.target, params.showAddWhenEmpty);
  // Nothing has been created up to this point, so a null result leaves no empty row behind.
  // Leading actions alone are enough to make a row.
  if (model.groups.empty() && !model.showAdd && params.leadingActions.empty()) return nullptr;
  auto* row = new QWidget(parent);
  auto* outer = new QHBoxLayout(row);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* line = new ReactionLine(row);
  auto* flow = new studio::FlowLayout(kReactionSpacing, kReactionSpacing, line);
  flow->setContentsMargins(0, 0, 0, 0);
  // The spacer goes on the side away from the owner: before the line for the user's own message,
  // which pushes it right, and after it for others.
  if (params.mine) outer->addStretch(1);
  outer->addWidget(line);
  if (!params.mine) outer->addStretch(1);

  for (auto* action : params.leadingActions) {
    // From here the line owns the action widgets and deletes them with the row.
    action->setParent(line);
    flow->addWidget(action);
  }
  const bool narrow = usesMobileContextLayout(parent ? parent : row);
  const auto message = params.message;
  const auto localName = params.localName;
  const auto target = params.target;
  // Captures copies, not params, since it runs from clicks after this function has returned.
  auto toggleWithRemove = [message, localName, target](const QString& value) {
    toggleReactionAfterPress(message, localName, value, target, true);
  };
  for (const auto& group : model.groups) {
    // What a chip does depends on the user: without a local name it is display only, with a
    // reaction of their own it opens the picker, and otherwise a press adds to that group
    // directly.
    if (!model.hasLocalUser) {
      auto* chip = new ReactionChip(group, narrow, line);
      chip->setEnabled(false);
      flow->addWidget(chip);
    } else if (model.selected) {
      // The local user has reacted here: a chip opens the picker, where the
      // current emoji removes the reaction and another replaces it.
      ReactionPickerButton::Params picker;
      picker.onSelect = toggleWithRemove;
      picker.selected = model.selected;
      // The chip becomes the picker button's trigger, so the popover is anchored to the chip that
      // was pressed. The builder copies the group, which belongs to the local model.
      picker.trigger = [group, narrow](std::function<void()> toggle, QWidget* parent) -> QWidget* {
        auto* chip = new ReactionChip(group, narrow, parent);
        QObject::connect(chip, &QAbstractButton::clicked, chip, std::move(toggle));
        return chip;
      };
      flow->addWidget(new ReactionPickerButton(std::move(picker), line));
    } else {
      auto* chip = new ReactionChip(group, narrow, line);
      const QString value = group.value;
      // Passes false because this chip is meant to add: a second press queued before the row is
      // made anew asks for the same reaction again, not for its removal.
      QObject::connect(chip, &QAbstractButton::clicked, chip,
                       [message, localName, target, value] { toggleReactionAfterPress(message, localName, value, target, false); });
      flow->addWidget(chip);
    }
  }
  if (model.showAdd) {
    ReactionPickerButton::Params picker;
    // No selection is set, so the popover opens with nothing highlighted, and the button makes its
    // own controller.
    picker.onSelect = toggleWithRemove;
    flow->addWidget(new ReactionPickerButton(std::move(picker), line));
  }
  return row;
}

// ---- The feed's builders

void installReactionBuilders(ChatThreadRowBuilders& builders) {
  builders.reactions = [](const ChatThreadFeedEntry& entry, QWidget* parent) -> QWidget* {
    if (!entry.element) return nullptr;
    const auto raw = rawLocalName(entry.room);
    const auto message = readThreadMessage(*entry.element);
    ReactionRowParams params;
    params.message = entry.element;
    // Ownership compares the raw name, because trimming one side would miss an author name stored
    // with the same blanks. Agent messages do not count as the user's own, even under an equal
    // name.
    params.mine = !message.isAgent() && raw && message.authorName == raw;
    params.localName = localParticipantName(entry.room);
    // A message without reactions gets no row just for an add button; the reactionPicker builder
    // below supplies that control.
    params.showAddWhenEmpty = false;
    return buildReactionRow(std::move(params), parent);
  };
  builders.reactionPicker = [](const ChatThreadFeedEntry& entry, studio::PopoverController& controller,
                               QWidget* parent) -> QWidget* {
    const auto localName = localParticipantName(entry.room);
    // Without a usable name there is nobody to react as, so the control is left out instead of
    // being shown disabled.
    if (!entry.element || !localName) return nullptr;
    ReactionPickerButton::Params picker;
    // The feed's own controller is used, so the feed can open or close the popover itself; it must
    // outlive the returned button.
    picker.controller = &controller;
    const auto message = entry.element;
    picker.onSelect = [message, localName](const QString& value) {
      toggleReactionAfterPress(message, localName, value, ReactionTarget::message(), true);
    };
    return new ReactionPickerButton(std::move(picker), parent);
  };
}

}  // namespace tandrel::chat
