/*
 * Requests the inspection of one image and shows its result as tables of selectable text. The
 * constructor stacks a spinner page and an error page, then starts the request; its listener
 * either fills the error page or has showInspection build a third, scrolling page. The helpers
 * above the class turn the inspected records into rows of strings and those into grids of labels.
 * alive_ ties the listener to the sheet's lifetime.
 */
#include "devtools/views/image_details_sheet.h"

#include "components/ui/spinner.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "devtools/image_rows.h"
#include "devtools/views/developer_table.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/containers_client.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tandrel::devtools {
namespace {

QLabel* imageDetailText(const QString& text) {
  auto* label = new QLabel(text.isEmpty() ? QStringLiteral("—") : text);
  // Values come from the image, and a QLabel would otherwise guess the format and render a value
  // such as "<b>x</b>" as markup instead of showing it as written.
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return label;
}

QLabel* imageDetailHeading(const QString& text) {
  auto* heading = new QLabel(text);
  heading->setObjectName(QStringLiteral("ImageDetailsHeading"));
  studio::setTextStyle(heading, "title");
  return heading;
}

// A table with a header row of muted labels; every cell selectable.
QWidget* imageDetailTable(const QString& name, const QStringList& headers, const std::vector<QStringList>& rows) {
  auto* table = new QWidget;
  table->setObjectName(name);
  auto* grid = new QGridLayout(table);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(24);
  grid->setVerticalSpacing(6);
  for (int column = 0; column < headers.size(); ++column) {
    auto* header = new QLabel(headers[column]);
    studio::setTextStyle(header, "muted");
    grid->addWidget(header, 0, column);
  }
  for (int row = 0; row < int(rows.size()); ++row) {
    for (int column = 0; column < rows[std::size_t(row)].size(); ++column) {
      // Grid row 0 holds the headers, so rows[0] goes to grid row 1. A row shorter than the
      // headers leaves its last cells blank.
      grid->addWidget(imageDetailText(rows[std::size_t(row)][column]), row + 1, column);
    }
  }
  // The stretch goes to the empty column after the last header: with three headers, column 3 takes
  // the spare width and columns 0 to 2 stay together at the left. A row with more cells than
  // headers would spill into it.
  grid->setColumnStretch(int(headers.size()), 1);
  return table;
}

QWidget* imageInfoTable(const ContainerImageInspection& inspection) {
  const ContainerImage& image = inspection.image;
  // A reference that is absent or empty falls back to the ID, so the first two rows then show the
  // same text.
  const QString reference = image.preferredRef && !image.preferredRef->empty() ? QString::fromStdString(*image.preferredRef)
                                                                               : QString::fromStdString(image.id);
  const std::vector<std::pair<QString, QString>> rows{
      {QStringLiteral("Reference"), reference},
      {QStringLiteral("ID"), QString::fromStdString(image.id)},
      {QStringLiteral("Created"), formatImageTimeAgo(image.createdAt)},
      {QStringLiteral("Updated"), formatImageTimeAgo(image.updatedAt)},
      {QStringLiteral("Target Media Type"),
       image.targetMediaType ? QString::fromStdString(*image.targetMediaType) : QStringLiteral("—")},
      {QStringLiteral("Content Size"), formatImageBytes(inspection.contentSize)},
  };
  auto* table = new QWidget;
  table->setObjectName(QStringLiteral("ImageInfoTable"));
  auto* grid = new QGridLayout(table);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(6);
  for (int row = 0; row < int(rows.size()); ++row) {
    auto* label = new QLabel(rows[std::size_t(row)].first + QLatin1Char(':'));
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    grid->addWidget(label, row, 0, Qt::AlignTop);
    grid->addWidget(imageDetailText(rows[std::size_t(row)].second), row, 1);
  }
  // Labels sit in column 0 and values in column 1; the empty column 2 takes the spare width.
  grid->setColumnStretch(2, 1);
  return table;
}

// The order must match the "Digest", "Media Type", "Size" headers in showInspection. The layer
// table uses these three cells as they are; the manifest table appends the platform as a fourth.
QStringList imageDescriptorCells(const ContainerImageDescriptor& descriptor) {
  return {QString::fromStdString(descriptor.digest),
          descriptor.mediaType ? QString::fromStdString(*descriptor.mediaType) : QStringLiteral("—"),
          formatImageBytes(descriptor.size)};
}

}  // namespace

ImageDetailsSheet::ImageDetailsSheet(RoomClient& room, std::string imageId, QWidget* parent)
    : QWidget(parent), stack_(new QStackedLayout(this)), error_(new QLabel) {
  setObjectName(QStringLiteral("ImageDetails"));
  auto* loading = new QWidget;
  auto* spin = new QVBoxLayout(loading);
  spin->addStretch(1);
  spin->addWidget(new studio::Spinner(24), 0, Qt::AlignCenter);
  spin->addStretch(1);
  error_->setObjectName(QStringLiteral("ImageDetailsError"));
  error_->setTextFormat(Qt::PlainText);
  error_->setWordWrap(true);
  error_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  // The first page added to a QStackedLayout becomes the current one, so the spinner shows until
  // the listener switches pages.
  stack_->addWidget(loading);
  stack_->addWidget(error_);
  // Started only once both pages are in the stack, so the listener finds them ready however early
  // it is called.
  room.containers().inspectImage(std::move(imageId)).listen(
      [this, alive = std::weak_ptr<bool>(alive_)](const async::Future<ContainerImageInspection>& done) {
        // Must come before any use of `this`, which dangles once the sheet is destroyed. The check
        // takes no lock, so it relies on the listener and the destructor running on the same
        // thread.
        if (alive.expired()) return;
        if (done.hasError()) {
          error_->setText(tr("Unable to load image details: %1").arg(QString::fromStdString(failureTextForm(done.error()))));
          stack_->setCurrentWidget(error_);
          return;
        }
        showInspection(done.get());
      });
}

// Expires the listener's weak pointer before the members and child widgets go, so a result that
// arrives after the sheet was closed is dropped.
ImageDetailsSheet::~ImageDetailsSheet() { alive_.reset(); }

// The info table and the "Layers" heading appear for every image, while "Labels" and "Manifests"
// are left out when empty. Each call adds a new page and leaves the earlier ones in the stack.
void ImageDetailsSheet::showInspection(const ContainerImageInspection& inspection) {
  auto* column = new QWidget;
  auto* sections = new QVBoxLayout(column);
  sections->setContentsMargins(0, 0, 0, 0);
  sections->setSpacing(12);
  sections->addWidget(imageInfoTable(inspection));
  if (!inspection.image.labels.empty()) {
    std::vector<QStringList> rows;
    for (const auto& [key, value] : inspection.image.labels) {
      rows.push_back({QString::fromStdString(key), QString::fromStdString(value)});
    }
    sections->addWidget(imageDetailHeading(tr("Labels")));
    sections->addWidget(imageDetailTable(QStringLiteral("ImageKeyValueTable"), {tr("Key"), tr("Value")}, rows));
  }
  if (!inspection.manifests.empty()) {
    std::vector<QStringList> rows;
    for (const auto& manifest : inspection.manifests) {
      QStringList cells = imageDescriptorCells(manifest.descriptor);
      // Fourth cell, under the "Platform" header.
      cells << formatImagePlatform(manifest);
      rows.push_back(cells);
    }
    sections->addWidget(imageDetailHeading(tr("Manifests")));
    sections->addWidget(imageDetailTable(QStringLiteral("ImageManifestTable"),
                                         {tr("Digest"), tr("Media Type"), tr("Size"), tr("Platform")}, rows));
  }
  sections->addWidget(imageDetailHeading(tr("Layers")));
  if (inspection.layers.empty()) {
    auto* none = new QLabel(tr("No descriptors"));
    none->setObjectName(QStringLiteral("NoDescriptors"));
    studio::setTextStyle(none, "muted");
    sections->addWidget(none);
  } else {
    std::vector<QStringList> rows;
    for (const auto& layer : inspection.layers) rows.push_back(imageDescriptorCells(layer));
    sections->addWidget(
        imageDetailTable(QStringLiteral("ImageDescriptorTable"), {tr("Digest"), tr("Media Type"), tr("Size")}, rows));
  }
  // The scroll area stretches the column to at least the height of its viewport; this takes the
  // surplus, so short content stays at the top instead of spreading out.
  sections->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(column);
  content_ = column;
  // The page has to be in the stack before it can be made current. The stack's widget then owns
  // the scroll area, which owns the column that content_ points to.
  stack_->addWidget(scroll);
  stack_->setCurrentWidget(scroll);
}

}  // namespace tandrel::devtools
