#pragma once

// The message composer at the foot of a chat thread: the text field bound to
// the thread controller's composer text, the attachment chips above it, the
// host's tool control and footer, the send slot and the key bindings. It
// never talks to the room or an agent: Enter and the send button hand the
// text and a copy of the attachment list to the host's `onSend`, and a
// hand-over that is cancelled or fails puts the draft back when nothing new
// was written meanwhile.
//
// Keys (seen before the field, key-down only, repeats pass on): Enter hands
// over (consumed), Shift+Enter is a line break, Control+L calls
// `onClearThread` and still reaches the field, Escape calls `onInterrupt`
// (consumed) when given.

#include "async/future.h"
#include "async/stream.h"
#include "conversation/attachments/file_attachment.h"
#include "core/subscription.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tandrel {
class RoomClient;
}

namespace tandrel::chat {

class ChatThreadController;
class ComposerAttachmentRow;
class ComposerRecordButton;
class ComposerSendSlot;
class ComposerTextField;

// What voice input plugs into the composer: the composer shows its record
// button, hands its recordings over instead of text while it records and
// shows its recorder box in place of the field.
class ComposerVoiceInput {
public:
  virtual ~ComposerVoiceInput() = default;
  [[nodiscard]] virtual bool isRecording() const = 0;
  // Whether the composer's send button ends the running recording (else the
  // recorder box has its own stop button).
  [[nodiscard]] virtual bool usesSendButton() const = 0;
  virtual void startRecording() = 0;
  // The hand-over action while recording.
  virtual void stopAndCommit() = 0;
  virtual void cancelRecording() = 0;
  virtual void clearLevelHistory() = 0;
  // Shown in place of the field while recording; the voice input owns it.
  [[nodiscard]] virtual QWidget* recorderBox() = 0;
  // Tells the composer that recording started or stopped.
  [[nodiscard]] virtual Subscription listen(std::function<void()> onChange) = 0;
};

struct ChatThreadInputParameters {
  using OnSend = std::function<async::Future<void>(const QString& text, std::vector<FileAttachmentPtr> attachments)>;
  using OnChanged = std::function<void(const QString& text, const std::vector<FileAttachmentPtr>& attachments)>;

  // Required.
  ChatThreadController* controller = nullptr;
  QString placeholder;
  // A different object (by identity) moves the focus to the composer after
  // the next frame.
  const void* autoFocusToken = nullptr;
  bool canSend = true;
  std::optional<QString> sendDisabledReason;
  bool clearOnSend = false;
  // Pasted files are uploaded only with a room.
  RoomClient* room = nullptr;
  OnSend onSend;
  OnChanged onChanged;
  std::function<void()> onClearThread;
  std::function<void()> onInterrupt;
  std::function<void()> onCancelPendingSend;
  std::optional<QString> pendingSendTooltip;
  // The composer takes them into its layout; a replaced one is deleted.
  QPointer<QWidget> toolWidget;
  QPointer<QWidget> footer;
  bool audioInputEnabled = false;
  ComposerVoiceInput* voiceInput = nullptr;
  // Shared by the field and every accessory control; the composer's own
  // group when absent.
  const void* tapRegionGroupId = nullptr;
};

class ChatThreadInput final : public QWidget {
public:
  static constexpr int kBorderWidth = 2;
  static constexpr double kPillRadius = 999;
  static constexpr double kNarrowRadius = 18;
  // The theme's corner radius of text inputs.
  static constexpr double kWideRadius = 6;

  explicit ChatThreadInput(ChatThreadInputParameters parameters, QWidget* parent = nullptr);
  ~ChatThreadInput() override;

  // A rebuild with new parameters.
  void setParameters(ChatThreadInputParameters parameters);
  [[nodiscard]] const ChatThreadInputParameters& parameters() const { return parameters_; }

  // Replaces the selected range of the text (the caret when none) with
  // `text` and puts the caret after it.
  void onTextPaste(const QString& text);
  // With a room: uploads the file through the controller (a new chip);
  // without one: nothing.
  async::Future<void> onFileDrop(const QString& name, async::Stream<QByteArray> stream, std::int64_t size);
  // Recomputes whether there is content.
  void setShowSendButton();
  // What Enter and the send button do.
  void handleSendAction();

  [[nodiscard]] bool hasContent() const { return hasContent_; }
  [[nodiscard]] bool uploadsComplete() const { return uploadsComplete_; }
  [[nodiscard]] bool isSending() const { return sending_; }
  [[nodiscard]] int lineCount() const;
  [[nodiscard]] double cornerRadius() const;
  [[nodiscard]] ComposerTextField* field() const { return field_; }
  [[nodiscard]] ComposerSendSlot* sendSlot() const { return sendSlot_; }
  [[nodiscard]] ComposerRecordButton* recordButton() const { return recordButton_; }
  [[nodiscard]] ComposerAttachmentRow* attachmentRow() const { return attachmentRow_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  class Layout;

  void bindController();
  void onTextChanged();
  void onControllerChanged();
  [[nodiscard]] bool handleKey(QKeyEvent& event);
  async::Task<void> handleSend();
  void restoreDraft(const QString& text, const std::vector<FileAttachmentPtr>& attachments);
  void showSendDisabledToast();
  [[nodiscard]] std::function<void()> focusFieldLater() const;
  void restoreComposerFocus();
  void scheduleAutoFocus();
  void keepComposerFocusForAccessoryTap();
  void wrapAccessoryTapRegion(QWidget* accessory);
  void refresh();
  [[nodiscard]] QString sendTooltip() const;
  [[nodiscard]] QString pendingTooltip() const;
  [[nodiscard]] bool recording() const;

  ChatThreadInputParameters parameters_;
  QString text_;
  std::vector<FileAttachmentPtr> attachments_;
  bool hasContent_ = false;
  bool uploadsComplete_ = true;
  bool sending_ = false;
  Subscription textListening_;
  Subscription controllerListening_;
  Subscription voiceListening_;

  ComposerTextField* field_;
  QWidget* fieldHost_;
  ComposerAttachmentRow* attachmentRow_;
  ComposerSendSlot* sendSlot_;
  ComposerRecordButton* recordButton_;
  Layout* layout_;
  bool built_ = false;
  std::vector<QPointer<QWidget>> wrapped_;
};

}  // namespace tandrel::chat
