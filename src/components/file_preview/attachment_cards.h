#pragma once

// The two small cards that stand for files not previewed inline:
// - `FileDefaultPreviewCard`: a static icon and name (attachments and
//   pictures a thread cannot show yet); it ignores the pointer.
// - `FileDefaultAttachmentPreview`: the composer's chip of one attachment,
//   following its upload status. A change into `failed` shows one toast
//   ("Attachment upload failed"); repeated notices while failed show none.
//   The remove control calls `onRemove` in every status.

#include "conversation/attachments/file_attachment.h"
#include "core/subscription.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;
class QPushButton;

namespace tandrel::studio {

class GlyphView;
class Tooltip;

// A line of text cut with an ellipsis at the width it gets.
class ElidedText final : public QWidget {
public:
  explicit ElidedText(const QString& text, QWidget* parent = nullptr);
  void setText(const QString& text);
  [[nodiscard]] const QString& text() const { return text_; }
  // What is painted at the current width.
  [[nodiscard]] QString shownText() const;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QString text_;
};

class FileDefaultPreviewCard final : public QWidget {
public:
  FileDefaultPreviewCard(char32_t icon, const QString& name, QWidget* parent = nullptr);
  [[nodiscard]] char32_t icon() const { return icon_; }
  [[nodiscard]] QString name() const;
  [[nodiscard]] ElidedText* nameView() const { return name_; }

private:
  char32_t icon_;
  ElidedText* name_;
};

class FileDefaultAttachmentPreview final : public QWidget {
public:
  // How long the pointer rests on the chip before its tooltip shows.
  static constexpr std::chrono::milliseconds kTooltipDelay{1000};

  FileDefaultAttachmentPreview(chat::FileAttachmentPtr attachment, std::function<void()> onRemove, int maxWidth,
                               QWidget* parent = nullptr);
  ~FileDefaultAttachmentPreview() override;

  [[nodiscard]] chat::UploadStatus shownStatus() const { return status_; }
  [[nodiscard]] QPushButton* removeButton() const { return remove_; }
  [[nodiscard]] ElidedText* nameView() const { return name_; }
  // The status area's view (progress ring or glyph).
  [[nodiscard]] QWidget* statusView() const { return statusView_; }
  [[nodiscard]] Tooltip* tooltip() const { return tooltip_; }

  // The attachment's listener.
  void onAttachmentUpdate();

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void refresh();

  chat::FileAttachmentPtr attachment_;
  std::function<void()> onRemove_;
  chat::UploadStatus status_ = chat::UploadStatus::initial;
  Subscription listening_;
  QWidget* statusBox_;
  QPointer<QWidget> statusView_;
  ElidedText* name_;
  QPushButton* remove_;
  Tooltip* tooltip_;
};

}  // namespace tandrel::studio
