#pragma once

// Until the developer console's trace and metrics viewers exist, the
// neighbour views "LiveTraceViewer" and "LiveMetricsViewer" are lists of
// the converted records, one line each (time, then span or metric name,
// then duration or value), drawn only for the rows in view so a
// session of many thousand rows opens at once. They read the events lent
// under "events" (a std::vector<RoomLogEvent>) and the text "search". The
// logs are the real viewer (session_log_viewer.h).

#include "tandrel/room/room_events.h"

#include <QAbstractListModel>
#include <QListView>

#include <vector>

namespace tandrel::studio {

// One shown line of a converted record.
struct TelemetryLine {
  QString time;
  QString kind;  // span or metric name
  QString text;  // duration or value
};

// The line of an "otel.trace" or "otel.metric" event.
[[nodiscard]] TelemetryLine telemetryLineOf(const RoomLogEvent& event);

class TelemetryRecordsModel final : public QAbstractListModel {
public:
  // `rows` are indices into `events`, which must outlive the model.
  TelemetryRecordsModel(const std::vector<RoomLogEvent>* events, std::vector<int> rows, QObject* parent = nullptr);
  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] TelemetryLine line(int row) const;

private:
  const std::vector<RoomLogEvent>* events_;
  std::vector<int> rows_;
};

class TelemetryRecordsView final : public QListView {
public:
  TelemetryRecordsView(const std::vector<RoomLogEvent>* events, std::vector<int> rows, QWidget* parent = nullptr);
  [[nodiscard]] TelemetryRecordsModel* records() const { return model_; }

private:
  TelemetryRecordsModel* model_;
};

// Adds the three stand-ins to the table of neighbour views.
void addTelemetryViewerStandIns();

}  // namespace tandrel::studio
