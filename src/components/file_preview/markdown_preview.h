#pragma once

// A markdown file of room storage in the document typography, scrolling,
// with selectable text. It loads once in its life; a file that cannot be
// downloaded or is not valid UTF-8 leaves it empty.

#include <QPointer>
#include <QString>
#include <QWidget>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class MarkdownViewer;

class MarkdownPreview final : public QWidget {
public:
  MarkdownPreview(RoomClient* room, QString path, QWidget* parent = nullptr);

  [[nodiscard]] const QString& path() const { return path_; }
  [[nodiscard]] bool isLoaded() const { return loaded_; }
  [[nodiscard]] MarkdownViewer* viewer() const { return viewer_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  void load();

  RoomClient* room_;
  QString path_;
  bool started_ = false;
  bool loaded_ = false;
  MarkdownViewer* viewer_;
};

}  // namespace tandrel::studio
