#pragma once

// The two preview dispatchers:
// - `filePreview`: the inline preview of a file whose download address is
//   known, chosen by `classifyFile`.
// - `FilePreview`: the storage-backed preview other screens embed. Markdown,
//   PDF, code and TSV files are read from room storage by their previews
//   (no address is asked for); for every other kind it asks the room's
//   storage for the download address once in its life (on first display,
//   never again, never retried) and then shows `filePreview` of it. In a
//   window at least 600 px wide that preview sits in a context-menu region
//   whose one entry, "Download", opens the address (http and https only).
//
// Callers key a FilePreview by its path: a new path needs a new preview.

#include "components/file_preview/file_kind.h"
#include "components/file_preview/image_preview.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class CoordinatedShadContextMenuRegion;

// The text shown in place of files no preview can show: the last segment of
// the address's path.
[[nodiscard]] QString previewFileNameOf(const QUrl& url);

[[nodiscard]] QWidget* filePreview(const QString& path, BoxFit fit, RoomClient* room, const QUrl& url);

class FilePreview final : public QWidget {
public:
  enum class Lookup { none, pending, failed, done };

  FilePreview(QString path, RoomClient* room, BoxFit fit = BoxFit::contain, QWidget* parent = nullptr);
  ~FilePreview() override;

  [[nodiscard]] const QString& path() const { return path_; }
  [[nodiscard]] RoomClient* room() const { return room_; }
  [[nodiscard]] BoxFit fit() const { return fit_; }
  // The address lookup: none for storage-backed kinds or before the first display.
  [[nodiscard]] Lookup lookup() const { return lookup_; }
  [[nodiscard]] const std::optional<QUrl>& downloadUrl() const { return url_; }
  // The preview shown (null while the lookup is pending).
  [[nodiscard]] QWidget* content() const { return content_; }
  // The "Download" region around the preview (null in a narrow window).
  [[nodiscard]] CoordinatedShadContextMenuRegion* downloadRegion() const { return region_; }

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void startLookup();
  void showContent(QWidget* content);
  // Wraps or unwraps the content as the window's width asks.
  void syncDownloadRegion();
  void watchWindow();

  QString path_;
  RoomClient* room_;
  BoxFit fit_;
  Lookup lookup_ = Lookup::none;
  std::optional<QUrl> url_;
  QPointer<QWidget> content_;
  QPointer<QWidget> message_;
  QPointer<CoordinatedShadContextMenuRegion> region_;
  QPointer<QWidget> watchedWindow_;
};

}  // namespace tandrel::studio
