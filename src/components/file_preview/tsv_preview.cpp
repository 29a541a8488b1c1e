/*
 * Shows a tab-separated file from room storage as a grid. The first show starts one download; its
 * result goes through `parseTsv` into `showData`, and an error goes to `fail`. Each outcome
 * replaces the single body widget through `setBody`, which starts out as a progress view. Later
 * resizes only change the grid's height.
 */
#include "components/file_preview/tsv_preview.h"

#include "components/data_grid/in_memory/in_memory_table.h"
#include "components/ui/page_views.h"
#include "core/errors.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/storage_client.h"

#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// Used on all four sides of the grid, and twice in `tsvGridHeight`; the two uses have to agree for
// the grid to fit.
constexpr int kTsvPadding = 12;
constexpr int kUnboundedGridHeight = 720;

}  // namespace

TsvData parseTsv(const QString& text) {
  static const QRegularExpression lineBreak("\r\n|\r|\n");
  TsvData data;
  bool first = true;
  for (const QString& line : text.split(lineBreak)) {
    // A line holding only tabs also trims to nothing and is dropped. "a\tb\n\n1\t" gives the
    // header {a, b} and one row {1, ""}. Rows are not padded to the header's length.
    if (line.trimmed().isEmpty()) continue;
    QStringList fields = line.split('\t');
    if (first) {
      data.header = std::move(fields);
      first = false;
    } else {
      data.rows.push_back(std::move(fields));
    }
  }
  return data;
}

int tsvGridHeight(std::optional<int> incomingHeight) {
  if (!incomingHeight) return kUnboundedGridHeight;
  // A box of 500 leaves 500 - 24 = 476; one of 20 gives 0 instead of a negative height.
  return std::max(0, *incomingHeight - 2 * kTsvPadding);
}

TsvPreview::TsvPreview(QString path, RoomClient* room, QWidget* parent)
    : QWidget(parent), path_(std::move(path)), room_(room) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Needs the layout above, since `setBody` adds to `layout()`.
  setBody(new CenteredProgress);
}

data_grid::InMemoryTable* TsvPreview::table() const { return table_.data(); }

void TsvPreview::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!started_) load();
}

void TsvPreview::load() {
  // Set before anything can fail, so a later show does not try again after an error.
  started_ = true;
  if (!room_) return fail("no room");
  room_->storage().download(path_.toStdString()).then(
      this,
      [this](const std::shared_ptr<const FileContent>& file) {
        // Malformed sequences become replacement characters.
        showData(parseTsv(QString::fromUtf8(file ? file->data() : QByteArray())));
      },
      [this](const std::exception_ptr& error) { fail(QString::fromStdString(describeError(error))); });
}

void TsvPreview::showData(TsvData data) {
  data_ = std::move(data);
  // `data_` is already set here, so a file with only blank lines counts as loaded although
  // `table()` stays null.
  if (data_->header.isEmpty()) {
    auto* text = new CenteredText("No rows found");
    text->setTextStyle("muted");
    return setBody(text);
  }
  data_grid::InMemoryTableOptions options;
  // Copied rather than moved, because `data()` goes on offering the parsed values.
  options.columns = data_->header;
  options.rows = data_->rows;
  options.height = tsvGridHeight(height());
  options.lockScroll = false;
  options.lockEnclosingScroll = false;
  options.autoSizeRows = true;
  options.maxColumnWidth = 300;
  options.maxRowHeight = 300;
  options.showRowNumbers = false;
  auto* table = new data_grid::InMemoryTable(std::move(options));
  table_ = table;

  auto* content = new QWidget;
  auto* padded = new QVBoxLayout(content);
  padded->setContentsMargins(kTsvPadding, kTsvPadding, kTsvPadding, kTsvPadding);
  padded->addWidget(table);
  padded->addStretch();
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(content);
  setBody(scroll);
}

void TsvPreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!table_) return;
  const int wanted = tsvGridHeight(height());
  // Different heights can give the same grid height (10 and 20 both give 0); the options are then
  // left alone.
  if (table_->options().height == wanted) return;
  auto options = table_->options();
  options.height = wanted;
  table_->setOptions(std::move(options));
}

void TsvPreview::fail(const QString& reason) {
  error_ = reason;
  auto* text = new CenteredText("Unable to load TSV preview: " + reason);
  text->setTextStyle("error");
  text->setPadding(20);
  setBody(text);
}

void TsvPreview::setBody(QWidget* body) {
  // Deleting the old body also deletes a grid inside it, and the `table_` pointer turns null by
  // itself.
  delete body_.data();
  body_ = body;
  layout()->addWidget(body);
}

}  // namespace tandrel::studio
