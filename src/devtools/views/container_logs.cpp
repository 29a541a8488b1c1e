/*
 * Shows a container's log as it streams, under details that are polled once a second. A chunk goes
 * from the log stream into pending_, and a post-frame callback moves the whole batch into the
 * model, so many chunks in one frame cost one insert. The model keeps the raw text with its escape
 * codes; the delegate turns them into colours while painting, and copying takes the plain text.
 * Callbacks that can outlive their widget hold a weak pointer to alive_, which the destructors
 * reset first.
 */
#include "devtools/views/container_logs.h"

#include "async/frame_scheduler.h"
#include "components/ui/ansi_text_formats.h"
#include "components/ui/dialog.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "devtools/ansi.h"
#include "devtools/views/container_details_panel.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/containers_client.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>

#include <deque>

namespace tandrel::devtools {

// The kept lines, oldest first.
class ContainerLogModel final : public QAbstractListModel {
public:
  using QAbstractListModel::QAbstractListModel;

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : int(lines_.size());
  }
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= int(lines_.size())) return {};
    // Escape codes are stripped on request; the delegate asks for Qt::UserRole to get the text
    // with them.
    if (role == Qt::DisplayRole) return ansiToPlainText(lines_[std::size_t(index.row())]);
    if (role == Qt::UserRole) return lines_[std::size_t(index.row())];
    return {};
  }
  [[nodiscard]] const QString& line(int row) const { return lines_[std::size_t(row)]; }

  void append(std::vector<QString> lines) {
    if (lines.empty()) return;
    // A batch larger than the limit keeps its newest lines. This also bounds the overflow below by
    // the number of lines already kept, so the erase can't run past the end.
    if (lines.size() > std::size_t(ContainerLogStream::kMaxLines)) {
      lines.erase(lines.begin(), lines.end() - ContainerLogStream::kMaxLines);
    }
    // With 99,990 lines kept and 30 arriving, overflow is 20: rows 0 to 19 go, 99,970 stay, and
    // the new ones become rows 99,970 to 99,999.
    const std::size_t overflow = lines_.size() + lines.size() > std::size_t(ContainerLogStream::kMaxLines)
                                     ? lines_.size() + lines.size() - std::size_t(ContainerLogStream::kMaxLines)
                                     : 0;
    if (overflow > 0) {
      // Row ranges given to Qt include their last row, hence the - 1, and must be announced before
      // lines_ changes. Removal finishes before insertion starts, so the insert position is taken
      // from the shortened deque.
      beginRemoveRows({}, 0, int(overflow) - 1);
      lines_.erase(lines_.begin(), lines_.begin() + std::ptrdiff_t(overflow));
      endRemoveRows();
    }
    beginInsertRows({}, int(lines_.size()), int(lines_.size() + lines.size()) - 1);
    for (auto& line : lines) lines_.push_back(std::move(line));
    endInsertRows();
  }

private:
  std::deque<QString> lines_;
};

namespace {

constexpr int kLogStreamMargin = 24;
// Limits painting and measuring; the model keeps the full text, so a copy isn't cut.
constexpr int kLogShownCharacters = 20'000;

QFont containerLogFont() {
  QFont font = studio::codeFont(12);
  font.setWeight(QFont::Medium);
  return font;
}

// A line with its terminal colours, one text line per line of the chunk.
class ContainerLogDelegate final : public QStyledItemDelegate {
public:
  explicit ContainerLogDelegate(QObject* parent) : QStyledItemDelegate(parent), font_(containerLogFont()) {
    lineHeight_ = QFontMetrics(font_).lineSpacing();
  }

  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QString text = index.data(Qt::UserRole).toString();
    // Three newlines make 4 text lines; at a line height of 16 that gives 4 * 16 + 2 = 66 px. The
    // count is capped at 2,000 newlines, which bounds the height of one item.
    const int lines = 1 + int(std::min<qsizetype>(text.left(kLogShownCharacters).count(u'\n'), 2000));
    return QSize(option.rect.width(), lines * lineHeight_ + 2);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    if (option.state & QStyle::State_Selected) painter->fillRect(option.rect, studio::color(studio::colors::kSelection));
    AnsiTextSpan span = ansiToTextSpan(index.data(Qt::UserRole).toString());
    QString text = span.text.size() > kLogShownCharacters ? span.text.left(kLogShownCharacters) + u'…' : span.text;
    QList<QTextLayout::FormatRange> ranges;
    for (const auto& range : studio::ansiFormatRanges(span)) {
      // Format ranges refer to the uncut text. After a cut the text has 20,001 characters with the
      // ellipsis, so a range at 19,990 of length 50 shrinks to 11, and one starting at 20,001 or
      // later is dropped.
      if (range.start >= text.size()) continue;
      ranges.append({range.start, std::min<int>(range.length, int(text.size()) - range.start), range.format});
    }
    // QTextLayout breaks at a line separator but not at a newline. One character replaces one, so
    // the format offsets still fit.
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, font_);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(textOption);
    layout.setFormats(ranges);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setPosition(QPointF(0, y));
      y += lineHeight_;
      // Lines beyond the item's bottom would be clipped anyway, so layout stops there.
      if (y > option.rect.height() + lineHeight_) break;
    }
    layout.endLayout();
    painter->setClipRect(option.rect);
    painter->setPen(studio::color(studio::colors::kForeground));
    layout.draw(painter, QPointF(option.rect.left(), option.rect.top() + 1));
    painter->restore();
  }

private:
  QFont font_;
  int lineHeight_ = 16;
};

}  // namespace

ContainerLogStream::ContainerLogStream(QWidget* parent)
    : QWidget(parent), model_(new ContainerLogModel(this)), list_(new QListView), ended_(new QLabel) {
  setObjectName(QStringLiteral("ContainerLogStream"));
  auto* box = new QFrame;
  box->setObjectName(QStringLiteral("ContainerLogBox"));
  box->setProperty("role", "card");
  auto* inner = new QVBoxLayout(box);
  inner->setContentsMargins(kLogStreamMargin, kLogStreamMargin, kLogStreamMargin, kLogStreamMargin);
  inner->setSpacing(6);
  list_->setModel(model_);
  list_->setItemDelegate(new ContainerLogDelegate(list_));
  list_->setUniformItemSizes(false);
  // Lays out 500 items at a time, so a long log doesn't hold up the event loop in one pass.
  list_->setLayoutMode(QListView::Batched);
  list_->setBatchSize(500);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setFont(containerLogFont());
  // QListView's own copy takes just the current item; eventFilter() replaces it with the whole
  // selection.
  list_->installEventFilter(this);
  inner->addWidget(list_, 1);
  ended_->setObjectName(QStringLiteral("LogStreamEnded"));
  studio::setTextStyle(ended_, "muted");
  ended_->setFont(containerLogFont());
  ended_->setWordWrap(true);
  ended_->hide();
  inner->addWidget(ended_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(box);

}

ContainerLogStream::ContainerLogStream(LogStream logs, QWidget* parent) : ContainerLogStream(parent) {
  logs_ = std::move(logs);
  lines_ = logs_->lines().listen([this](const std::string& chunk) { append(QString::fromStdString(chunk)); });
  // Nothing cancels this listener, so it checks alive_ before touching the view. A log that ends
  // without an error leaves ended_ hidden.
  logs_->done().listen([this, alive = std::weak_ptr<bool>(alive_)](const async::Future<void>& done) {
    if (alive.expired() || !done.hasError()) return;
    ended_->setText(tr("log stream ended: %1").arg(QString::fromStdString(failureTextForm(done.error()))));
    ended_->show();
  });
}

void ContainerLogStream::append(const QString& chunk) {
  // Trimming drops the trailing newline, which would otherwise add a blank text line to the item.
  // Inner newlines stay, so a chunk of two lines becomes one item two lines high.
  pending_.push_back(chunk.trimmed());
  schedule();
}

ContainerLogStream::~ContainerLogStream() {
  alive_.reset();
  lines_.cancel();
}

int ContainerLogStream::lineCount() const { return model_->rowCount(); }
QString ContainerLogStream::line(int index) const { return model_->line(index); }

void ContainerLogStream::schedule() {
  if (scheduled_) return;
  scheduled_ = true;
  async::FrameScheduler::instance().addPostFrameCallback([this, alive = std::weak_ptr<bool>(alive_)] {
    // A flushPending() call made in between clears scheduled_, and this callback then does nothing
    // unless a newer chunk has set it again.
    if (!alive.expired() && scheduled_) flushPending();
  });
}

void ContainerLogStream::flushPending() {
  scheduled_ = false;
  if (pending_.empty()) return;
  model_->append(std::exchange(pending_, {}));
  // The newest line stays in view, once the list has laid it out.
  async::FrameScheduler::instance().addPostFrameCallback([this, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.expired()) list_->scrollToBottom();
  });
  list_->scrollToBottom();
}

void ContainerLogStream::copySelection() {
  auto rows = list_->selectionModel()->selectedRows();
  // selectedRows() doesn't promise top-to-bottom order, and the copied text has to follow the log.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList texts;
  for (const auto& row : rows) texts.append(row.data(Qt::DisplayRole).toString());
  if (!texts.isEmpty()) QApplication::clipboard()->setText(texts.join(u'\n'));
}

bool ContainerLogStream::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    copySelection();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// logs_ is opened with the member containerId_, since the parameter has been moved from, and
// stream_ is built from logs_. Both rely on the order in which the header declares these members.
ContainerLogs::ContainerLogs(RoomClient& room, std::string containerId, std::optional<RoomContainer> container,
                             QWidget* parent)
    : QWidget(parent),
      room_(room),
      containerId_(std::move(containerId)),
      container_(std::move(container)),
      logs_(room.containers().logs(containerId_)),
      details_(new ContainerDetailsPanel),
      stream_(new ContainerLogStream(logs_)) {
  setObjectName(QStringLiteral("ContainerLogs"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(details_);
  column->addWidget(stream_, 1);
  details_->setDetails(container_, error_);
  refreshContainerDetails();
  timer_ = async::Timer::periodic(async::seconds(1), [this] { refreshContainerDetails(); });
}

ContainerLogs::~ContainerLogs() {
  alive_.reset();
  timer_.cancel();
  logs_.cancel().ignore();
}

void ContainerLogs::refreshContainerDetails() {
  // One read at a time: a slow room gets no pile of reads behind it.
  if (refreshing_) return;
  refreshing_ = true;
  // Passing true lists stopped containers too, so one that exits still gets its final state and
  // exit code.
  room_.containers().list(true).listen(
      [this, alive = std::weak_ptr<bool>(alive_)](const async::Future<std::vector<RoomContainer>>& listed) {
        if (alive.expired()) return;
        // Cleared on failure as well, or no later tick would read again.
        refreshing_ = false;
        if (listed.hasError()) {
          error_ = QString::fromStdString(failureTextForm(listed.error()));
        } else {
          for (const auto& container : listed.get()) {
            if (container.id == containerId_) {
              container_ = container;
              break;
            }
          }
          // A successful read clears the error even when the container wasn't in the list.
          error_.reset();
        }
        details_->setDetails(container_, error_);
      });
}

QWidget* openContainerLogsDialog(QWidget* context, RoomClient& room, const std::string& containerId,
                                 std::optional<RoomContainer> container, const QString& title) {
  auto* dialog = new studio::Dialog(context);
  dialog->setObjectName(QStringLiteral("ContainerLogsDialog"));
  dialog->setTitle(title);
  dialog->setExtent(1024);
  auto* logs = new ContainerLogs(room, containerId, std::move(container));
  logs->setMinimumHeight(600 - 80);
  logs->setMaximumHeight(700 - 80);
  dialog->setBody(logs);
  dialog->open().ignore();
  return dialog;
}

}  // namespace tandrel::devtools
