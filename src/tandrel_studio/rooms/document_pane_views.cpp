/*
 * Builds the two views that let the user switch modes inside a document pane, one for raw files
 * and one for synchronized documents. A tab choice reaches show() or showMode(), which first
 * writes the mode back to the pane and then swaps the body in place, without the pane rebuilding.
 * The raw file view keeps its editor and preview in a stack, while the document view deletes its
 * old body and builds a new one for each mode. Both hold a reference to the pane and must not
 * outlive it.
 */
#include "tandrel_studio/rooms/document_pane_views.h"

#include "components/chat/composer/chat_thread_attach_button.h"
#include "components/chat/thread/chat_thread.h"
#include "components/file_preview/code_preview.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/viewers/document_viewer.h"
#include "components/viewers/file_viewer.h"
#include "components/viewers/form_document_viewer.h"
#include "components/viewers/gallery_viewer.h"
#include "components/viewers/presentation_viewer.h"
#include "components/viewers/transcript_viewer.h"
#include "tandrel_studio/rooms/document_pane.h"
#include "tandrel_studio/rooms/document_toolbar.h"
#include "tandrel_studio/rooms/json/document_element_viewer.h"
#include "tandrel_studio/rooms/json/document_json_viewer.h"
#include "tandrel_studio/rooms/publish_schema_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {

// A vertically scrolling list holding `content` at its top.
QWidget* documentPaneScrolling(QWidget* content) {
  // The stretch below the content takes the spare height, so short content stays at the top
  // instead of being spread out.
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  layout->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // Makes the column follow the viewport's width, which is why the horizontal bar can be turned
  // off.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(column);
  return scroll;
}

}  // namespace

DocumentRawFileView::DocumentRawFileView(DocumentPane& pane, RoomClient* room, QWidget* viewer)
    : pane_(pane), room_(room) {
  setObjectName("documentRawFile");
  const QString path = pane.path();
  const auto modes = rawFileViewModesFromPath(path);
  // The pane's mode may be one that raw files do not offer, in which case the first offered mode
  // is used and show() writes it back to the pane.
  const ViewMode mode =
      std::find(modes.begin(), modes.end(), pane.viewMode()) != modes.end() ? pane.viewMode() : modes.front();
  // The save action and the editor below are given the same controller from the pane; that is the
  // whole link between the Save button and the edited text.
  save_ = new DocumentSaveAction(pane.saveController());
  auto* tabs = documentModeTabs(modes, mode, [this](ViewMode chosen) { show(chosen); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new DocumentToolbar(tabs, save_));
  stack_ = new QStackedWidget;
  viewer->setObjectName("preview:" + path);
  preview_ = viewer;
  CodePreviewOptions options;
  options.controller = &pane.saveController();
  editor_ = new CodePreview(CodePreviewSource{room, path, std::nullopt, std::nullopt}, options);
  editor_->setObjectName("editor:" + path);
  stack_->addWidget(editor_);
  stack_->addWidget(preview_);
  layout->addWidget(stack_, 1);
  // Has to come last, because show() uses the stack, both of its pages and the save action. The
  // second argument keeps the viewer that was passed in instead of reading the file again straight
  // away.
  show(mode, true);
}

void DocumentRawFileView::show(ViewMode mode, bool first) {
  if (pane_.viewMode() != mode) pane_.setViewMode(mode);
  const bool editing = mode == ViewMode::editor;
  if (!editing && !first) {
    // If no new viewer can be made, the old preview stays, so the stack always has a page to show.
    if (auto* fresh = fileViewer(room_, pane_.path())) {
      fresh->setObjectName("preview:" + pane_.path());
      stack_->removeWidget(preview_);
      preview_->deleteLater();
      preview_ = fresh;
      stack_->addWidget(preview_);
    }
  }
  stack_->setCurrentWidget(editing ? static_cast<QWidget*>(editor_) : preview_.data());
  // Hiding or showing the action also makes the toolbar recompute its balancing space.
  save_->setVisible(editing);
}

DocumentModeView::DocumentModeView(DocumentPane& pane, RoomClient* room, VornDocumentPtr document)
    : pane_(pane), room_(room), document_(std::move(document)) {
  setObjectName("documentModeView");
  const QString path = pane.path();
  auto* trailing = new QWidget;
  auto* row = new QHBoxLayout(trailing);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  if (path.endsWith(QLatin1String(".schema"))) {
    auto* publish = new QPushButton(QStringLiteral("Publish"));
    setButtonSize(publish, "sm");
    QObject::connect(publish, &QPushButton::clicked, this, [this] {
      // The dialog needs a room, so without one the click does nothing.
      if (room_) PublishVornSchemaDialog::open(this, *room_, document_).ignore();
    });
    row->addWidget(publish);
  }
  auto* copy = new QPushButton;
  copy->setObjectName("copyDocument");
  copy->setAccessibleName(QStringLiteral("Copy"));
  copy->setToolTip(QStringLiteral("Copy"));
  copy->setIcon(glyphIcon(icons::kCopy));
  setButtonVariant(copy, "ghost");
  setButtonSize(copy, "icon");
  QObject::connect(copy, &QPushButton::clicked, this,
                   [this] { QApplication::clipboard()->setText(QString::fromStdString(document_->encode())); });
  row->addWidget(copy);
  auto* tabs = documentModeTabs(viewModesFromPath(path), pane.viewMode(), [this](ViewMode chosen) {
    // After the tab bar's own signal is done.
    QMetaObject::invokeMethod(this, [this, chosen] { showMode(chosen); }, Qt::QueuedConnection);
  });
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  layout_->addWidget(new DocumentToolbar(tabs, trailing));
  // Builds the first body. The layout must exist by now, since showMode() adds to it.
  showMode(pane.viewMode());
}

void DocumentModeView::showMode(ViewMode mode) {
  if (pane_.viewMode() != mode) pane_.setViewMode(mode);
  // Choosing the current mode again keeps the body. body_ is tested as well because shownMode_
  // starts as preview, which would otherwise stop the first preview from being built.
  if (body_ && shownMode_ == mode) return;
  shownMode_ = mode;
  if (body_) body_->deleteLater();
  body_ = buildBody(mode);
  layout_->addWidget(body_, 1);
}

// The mode is settled before the extension: JSON and every other non-preview mode look the same
// for all kinds of document. Only preview depends on the extension, which is compared with its
// leading dot.
QWidget* DocumentModeView::buildBody(ViewMode mode) {
  if (mode == ViewMode::json) return new DocumentJsonViewer(document_);
  if (mode != ViewMode::preview) return new DocumentElementViewer(document_);
  const QString extension = documentExtension(pane_.path());
  if (extension == QLatin1String(".document")) return documentPaneScrolling(new DocumentViewer(room_, document_));
  // Without a room a thread matches none of the later tests either and ends in the element viewer.
  if (extension == QLatin1String(".thread") && room_) return buildThread();
  if (extension == QLatin1String(".gallery")) return new GalleryViewer(room_, document_);
  if (extension == QLatin1String(".presentation")) {
    return documentPaneScrolling(new PresentationViewer(room_, document_));
  }
  if (extension == QLatin1String(".transcript")) return new TranscriptViewer(document_);
  if (extension == QLatin1String(".form")) return documentPaneScrolling(new FormDocumentViewer(document_));
  return new DocumentElementViewer(document_);
}

QWidget* DocumentModeView::buildThread() {
  chat::ChatThreadParams params;
  params.path = pane_.path().toStdString();
  params.room = room_;
  // The chat view holds this callback, so it guards the pane with a QPointer rather than capturing
  // the reference.
  QPointer<DocumentPane> pane(&pane_);
  params.onOpenFile = [pane](const QString& path) {
    if (pane) pane->openFile(path);
  };
  params.toolsBuilder = [](QWidget* current, chat::ChatThreadController& controller,
                           const chat::ChatThreadSnapshot&) -> QWidget* {
    // Hands back the existing button when there is one, so repeated calls do not replace it.
    return current ? current : new chat::ChatThreadAttachButton(controller, {});
  };
  return new chat::ChatThread(std::move(params));
}

}  // namespace tandrel::studio
