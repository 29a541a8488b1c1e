#include "components/file_preview/pdf_preview.h"

#include "components/ui/page_views.h"
#include "core/errors.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/storage_client.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfView>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

QString describePdfError(QPdfDocument::Error error) {
  switch (error) {
    case QPdfDocument::Error::None:
      return "No error";
    case QPdfDocument::Error::DataNotYetAvailable:
      return "The document is not complete";
    case QPdfDocument::Error::FileNotFound:
      return "File not found";
    case QPdfDocument::Error::InvalidFileFormat:
      return "Invalid file format";
    case QPdfDocument::Error::IncorrectPassword:
      return "The document is protected by a password";
    case QPdfDocument::Error::UnsupportedSecurityScheme:
      return "Unsupported security scheme";
    case QPdfDocument::Error::Unknown:
      break;
  }
  return "Unknown error";
}

}  // namespace

PdfPreview::PdfPreview(QString path, RoomClient* room, QWidget* parent)
    : QWidget(parent), path_(std::move(path)), room_(room) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  setBody(new CenteredProgress);
}

PdfPreview* PdfPreview::fromBytes(const QByteArray& bytes, QString name, QWidget* parent) {
  auto* preview = new PdfPreview(std::move(name), nullptr, parent);
  preview->started_ = true;
  preview->showDocument(bytes);
  return preview;
}

PdfPreview::~PdfPreview() {
  // A closing document reports its status once more; nobody is listening now.
  if (document_) QObject::disconnect(document_.data(), nullptr, this, nullptr);
  // The view reads the document, which reads its buffer (its child).
  delete view_.data();
  delete document_.data();
}

bool PdfPreview::isLoaded() const { return view_ || error_; }
QPdfDocument* PdfPreview::document() const { return document_.data(); }
QPdfView* PdfPreview::view() const { return view_.data(); }

void PdfPreview::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!started_) load();
}

void PdfPreview::load() {
  started_ = true;
  if (!room_) return fail("no room");
  room_->storage().download(path_.toStdString()).then(
      this,
      [this](const std::shared_ptr<const FileContent>& file) { showDocument(file ? file->data() : QByteArray()); },
      [this](const std::exception_ptr& error) { fail(QString::fromStdString(describeError(error))); });
}

void PdfPreview::showDocument(const QByteArray& bytes) {
  auto* document = new QPdfDocument(this);
  document_ = document;
  // The document's child: whenever the document goes, its bytes outlive it.
  auto* buffer = new QBuffer(document);
  buffer->setData(bytes);
  buffer->open(QIODevice::ReadOnly);
  // The renderer may finish reading later; it says so through its status.
  QObject::connect(document, &QPdfDocument::statusChanged, this, [this] { settle(); });
  document->load(buffer);
  settle();
}

void PdfPreview::settle() {
  if (!document_ || view_) return;
  const QPdfDocument::Status status = document_->status();
  if (status != QPdfDocument::Status::Ready && status != QPdfDocument::Status::Error) return;
  if (status != QPdfDocument::Status::Ready || document_->pageCount() <= 0) {
    const QPdfDocument::Error error = document_->error();
    // Deferred (this may run inside the document's own signal), and deaf to
    // us first: a closing document reports its status once more, possibly
    // while this preview is being destroyed.
    QObject::disconnect(document_.data(), nullptr, this, nullptr);
    document_->deleteLater();
    document_ = nullptr;
    return fail(describePdfError(error == QPdfDocument::Error::None ? QPdfDocument::Error::InvalidFileFormat : error));
  }
  auto* view = new QPdfView;
  view->setDocument(document_);
  view->setPageMode(QPdfView::PageMode::MultiPage);
  view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
  view->setFrameShape(QFrame::NoFrame);
  view->setAccessibleName(path_);
  view_ = view;
  setBody(view);
}

void PdfPreview::fail(const QString& reason) {
  error_ = reason;
  auto* text = new CenteredText("Unable to load PDF: " + reason);
  text->setTextStyle("error");
  text->setPadding(20);
  setBody(text);
}

void PdfPreview::setBody(QWidget* body) {
  delete body_.data();
  body_ = body;
  layout()->addWidget(body);
}

}  // namespace tandrel::studio
