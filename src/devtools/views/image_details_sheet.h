#pragma once

// The content of an image's "Inspect" sheet: the image's inspection asked
// for when the sheet is made (a spinner meanwhile; "Unable to load image
// details: …" when it fails), then the info table, the labels (when there
// are any), the manifests (when there are any) and the layers, in a
// selectable column that scrolls both ways.

#include "tandrel/services/containers_records.h"

#include <QWidget>

#include <memory>
#include <string>

class QLabel;
class QStackedLayout;

namespace tandrel {
class RoomClient;
}

namespace tandrel::devtools {

class ImageDetailsSheet final : public QWidget {
public:
  ImageDetailsSheet(RoomClient& room, std::string imageId, QWidget* parent = nullptr);
  ~ImageDetailsSheet() override;

  [[nodiscard]] bool isLoaded() const { return content_ != nullptr; }
  [[nodiscard]] QLabel* errorLabel() const { return error_; }
  // The shown content (null until loaded).
  [[nodiscard]] QWidget* content() const { return content_; }

private:
  void showInspection(const ContainerImageInspection& inspection);

  QStackedLayout* stack_;
  QLabel* error_;
  QWidget* content_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tandrel::devtools
