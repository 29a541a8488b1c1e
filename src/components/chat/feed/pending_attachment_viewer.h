#pragma once

// The files of a turn the user sent that the thread does not show yet: a
// `data:image/` picture inline, anything else as a file card (tappable when
// it is a `data:` URL), and the full-window viewer a tap opens. The viewer
// shows what the data URL holds by its media type: an image to pan and
// zoom, a PDF, text, or the file card when it is none of these or does not
// decode.

#include "tandrel/specs/agent_input_content.h"

#include <functional>

#include <QByteArray>
#include <QString>
#include <QWidget>

namespace tandrel {
class RoomClient;
}

namespace tandrel::chat {

// The trimmed "name", else the suggested name of the URL.
[[nodiscard]] QString pendingAttachmentDisplayName(const AgentFileContent& file);

// One file's preview in the pending turn's row (at most 312.5 px wide,
// aligned right).
[[nodiscard]] QWidget* buildPendingAttachmentPreview(RoomClient* room, const AgentFileContent& file);

// Opens the viewer over `context`'s window; it lives until closed.
void showPendingAttachmentPreview(QWidget* context, const AgentFileContent& file);

// The viewer's body for decoded bytes.
class PendingAgentAttachmentPreview final : public QWidget {
public:
  enum class Kind { image, pdf, text, card };
  static constexpr int kTextInset = 24;

  PendingAgentAttachmentPreview(const QString& mediaType, const QByteArray& bytes, const QString& displayName,
                                QWidget* parent = nullptr);

  // Compared case-sensitively, first match: "image/…", "application/pdf",
  // "text/…" / "application/json" / "application/yaml", else a card.
  [[nodiscard]] static Kind kindFor(const QString& mediaType);
  [[nodiscard]] Kind kind() const { return kind_; }
  // The text shown for the text kind.
  [[nodiscard]] QString text() const;
  [[nodiscard]] QWidget* content() const { return content_; }

private:
  void showCard(const QString& displayName);

  Kind kind_;
  QWidget* content_ = nullptr;
};

// The full-window viewer: the name and a close button above the preview.
class PendingAgentAttachmentViewer final : public QWidget {
public:
  static constexpr int kTitlePixels = 16;

  explicit PendingAgentAttachmentViewer(const AgentFileContent& file, std::function<void()> onClose,
                                        QWidget* parent = nullptr);

  [[nodiscard]] const QString& displayName() const { return displayName_; }
  // The preview of the decoded URL, or null when it showed the card instead.
  [[nodiscard]] PendingAgentAttachmentPreview* preview() const { return preview_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QString displayName_;
  PendingAgentAttachmentPreview* preview_ = nullptr;
};

}  // namespace tandrel::chat
