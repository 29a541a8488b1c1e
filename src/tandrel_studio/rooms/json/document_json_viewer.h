#pragma once

// DocumentJsonViewer: a synchronized document as indented JSON (its root's
// JSON form without element ids, three blanks per level) in a read-only
// code preview named "file.json", which selects JSON highlighting. It
// follows every change of the document; changes that arrive within one
// frame are encoded once, after that frame.

#include "core/subscription.h"
#include "tandrel/documents/document.h"

#include <QString>
#include <QWidget>

namespace tandrel::studio {

class CodePreview;

class DocumentJsonViewer final : public QWidget {
public:
  explicit DocumentJsonViewer(VornDocumentPtr document, QWidget* parent = nullptr);
  ~DocumentJsonViewer() override;

  [[nodiscard]] const QString& jsonText() const { return jsonText_; }
  [[nodiscard]] CodePreview* preview() const { return preview_; }
  // How many times the text was encoded.
  [[nodiscard]] int encodeCount() const { return encodeCount_; }

  [[nodiscard]] static QString documentJsonText(VornDocument& document);

private:
  void onDocChanged();
  void encode();

  VornDocumentPtr document_;
  QString jsonText_;
  CodePreview* preview_;
  Subscription changes_;
  bool encodePending_ = false;
  int encodeCount_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tandrel::studio
