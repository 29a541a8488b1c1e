/*
 * Runs the message composer: it arranges the text field, attachment chips, tools, footer and send
 * or record controls, and hands finished drafts to the host. Text, attachments and recording state
 * live in the controller and the voice input; their listeners update a few cached values and call
 * refresh, which decides what is shown. Enter and the send button meet in handleSendAction, which
 * ends a recording or starts handleSend. That coroutine takes the draft, clears the composer if
 * asked, awaits the host and restores the draft on failure. Presses on the accessories are watched
 * so that the field gets its focus back afterwards.
 */
#include "components/chat/composer/chat_thread_input.h"

#include "components/chat/composer/composer_attachment_row.h"
#include "components/chat/composer/composer_send_slot.h"
#include "components/chat/composer/composer_text_field.h"
#include "components/chat/kit/chat_layout.h"
#include "components/chat/kit/cycling_progress_indicator.h"
#include "components/chat/kit/tap_region.h"
#include "components/ui/popover.h"
#include "components/ui/press_targets.h"
#include "components/ui/press_watcher.h"
#include "components/ui/studio_theme.h"
#include "components/ui/toast.h"
#include "components/ui/web_context_menu.h"
#include "conversation/threads/chat_thread_controller.h"
#include "conversation/threads/pending_send_wait.h"
#include "core/errors.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::chat {

namespace {

const QString kSendTitle = QStringLiteral("Unable to send message");

// Text made of spaces counts as missing: "  " gives the fallback, while " Busy " gives "Busy".
QString trimmedOr(const std::optional<QString>& text, const QString& fallback) {
  const QString trimmed = text ? text->trimmed() : QString();
  return trimmed.isEmpty() ? fallback : trimmed;
}

bool allCompleted(const std::vector<FileAttachmentPtr>& attachments) {
  // An empty list counts as completed, which is what lets a message without attachments be sent.
  return std::all_of(attachments.begin(), attachments.end(),
                     [](const FileAttachmentPtr& a) { return a->status() == UploadStatus::completed; });
}

bool controlHeld(const QKeyEvent& event) {
#ifdef Q_OS_MACOS
  // Qt names the Command key Control there; the Control key is Meta.
  return event.modifiers() & Qt::MetaModifier;
#else
  return event.modifiers() & Qt::ControlModifier;
#endif
}

}  // namespace

// The rows of the composer: chips, then tool | field | trailing actions, and
// with a footer a row under the text with the footer and the actions.
class ChatThreadInput::Layout {
public:
  // Creates the rows but leaves some parts unplaced: the owner's constructor adds the main row and
  // the footer row to the column, and placeFooter decides where the trailing actions go.
  explicit Layout(ChatThreadInput* owner) : owner_(owner) {
    column = new QVBoxLayout(owner);
    column->setContentsMargins(8, 6, 6, 6);
    column->setSpacing(4);
    mainRow = new QHBoxLayout();
    mainRow->setContentsMargins(0, 0, 0, 0);
    mainRow->setSpacing(4);
    toolSlot = new QHBoxLayout();
    toolSlot->setContentsMargins(0, 0, 0, 0);
    // A 3-pixel spacer stands at the left while there is no tool widget; placeTool hides it when
    // one arrives.
    gap = new QWidget();
    gap->setFixedWidth(3);
    toolSlot->addWidget(gap);
    mainRow->addLayout(toolSlot);
    footerRow = new QWidget();
    footerLayout = new QHBoxLayout(footerRow);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    footerLayout->setSpacing(4);
    trailing = new QWidget();
    trailingLayout = new QHBoxLayout(trailing);
    trailingLayout->setContentsMargins(0, 0, 0, 0);
    trailingLayout->setSpacing(0);
    recordGap = new QWidget();
    recordGap->setFixedWidth(4);
  }

  // Takes over the host's tool widget: passing another one, or null, schedules the previous one
  // for deletion. Passing the same pointer again changes nothing, so setParameters can call this
  // each time.
  void placeTool(QWidget* tool) {
    if (tool == tool_) return;
    // Deletion is deferred because the change may come from an event the old tool is still
    // handling.
    if (tool_) tool_->deleteLater();
    tool_ = tool;
    gap->setVisible(!tool);
    if (tool) toolSlot->addWidget(tool);
  }

  // Swaps the footer under the same ownership rule as placeTool and picks the row for the trailing
  // actions. It depends on the recording state, so refresh calls it again even when the footer is
  // unchanged.
  void placeFooter(QWidget* footer, bool recording) {
    if (footer != footer_) {
      if (footer_) footer_->deleteLater();
      footer_ = footer;
      if (footer) footerLayout->insertWidget(0, footer, 1);
    }
    // The actions sit right of the text, or under it beside the footer; the
    // recorder box keeps its send button beside it, the footer 6 pixels
    // under it.
    QBoxLayout* home = footer && !recording ? footerLayout : mainRow;
    footerLayout->setContentsMargins(0, recording ? 2 : 0, 0, 0);
    // With a footer the actions sit in the footer row; when a recording starts they move to the
    // main row, and back when it ends. They must leave the old layout before joining the new one,
    // as a widget belongs in one layout at a time.
    if (trailingHome_ != home) {
      if (trailingHome_) trailingHome_->removeWidget(trailing);
      home->addWidget(trailing, 0, Qt::AlignBottom);
      trailingHome_ = home;
    }
    footerRow->setVisible(bool(footer));
  }

  [[nodiscard]] QWidget* tool() const { return tool_; }
  [[nodiscard]] QWidget* footer() const { return footer_; }

  QVBoxLayout* column;
  QHBoxLayout* mainRow;
  QHBoxLayout* toolSlot;
  QWidget* gap;
  QWidget* footerRow;
  QHBoxLayout* footerLayout;
  QWidget* trailing;
  QHBoxLayout* trailingLayout;
  QWidget* recordGap;

private:
  ChatThreadInput* owner_;
  // These pointers turn null if the host deletes its widget itself, so a later swap does not touch
  // a dead object.
  QPointer<QWidget> tool_;
  QPointer<QWidget> footer_;
  QBoxLayout* trailingHome_ = nullptr;
};

ChatThreadInput::ChatThreadInput(ChatThreadInputParameters parameters, QWidget* parent)
    : QWidget(parent), field_(new ComposerTextField()), attachmentRow_(nullptr), sendSlot_(new ComposerSendSlot()),
      recordButton_(new ComposerRecordButton()), layout_(new Layout(this)) {
  attachmentRow_ = new ComposerAttachmentRow([this](const FileAttachmentPtr& attachment) {
    if (parameters_.controller) parameters_.controller->removeFileUpload(attachment);
  });
  setAttribute(Qt::WA_StyledBackground, false);
  field_->installEventFilter(this);
  // The corner radius depends on the number of lines, so a change in the count needs a repaint
  // even when the content flags stay the same.
  field_->setOnLineCountChanged([this] { refresh(); });
  fieldHost_ = new studio::EnableWebContextMenu(field_);
  layout_->column->addWidget(attachmentRow_);
  layout_->mainRow->addWidget(fieldHost_, 1, Qt::AlignVCenter);
  layout_->column->addLayout(layout_->mainRow);
  layout_->column->addWidget(layout_->footerRow);
  layout_->trailingLayout->addWidget(recordButton_);
  layout_->trailingLayout->addWidget(layout_->recordGap);
  layout_->trailingLayout->addWidget(sendSlot_);
  attachmentRow_->hide();

  sendSlot_->sendButton()->setAction([this] { handleSendAction(); });
  sendSlot_->waitingIndicator()->setAction([this] {
    restoreComposerFocus();
    // The callback is copied before it runs, because the host may answer it with setParameters,
    // which replaces the stored one.
    if (auto cancel = parameters_.onCancelPendingSend) cancel();
  });
  recordButton_->setAction([this] {
    if (parameters_.voiceInput) parameters_.voiceInput->startRecording();
  });

  // Read here because the parameters are moved away on the next line. A token that is set gets its
  // focus scheduled inside setParameters; a null one does not, so that case is handled after the
  // call.
  const void* autoFocus = parameters.autoFocusToken;
  setParameters(std::move(parameters));
  // The first build focuses whatever token it was given.
  if (!autoFocus) scheduleAutoFocus();
}

ChatThreadInput::~ChatThreadInput() {
  // A running recording is cancelled with its composer. layout_ is deleted afterwards, since a
  // notification from the voice input would run refresh, which uses it.
  if (parameters_.voiceInput && parameters_.voiceInput->isRecording()) parameters_.voiceInput->cancelRecording();
  delete layout_;
}

// Applies a new set of parameters. The differences are worked out first, while parameters_ still
// holds the old values, and the assignment follows. The first call counts as a change of
// controller, token and group, so the constructor gets its full setup from here.
void ChatThreadInput::setParameters(ChatThreadInputParameters parameters) {
  const bool first = !built_;
  built_ = true;
  const bool controllerChanged = first || parameters.controller != parameters_.controller;
  const bool tokenChanged = first || parameters.autoFocusToken != parameters_.autoFocusToken;
  const bool audioTurnedOff = parameters_.audioInputEnabled && !parameters.audioInputEnabled;
  const bool groupChanged = first || parameters.tapRegionGroupId != parameters_.tapRegionGroupId;
  ComposerVoiceInput* oldVoice = parameters_.voiceInput;
  parameters_ = std::move(parameters);

  // The old voice input is the one asked to cancel, since parameters_ may already name a different
  // one or none.
  if (audioTurnedOff && oldVoice && oldVoice->isRecording()) oldVoice->cancelRecording();
  if (first || parameters_.voiceInput != oldVoice) {
    // The old subscription ends even when no new voice input follows, so the previous one can no
    // longer trigger a refresh.
    voiceListening_.cancel();
    if (parameters_.voiceInput) voiceListening_ = parameters_.voiceInput->listen([this] { refresh(); });
  }
  layout_->placeTool(parameters_.toolWidget);
  layout_->placeFooter(parameters_.footer, recording());
  field_->setPlaceholderText(parameters_.placeholder);
  if (groupChanged) {
    // Forgetting the wrapped accessories makes the loop below add them to the new group; otherwise
    // they would be skipped as already known.
    wrapped_.clear();
    addToTapRegionGroup(field_, parameters_.tapRegionGroupId ? parameters_.tapRegionGroupId : this);
  }
  QWidget* recorderBox = parameters_.voiceInput ? parameters_.voiceInput->recorderBox() : nullptr;
  // Runs on each call because the host may have passed a new tool, footer or voice input. Null
  // entries and accessories already wrapped are skipped.
  for (QWidget* accessory : {static_cast<QWidget*>(attachmentRow_), static_cast<QWidget*>(layout_->trailing),
                             layout_->tool(), layout_->footer(), recorderBox}) {
    wrapAccessoryTapRegion(accessory);
  }
  if (controllerChanged) bindController();
  if (tokenChanged && parameters_.autoFocusToken) scheduleAutoFocus();
  refresh();
}

// Switches the composer to the current controller. The old listeners and the field's binding are
// dropped first, so a null controller leaves the field unbound and the cached draft values as they
// were.
void ChatThreadInput::bindController() {
  textListening_.cancel();
  controllerListening_.cancel();
  field_->bind(nullptr);
  auto* controller = parameters_.controller;
  if (!controller) return;
  // The cached values are filled before the listeners are attached, so the refresh at the end of
  // setParameters shows the new controller's draft without waiting for a change.
  text_ = controller->composerText().text();
  attachments_ = controller->attachmentUploads();
  hasContent_ = !text_.isEmpty() || !attachments_.empty();
  uploadsComplete_ = allCompleted(attachments_);
  field_->bind(&controller->composerText());
  textListening_ = controller->composerText().addListener([this] { onTextChanged(); });
  controllerListening_ = controller->addListener([this] { onControllerChanged(); });
}

// Reports each text change to the host with the cached attachments, then lets setShowSendButton
// decide whether the controls need an update.
void ChatThreadInput::onTextChanged() {
  auto* controller = parameters_.controller;
  if (!controller) return;
  text_ = controller->composerText().text();
  if (parameters_.onChanged) parameters_.onChanged(text_, attachments_);
  setShowSendButton();
}

void ChatThreadInput::onControllerChanged() {
  auto* controller = parameters_.controller;
  if (!controller || controller->isDisposed()) return;
  auto attachments = controller->attachmentUploads();
  // The controller also notifies for every text change, which the text
  // listener has reported already.
  const bool listChanged = attachments != attachments_;
  attachments_ = std::move(attachments);
  if (listChanged && parameters_.onChanged) parameters_.onChanged(text_, attachments_);
  hasContent_ = !text_.isEmpty() || !attachments_.empty();
  // An upload that finishes leaves the list itself unchanged, so onChanged stays silent, but this
  // flag is recomputed and can bring up the send button.
  uploadsComplete_ = allCompleted(attachments_);
  refresh();
}

void ChatThreadInput::setShowSendButton() {
  const bool hasContent = !text_.isEmpty() || !attachments_.empty();
  // Going from "a" to "ab" leaves the flag true and skips the refresh; going from empty to "a" or
  // back runs it.
  if (hasContent == hasContent_) return;
  hasContent_ = hasContent;
  refresh();
}

bool ChatThreadInput::recording() const { return parameters_.voiceInput && parameters_.voiceInput->isRecording(); }

// Derives the visible state from the recording, sending and draft flags. It can be called
// repeatedly: the recorder box is inserted once and the rest is set to its current value.
void ChatThreadInput::refresh() {
  const bool isRecording = recording();
  fieldHost_->setVisible(!isRecording);
  if (parameters_.voiceInput) {
    QWidget* box = parameters_.voiceInput->recorderBox();
    // Index 2 puts the box after the tool slot at 0 and the field at 1, and before the trailing
    // actions if they are in this row. Once inserted its parent is this widget, so the condition
    // then fails.
    if (box && box->parentWidget() != this) layout_->mainRow->insertWidget(2, box, 1);
    if (box) box->setVisible(isRecording);
  }
  // A manual recording ends with the send button; the realtime ways have
  // their own stop button in the box.
  const bool sendEndsRecording = isRecording && parameters_.voiceInput->usesSendButton();
  layout_->placeFooter(parameters_.footer, isRecording);
  layout_->trailing->setVisible(!isRecording || sendEndsRecording);
  attachmentRow_->setVisible(!isRecording && !attachments_.empty());
  attachmentRow_->setAttachments(attachments_);
  recordButton_->setVisible(parameters_.audioInputEnabled && !sending_ && !isRecording);
  // isVisibleTo asks whether the button would show if the composer did, so the gap is right even
  // before the composer itself is on screen.
  layout_->recordGap->setVisible(recordButton_->isVisibleTo(this));
  // Sending comes before everything else. After that, "hi" with an upload still running shows the
  // placeholder, "hi" with completed uploads shows the send button, and a manual recording shows
  // it whatever the draft holds.
  if (sending_) {
    sendSlot_->present(ComposerSendSlot::Shown::waiting);
  } else if (sendEndsRecording || (hasContent_ && uploadsComplete_)) {
    sendSlot_->present(ComposerSendSlot::Shown::sendButton);
  } else {
    sendSlot_->present(ComposerSendSlot::Shown::placeholder);
  }
  // canSend makes the button inactive but does not hide it, so its tooltip can give the reason.
  sendSlot_->sendButton()->setActive(parameters_.canSend);
  sendSlot_->sendButton()->setTooltipText(sendTooltip());
  sendSlot_->waitingIndicator()->setActive(bool(parameters_.onCancelPendingSend));
  sendSlot_->waitingIndicator()->setTooltipText(pendingTooltip());
  update();
}

QString ChatThreadInput::sendTooltip() const {
  if (parameters_.canSend) return QStringLiteral("Send");
  return trimmedOr(parameters_.sendDisabledReason, QStringLiteral("Wait for the current turn to start"));
}

QString ChatThreadInput::pendingTooltip() const {
  return trimmedOr(parameters_.pendingSendTooltip, QStringLiteral("Waiting for agent to come online."));
}

int ChatThreadInput::lineCount() const { return field_->lineCount(); }

double ChatThreadInput::cornerRadius() const {
  // The recorder box has the theme's corners in every layout.
  if (!usesMobileContextLayout(this) || recording()) return kWideRadius;
  // On the mobile layout a single line without attachments gets the pill shape; a second line or
  // one chip switches to the narrow radius.
  return attachments_.empty() && lineCount() < 2 ? kPillRadius : kNarrowRadius;
}

void ChatThreadInput::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The outline is drawn centred on its path, so the box is inset by half the border width to keep
  // the line inside the widget.
  const QRectF box = QRectF(rect()).adjusted(kBorderWidth / 2.0, kBorderWidth / 2.0, -kBorderWidth / 2.0,
                                             -kBorderWidth / 2.0);
  // A pill's radius is as large as the shape allows.
  const double radius = std::min(cornerRadius(), box.height() / 2);
  painter.setPen(QPen(QColor(field_->hasFocus() ? studio::colors::kRing : studio::colors::kBorder), kBorderWidth));
  painter.setBrush(QColor(studio::colors::kCard));
  painter.drawRoundedRect(box, radius, radius);
}

void ChatThreadInput::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  update();
}

bool ChatThreadInput::eventFilter(QObject* watched, QEvent* event) {
  // Sees the field's events before the field does. For a key press the result of handleKey
  // decides: true keeps the key from the field. Focus changes just repaint, since the border
  // colour shows the focus.
  if (watched == field_) {
    if (event->type() == QEvent::KeyPress) return handleKey(*static_cast<QKeyEvent*>(event));
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
  }
  return QWidget::eventFilter(watched, event);
}

// Returns true when the key is used up here and false when the field should handle it too.
bool ChatThreadInput::handleKey(QKeyEvent& event) {
  if (event.isAutoRepeat()) {
    // A held Enter hands over once; its repeats must not fill the emptied
    // field with line breaks either.
    return event.key() == Qt::Key_Return && !(event.modifiers() & Qt::ShiftModifier);
  }
  switch (event.key()) {
    case Qt::Key_Return:
      // Shift+Enter is left to the field, which makes it the way to write a line break.
      if (event.modifiers() & Qt::ShiftModifier) return false;
      handleSendAction();
      return true;
    case Qt::Key_L:
      // The key still goes on to the field after the thread is cleared, unlike Enter and a handled
      // Escape.
      if (controlHeld(event)) {
        if (auto clear = parameters_.onClearThread) clear();
      }
      return false;
    case Qt::Key_Escape:
      // Escape is used up only when the host gave an interrupt callback; otherwise it stays
      // available to the field.
      if (auto interrupt = parameters_.onInterrupt) {
        interrupt();
        return true;
      }
      return false;
    default:
      return false;
  }
}

// The common entry for Enter and the send button. While a recording runs, the press ends and
// commits it and the written draft is not sent; in both cases the voice input's level history is
// cleared.
void ChatThreadInput::handleSendAction() {
  if (auto* voice = parameters_.voiceInput; voice && voice->isRecording()) {
    voice->stopAndCommit();
  } else {
    handleSend().ignore();
  }
  if (parameters_.voiceInput) parameters_.voiceInput->clearLevelHistory();
}

// Sends the current draft once. It reads the draft from the controller instead of the cached
// values, and success and failure share the same ending, which lifts the sending state again.
async::Task<void> ChatThreadInput::handleSend() {
  // Once the composer is gone nothing of it is restored.
  co_await async::bind(this);
  auto* controller = parameters_.controller;
  // sending_ blocks a second hand-over while one is awaited, for example Enter pressed again after
  // new text was typed.
  if (sending_ || !controller) co_return;
  if (!parameters_.canSend) {
    // Enter reaches this point even though the send button is inactive, so the reason is told in a
    // toast.
    showSendDisabledToast();
    co_return;
  }
  // Both are copies, because the draft may be cleared before the host is done and is needed again
  // if sending fails.
  const QString text = controller->composerText().text();
  const std::vector<FileAttachmentPtr> attachments = controller->attachmentUploads();
  sending_ = true;
  refresh();
  // The host gets the draft taken before clearing.
  async::Future<void> handOver;
  try {
    // An exception thrown directly by onSend becomes a failed future, so it takes the same path as
    // a later failure. Without a callback the hand-over counts as done at once.
    handOver = parameters_.onSend ? parameters_.onSend(text, attachments) : async::readyFuture();
  } catch (...) {
    handOver = async::Future<void>::failed(std::current_exception());
  }
  // Clearing happens before the await, so the user can write the next message while the host is
  // still working.
  if (parameters_.clearOnSend) controller->clear();
  controller->scrollThreadToBottom(true);
  restoreComposerFocus();
  std::exception_ptr failure;
  try {
    co_await handOver;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    restoreDraft(text, attachments);
    // A cancelled send gets its draft back without a toast; other failures are also described to
    // the user.
    if (!errorAs<ChatSendCancelledException>(failure)) {
      if (auto* toasts = studio::ToastHost::of(this)) {
        toasts->showToast({studio::ToastVariant::destructive, kSendTitle, QString::fromStdString(describeError(failure))});
      }
    }
  }
  // Reset only after the draft is back, so no second send can start between the failure and the
  // restore.
  sending_ = false;
  refresh();
  restoreComposerFocus();
}

void ChatThreadInput::restoreDraft(const QString& text, const std::vector<FileAttachmentPtr>& attachments) {
  auto* controller = parameters_.controller;
  if (!controller || controller->isDisposed()) return;
  // Whatever was written meanwhile is the user's newer draft: keep it.
  if (!controller->composerText().text().isEmpty() || !controller->attachmentUploads().empty()) return;
  controller->composerText().setText(text);
  // The attachments are attached anew by path, since clearing took them off the controller. Those
  // whose upload did not complete are left out.
  for (const auto& attachment : attachments) {
    if (attachment->status() == UploadStatus::completed) controller->attachFile(attachment->path());
  }
}

void ChatThreadInput::showSendDisabledToast() {
  if (auto* toasts = studio::ToastHost::of(this)) {
    toasts->showToast(
        {studio::ToastVariant::destructive, kSendTitle,
         trimmedOr(parameters_.sendDisabledReason,
                   QStringLiteral("Wait for the current turn to start before sending another message."))});
  }
}

// Puts pasted text in place of the selection, or at the end if there is no valid selection, and
// leaves the cursor behind it. With "hello", 1 to 3 selected and "XY" pasted, the result is
// "hXYlo" with the cursor at 3.
void ChatThreadInput::onTextPaste(const QString& text) {
  auto* controller = parameters_.controller;
  if (!controller) return;
  auto& composer = controller->composerText();
  const QString current = composer.text();
  const TextSelection selection = composer.selection();
  qsizetype start = current.size();
  qsizetype end = current.size();
  if (selection.isValid()) {
    // A selection made from right to left has its base after its extent, so the two are put in
    // order first.
    start = std::min(selection.baseOffset, selection.extentOffset);
    end = std::max(selection.baseOffset, selection.extentOffset);
  }
  QString next = current;
  next.replace(start, end - start, text);
  composer.setValue(next, TextSelection::collapsed(start + text.size()));
}

async::Future<void> ChatThreadInput::onFileDrop(const QString& name, async::Stream<QByteArray> stream,
                                                std::int64_t size) {
  auto* controller = parameters_.controller;
  // Dropped files need a room to go to; without one the drop is ignored and the future is already
  // complete.
  if (!parameters_.room || !controller) return async::readyFuture();
  // The continuation drops the attachment from the result, as the caller only waits for the end;
  // the controller shows the upload itself.
  return controller->uploadFile(name.toStdString(), std::move(stream), size).then([](const FileAttachmentPtr&) {});
}

// Focuses the field later, if it is still there and shown then.
std::function<void()> ChatThreadInput::focusFieldLater() const {
  return [field = QPointer<ComposerTextField>(field_)] {
    if (field && field->isVisible() && !field->hasFocus()) field->setFocus(Qt::OtherFocusReason);
  };
}

void ChatThreadInput::restoreComposerFocus() {
  // While a recording hides the field there is nothing to focus, and nothing is scheduled either.
  if (!field_->isVisible()) return;
  if (!field_->hasFocus()) field_->setFocus(Qt::OtherFocusReason);
  // The second attempt after the next frame covers a focus lost again while the current event and
  // its layout changes are processed.
  studio::afterNextFrame(field_, focusFieldLater());
}

void ChatThreadInput::scheduleAutoFocus() { studio::afterNextFrame(field_, focusFieldLater()); }

// The focus comes back once the press is over: taken while the accessory's
// button is still held, it would cancel that button's click.
void ChatThreadInput::keepComposerFocusForAccessoryTap() { studio::afterPointerRelease(field_, focusFieldLater()); }

// Makes a press on an accessory count as inside the composer and returns the focus to the field
// afterwards. An accessory is registered once per group, as wrapped_ remembers it.
void ChatThreadInput::wrapAccessoryTapRegion(QWidget* accessory) {
  // Entries of deleted widgets have turned null and are removed, so replaced tools and footers do
  // not pile up in the list.
  std::erase_if(wrapped_, [](const QPointer<QWidget>& view) { return !view; });
  if (!accessory || std::find(wrapped_.begin(), wrapped_.end(), accessory) != wrapped_.end()) return;
  wrapped_.emplace_back(accessory);
  const void* group = parameters_.tapRegionGroupId ? parameters_.tapRegionGroupId : this;
  addToTapRegionGroup(accessory, group);
  // The handler holds a guarded pointer because the accessory, such as the recorder box, can
  // outlive the composer.
  studio::registerPressTarget(accessory, [self = QPointer<ChatThreadInput>(this)](const QPointF&, Qt::MouseButtons) {
    if (self) self->keepComposerFocusForAccessoryTap();
  });
}

}  // namespace tandrel::chat
