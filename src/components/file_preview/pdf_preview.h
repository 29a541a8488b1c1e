#pragma once

// A PDF file of room storage: downloaded once, then shown page after page
// at the preview's width by the PDF renderer (pages are rendered as they
// come into view). A failed download or a document the renderer cannot
// open shows "Unable to load PDF: " and the reason. A document already in
// memory is shown the same way.

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QPdfDocument;
class QPdfView;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class PdfPreview final : public QWidget {
public:
  PdfPreview(QString path, RoomClient* room, QWidget* parent = nullptr);
  // A document already in memory, named `name` (no download).
  static PdfPreview* fromBytes(const QByteArray& bytes, QString name, QWidget* parent = nullptr);
  ~PdfPreview() override;

  [[nodiscard]] const QString& path() const { return path_; }
  [[nodiscard]] bool isLoaded() const;
  [[nodiscard]] const std::optional<QString>& error() const { return error_; }
  [[nodiscard]] QPdfDocument* document() const;
  [[nodiscard]] QPdfView* view() const;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void load();
  void showDocument(const QByteArray& bytes);
  // Shows the document once the renderer has read it, or why it could not.
  void settle();
  void fail(const QString& reason);
  void setBody(QWidget* body);

  QString path_;
  RoomClient* room_;
  bool started_ = false;
  std::optional<QString> error_;
  QPointer<QPdfDocument> document_;
  QPointer<QPdfView> view_;
  QPointer<QWidget> body_;
};

}  // namespace tandrel::studio
