/*
 * Turns converted trace and metric events into a plain text list. The builder filters the lent
 * events into a list of row indices, the model maps each row through that list to an event, and
 * the line is built anew on each request. The view and model do not copy the events, so the vector
 * has to stay alive, with its length and order unchanged, while the view exists. Registration
 * fills only names that are still free in the table of neighbour views.
 */
#include "tandrel_studio/home/telemetry_stand_ins.h"

#include "components/ui/studio_fonts.h"
#include "tandrel_studio/home/session_log_viewer.h"
#include "tandrel_studio/shell/neighbour_views.h"

#include <QDateTime>

namespace tandrel::studio {
namespace {

// A missing key, a value that is not an array and an empty array all give the same empty object,
// so calls can be chained through nested levels without checks between them.
const Json& telemetryFirst(const Json& object, const char* key) {
  static const Json empty = Json::object();
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array() || it->empty()) return empty;
  return it->front();
}

// A missing or non-integer time counts as 0, which is shown as 1970-01-01 00:00:00.000.
std::int64_t telemetryNanos(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

QString telemetryTime(std::int64_t nanos) {
  // The division drops what is below a millisecond: 1,500,900,000 ns becomes 1500 ms and shows as
  // 1970-01-01 00:00:01.500.
  return QDateTime::fromMSecsSinceEpoch(nanos / 1'000'000, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

const Json& spanOf(const Json& data) {
  return telemetryFirst(telemetryFirst(telemetryFirst(data, "resourceSpans"), "scopeSpans"), "spans");
}
const Json& metricOf(const Json& data) {
  return telemetryFirst(telemetryFirst(telemetryFirst(data, "resourceMetrics"), "scopeMetrics"), "metrics");
}

QString jsonText(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QWidget* telemetryStandIn(const NeighbourViewArguments& arguments, QWidget* parent) {
  const auto* events = arguments.object<const std::vector<RoomLogEvent>>("events");
  // Static because the view keeps a pointer to the vector past this call, also when no events were
  // lent.
  static const std::vector<RoomLogEvent> none;
  if (!events) events = &none;
  const QString search = arguments.value(QStringLiteral("search")).trimmed();
  std::vector<int> rows;
  rows.reserve(events->size());
  for (int i = 0; i < int(events->size()); ++i) {
    const auto& event = (*events)[std::size_t(i)];
    // Without a search no line is built here, which leaves that work to the drawing of rows. With
    // one, every event is formatted once and matched by its name and text, not by its time.
    if (!search.isEmpty()) {
      const TelemetryLine line = telemetryLineOf(event);
      if (!line.text.contains(search, Qt::CaseInsensitive) && !line.kind.contains(search, Qt::CaseInsensitive))
        continue;
    }
    rows.push_back(i);
  }
  auto* view = new TelemetryRecordsView(events, std::move(rows), parent);
  view->setObjectName(QStringLiteral("TelemetryRecords"));
  return view;
}

}  // namespace

TelemetryLine telemetryLineOf(const RoomLogEvent& event) {
  const Json& data = event.data();
  if (event.type() == "otel.trace") {
    const Json& span = spanOf(data);
    const std::int64_t start = telemetryNanos(span, "startTimeUnixNano");
    const std::int64_t end = telemetryNanos(span, "endTimeUnixNano");
    // The nanoseconds are subtracted as integers first, since present-day epoch values are beyond
    // what a double holds exactly. A difference of 2,500,000 ns shows as "2.500 ms".
    return {telemetryTime(start), jsonText(span, "name"), QString::number(double(end - start) / 1e6, 'f', 3) + " ms"};
  }
  const Json& metric = metricOf(data);
  const Json& point = telemetryFirst(metric.value("sum", Json::object()), "dataPoints");
  const auto value = point.find("asDouble");
  QString text = value != point.end() && value->is_number() ? QString::number(value->get<double>()) : QString();
  if (const QString unit = jsonText(metric, "unit"); !unit.isEmpty()) text += " " + unit;
  return {telemetryTime(telemetryNanos(point, "timeUnixNano")), jsonText(metric, "name"), text};
}

TelemetryRecordsModel::TelemetryRecordsModel(const std::vector<RoomLogEvent>* events, std::vector<int> rows,
                                             QObject* parent)
    : QAbstractListModel(parent), events_(events), rows_(std::move(rows)) {}

int TelemetryRecordsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

TelemetryLine TelemetryRecordsModel::line(int row) const { return telemetryLineOf((*events_)[std::size_t(rows_[std::size_t(row)])]); }

QVariant TelemetryRecordsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(rows_.size())) return {};
  if (role != Qt::DisplayRole) return {};
  const TelemetryLine shown = line(index.row());
  return shown.time + "   " + shown.kind + "   " + shown.text;
}

TelemetryRecordsView::TelemetryRecordsView(const std::vector<RoomLogEvent>* events, std::vector<int> rows,
                                           QWidget* parent)
    : QListView(parent), model_(new TelemetryRecordsModel(events, std::move(rows), this)) {
  // Every line is as high as the first, so only the lines in view are asked for.
  setUniformItemSizes(true);
  setFont(codeFont(12));
  setFrameShape(QFrame::NoFrame);
  // setModel does not take ownership; the model is freed because it was given this view as its
  // parent.
  setModel(model_);
}

void addTelemetryViewerStandIns() {
  if (!NeighbourViews::has(QStringLiteral("LiveLogViewer"))) {
    NeighbourViews::add(QStringLiteral("LiveLogViewer"), buildSessionLogViewer);
  }
  for (const char* name : {"LiveTraceViewer", "LiveMetricsViewer"}) {
    if (!NeighbourViews::has(QString::fromLatin1(name))) NeighbourViews::add(QString::fromLatin1(name), telemetryStandIn);
  }
}

}  // namespace tandrel::studio
