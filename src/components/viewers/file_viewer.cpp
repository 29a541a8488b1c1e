/*
 * Maps the kind of a file, as classified from its path, to a newly built widget: a storage-backed
 * preview, with or without a zoom area or a centring box, or a fixed text. Nothing is kept between
 * calls.
 */
#include "components/viewers/file_viewer.h"

// file_preview.h keeps a guarded pointer to the menu region it declares only.
#include "components/ui/coordinated_context_menu.h"
#include "components/file_preview/file_kind.h"
#include "components/file_preview/file_preview.h"
#include "components/file_preview/zoom_pan_area.h"
#include "components/ui/page_views.h"

#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

constexpr double kImageMaxZoom = 2.5;

// A preview in the middle of its box, `padding` from the edges.
QWidget* centred(QWidget* content, int padding) {
  // The layout makes the content a child of the box, so deleting the box deletes both.
  auto* box = new QWidget();
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(padding, padding, padding, padding);
  layout->addWidget(content);
  return box;
}

}  // namespace

// The widget comes back without a parent, so the caller has to take ownership of it, and has to
// check for null first.
QWidget* fileViewer(RoomClient* room, const QString& path) {
  switch (classifyFile(path)) {
    case FileKind::image:
      // The minimum scale is spelled out only because it comes before the maximum in the argument
      // list.
      return centred(new ZoomPanArea(new FilePreview(path, room, BoxFit::contain), ZoomPanArea::kDefaultMinScale,
                                     kImageMaxZoom),
                     20);
    case FileKind::video:
      return new ZoomPanArea(new FilePreview(path, room, BoxFit::cover));
    case FileKind::audio:
      return centred(new FilePreview(path, room, BoxFit::cover), 0);
    case FileKind::parquet:
      return new CenteredText(QStringLiteral("Use duckdb tools to load this parquet file into a dataset."));
    case FileKind::office:
      return new CenteredText(QStringLiteral("No preview available"));
    case FileKind::thread:
      return new CenteredText(QStringLiteral("Chat thread %1").arg(path));
    case FileKind::lance:
      return new CenteredText(QStringLiteral("File preview not supported"));
    case FileKind::unknown:
      return nullptr;
    case FileKind::pdf:
    case FileKind::code:
    case FileKind::markdown:
    case FileKind::tsv:
    case FileKind::custom:
      return new FilePreview(path, room, BoxFit::cover);
  }
  // Reached only by a value outside the cases above, which is treated like an unknown kind.
  return nullptr;
}

}  // namespace tandrel::studio
