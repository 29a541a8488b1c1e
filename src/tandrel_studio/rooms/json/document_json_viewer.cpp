/*
 * Encodes the document's root to JSON text once in the constructor and shows it in a code preview,
 * then subscribes to the change stream. Each change leads to a re-encoding after the current
 * frame, and the preview gets a new source only when the text differs from `jsonText_`.
 */
#include "tandrel_studio/rooms/json/document_json_viewer.h"

#include "async/frame_scheduler.h"
#include "components/file_preview/code_preview.h"

#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

constexpr int kJsonIndent = 3;

}  // namespace

DocumentJsonViewer::DocumentJsonViewer(VornDocumentPtr document, QWidget* parent)
    : QWidget(parent), document_(std::move(document)) {
  jsonText_ = documentJsonText(*document_);
  encodeCount_ = 1;
  CodePreviewOptions options;
  options.readOnly = true;
  preview_ = new CodePreview(CodePreviewSource{nullptr, QStringLiteral("file.json"), std::nullopt, jsonText_},
                             options);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(preview_);
  // Attribute edits reach only the change stream, not the document's own
  // listeners, so the viewer follows the stream.
  changes_ = document_->listenChanges([this](const Json&) { onDocChanged(); });
}

DocumentJsonViewer::~DocumentJsonViewer() { *alive_ = false; }

QString DocumentJsonViewer::documentJsonText(VornDocument& document) {
  return QString::fromStdString(document.root()->toJson(false).dump(kJsonIndent));
}

void DocumentJsonViewer::onDocChanged() {
  // One callback is enough for a burst, because it reads the document as it stands when it runs.
  if (encodePending_) return;
  encodePending_ = true;
  // The frame callback can outlive the viewer; the weak pointer expires with `alive_`, so `encode`
  // never runs on a destroyed object.
  std::weak_ptr<bool> alive = alive_;
  async::FrameScheduler::instance().addPostFrameCallback([this, alive] {
    if (!alive.expired()) encode();
  });
}

void DocumentJsonViewer::encode() {
  encodePending_ = false;
  QString text = documentJsonText(*document_);
  ++encodeCount_;
  // An equal text still counts as an encoding but leaves the preview's source alone.
  if (text == jsonText_) return;
  jsonText_ = std::move(text);
  preview_->setSource(CodePreviewSource{nullptr, QStringLiteral("file.json"), std::nullopt, jsonText_});
}

}  // namespace tandrel::studio
