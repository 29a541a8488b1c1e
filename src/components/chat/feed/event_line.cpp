/*
 * Builds the row of one event from the content that eventLineContent derives from its element, and
 * sends the user's answer to an open approval. The constructor does all the building, top to
 * bottom, and the row is not rebuilt later; only the buttons change. Their state lives in
 * EventLineDecisions, which rows can share: runDecision marks the id there, the listeners of the
 * rows call syncButtons, and the mark is taken off when sending ends, whether it worked or not.
 */
#include "components/chat/feed/event_line.h"

#include "async/uncaught.h"
#include "components/chat/feed/chat_thread_author_header.h"
#include "components/chat/feed/span_text_view.h"
#include "components/chat/feed/thread_preview_block.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/toast.h"
#include "components/ui/tooltip.h"
#include "conversation/status/approval_decision.h"
#include "core/errors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::chat {

namespace {

constexpr int kHeadlinePixels = 12;
constexpr double kHeadlineLineHeight = 1.3;
// Out of 255, so the detail lines are drawn at about 86% of the headline colour's opacity.
constexpr int kDetailAlpha = 220;

QFont headlineFont(bool underline) {
  QFont font;
  font.setPixelSize(kHeadlinePixels);
  font.setWeight(QFont::DemiBold);
  font.setUnderline(underline);
  return font;
}

// A headline that opens its path: underlined, with a link mark after it.
class HeadlineLink final : public QWidget {
public:
  HeadlineLink(const QString& text, const QColor& color, std::function<void()> open, QWidget* parent)
      : QWidget(parent), open_(std::move(open)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    label_ = new QLabel(text, this);
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(headlineFont(true));
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, color);
    label_->setPalette(palette);
    layout->addWidget(label_);
    auto* mark = new studio::GlyphView(studio::icons::kExternalLink, kHeadlinePixels, this);
    mark->setColor(color);
    layout->addWidget(mark);
    layout->addStretch(1);
    setCursor(Qt::PointingHandCursor);
  }

protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Only a left button released inside the link opens it, so dragging off before letting go
    // cancels the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->pos())) return;
    async::runGuarded([this] { open_(); }, "event line open");
  }

private:
  QLabel* label_;
  std::function<void()> open_;
};

QColor toneColor(EventLineContent::Tone tone) {
  switch (tone) {
    case EventLineContent::Tone::muted: return studio::color(studio::colors::kMuted);
    // The theme's primary colour is its near-white fill.
    case EventLineContent::Tone::primary: return studio::color(studio::colors::kForeground);
    // Leaves the switch for the return below, which gives the same foreground colour as primary;
    // only muted looks different.
    case EventLineContent::Tone::normal: break;
  }
  return studio::color(studio::colors::kForeground);
}

}  // namespace

// Listeners hear only of real changes: insert reports false for an id already in the set, and
// erase returns 0 for one that is not, so marking the same id twice notifies once.
void EventLineDecisions::setSending(const QString& id, bool sending) {
  const bool changed = sending ? sending_.insert(id).second : sending_.erase(id) > 0;
  if (changed) notifyListeners();
}

// Pointers to destroyed rows have become null; they are dropped here so the list does not grow as
// rows are made anew.
void EventLineDecisions::addRow(QWidget* row) {
  std::erase_if(rows_, [](const QPointer<QWidget>& r) { return r.isNull(); });
  rows_.emplace_back(row);
}

// Gives the earliest added row that still exists, or null when all are gone.
QWidget* EventLineDecisions::anyRow() {
  for (const auto& row : rows_) {
    if (row) return row;
  }
  return nullptr;
}

EventLine::EventLine(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  // From here on decisions is never null, which isSending, runDecision and the listener setup
  // below rely on.
  if (!params_.decisions) params_.decisions = std::make_shared<EventLineDecisions>();
  auto* layout = new QVBoxLayout(this);
  const int inset = resolvedChatBubbleHorizontalPadding();
  layout->setContentsMargins(inset, 0, inset, 0);
  layout->setSpacing(8);
  if (!params_.element) return;
  content_ = eventLineContent(*params_.element,
                              {params_.showToolCalls, params_.threadPath, bool(params_.openFile), params_.pendingItemId});
  // An entry with nothing to show still has a widget, squeezed to zero height and without margins
  // so that it takes no room. headline_ and the buttons stay null.
  if (!content_) {
    layout->setContentsMargins(0, 0, 0, 0);
    setFixedHeight(0);
    return;
  }
  const auto& content = *content_;
  // Set before buildHeadline, which reads it, and used again for the detail lines.
  headlineColor_ = toneColor(content.tone);
  buildHeadline(this);

  // The command's block carries its logs too; the logs block further down is added only when the
  // content asks for one. The order of these steps is the order on screen, as each appends to the
  // same layout.
  if (content.command) {
    addBlock(ThreadPreviewBlock::build({*content.command, QStringLiteral("sh"), QStringLiteral("command"),
                                        QStringLiteral("command.sh"), content.logs, content.processing},
                                       this));
  }
  for (const auto& block : content.diffBlocks) {
    addBlock(ThreadPreviewBlock::build({block.diff, QStringLiteral("diff"),
                                        block.path.isEmpty() ? QStringLiteral("diff") : block.path,
                                        QStringLiteral("diff"), std::nullopt, content.processing},
                                       this));
  }
  if (content.hasLogsBlock()) {
    addBlock(ThreadPreviewBlock::build(
        {QString(), QStringLiteral("plaintext"), QStringLiteral("logs"), QStringLiteral("logs.txt"), content.logs, false},
        this));
  }
  if (!content.detailText.isEmpty()) {
    details_ = new SpanTextView(this);
    QColor color = headlineColor_;
    color.setAlpha(kDetailAlpha);
    QFont font;
    font.setPixelSize(kHeadlinePixels);
    details_->setContent(content.detailText, font, color, {}, kHeadlineLineHeight, true);
    details_->setSelectable(true);
    layout->addWidget(details_);
  }
  // Only content with a decision id gets buttons. The row also registers itself, so that it can
  // carry the failure toast of another row that has since been destroyed.
  if (content.decisionId) {
    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    approve_ = new QPushButton(QStringLiteral("Approve"), buttons);
    studio::setButtonVariant(approve_, "primary");
    studio::setButtonSize(approve_, "sm");
    reject_ = new QPushButton(QStringLiteral("Reject"), buttons);
    studio::setButtonVariant(reject_, "outline");
    studio::setButtonSize(reject_, "sm");
    row->addWidget(approve_);
    row->addWidget(reject_);
    row->addStretch(1);
    layout->addWidget(buttons);
    QObject::connect(approve_, &QPushButton::clicked, this, [this] { sendDecision(true); });
    QObject::connect(reject_, &QPushButton::clicked, this, [this] { sendDecision(false); });
    params_.decisions->addRow(this);
    QPointer<EventLine> self(this);
    // The listener holds a guarded pointer, so a notification that comes after the row is gone
    // does nothing.
    decisionsChanged_ = params_.decisions->addListener([self] {
      if (self) self->syncButtons();
    });
    // The id may already be marked by an earlier row for the same decision; this disables the new
    // buttons at once instead of at the next change.
    syncButtons();
  }
}

EventLine::~EventLine() = default;

void EventLine::buildHeadline(QWidget* parent) {
  const auto& content = *content_;
  if (content.openPath) {
    const QString path = *content.openPath;
    // The path and the callback are copied into the link's handler, which therefore does not
    // depend on content_ or params_ when it runs.
    auto open = params_.openFile;
    headline_ = new HeadlineLink(content.headline, headlineColor_, [open, path] { (void)open(path); }, parent);
  } else {
    auto* text = new SpanTextView(parent);
    text->setContent(content.headline, headlineFont(false), headlineColor_, {}, kHeadlineLineHeight, true);
    text->setSelectable(true);
    headline_ = text;
  }
  if (!content.tooltip.trimmed().isEmpty()) {
    studio::Tooltip::attach(headline_, content.tooltip)->setDelay(kTooltipDelay);
  }
  layout()->addWidget(headline_);
}

// Null blocks are skipped, so callers pass on the result of build unchecked and blocks_ holds only
// real widgets.
void EventLine::addBlock(ThreadPreviewBlock* block) {
  if (!block) return;
  blocks_.push_back(block);
  layout()->addWidget(block);
}

bool EventLine::isSending() const {
  return content_ && content_->decisionId && params_.decisions->isSending(*content_->decisionId);
}

// Runs on a change of any id in the shared set, not just this row's, so it works out the state
// afresh from isSending.
void EventLine::syncButtons() {
  const bool enabled = !isSending();
  if (approve_) approve_->setEnabled(enabled);
  if (reject_) reject_->setEnabled(enabled);
}

void EventLine::sendDecision(bool approve) {
  // Besides rows without a decision, this stops a second answer while one is on its way, also when
  // the first came from another row sharing the decisions or from a direct call rather than a
  // button.
  if (!content_ || !content_->decisionId || isSending()) return;
  async::detach(runDecision(approve));
}

async::Task<void> EventLine::runDecision(bool approve) {
  // The row can be destroyed while the coroutine waits. The decisions and the id are therefore
  // copied into the coroutine, and after the co_await the row is reached only through self.
  const auto decisions = params_.decisions;
  const QString id = *content_->decisionId;
  QPointer<EventLine> self(this);
  // Marked before anything is sent, so that the buttons of every listening row with this id are
  // disabled during the wait.
  decisions->setSending(id, true);
  std::exception_ptr failure;
  if (!params_.room) {
    failure = std::make_exception_ptr(ApprovalNotSentError("The room is not connected."));
  } else {
    try {
      auto sending = sendApprovalDecision(*params_.room, {params_.threadPath, params_.agentName, id, approve});
      co_await sending;
    } catch (...) {
      // The exception is kept rather than handled here, so that success, a failed send and a
      // missing room all pass through the unmarking below; otherwise the buttons would stay
      // disabled.
      failure = std::current_exception();
    }
  }
  decisions->setSending(id, false);
  if (!failure) co_return;
  // The toast host is looked up from a widget: this row if it still exists, else another live row
  // of the same decisions. With no row or no host, no toast appears.
  QWidget* anchor = self ? static_cast<QWidget*>(self.data()) : decisions->anyRow();
  if (auto* toasts = anchor ? studio::ToastHost::of(anchor) : nullptr) {
    toasts->showToast({studio::ToastVariant::destructive,
                       approve ? QStringLiteral("Could not send the approval") : QStringLiteral("Could not send the rejection"),
                       QString::fromStdString(describeError(failure))});
  }
}

}  // namespace tandrel::chat
