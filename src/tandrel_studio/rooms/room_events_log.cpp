#include "tandrel_studio/rooms/room_events_log.h"

#include "tandrel/client/room_client.h"
#include "tandrel/services/developer_client.h"

#include <QVBoxLayout>

namespace tandrel::studio {

void RoomEvents::append(RoomEventPtr event) {
  events_.push_back(std::move(event));
  notifyListeners();
}

RoomDeveloperLogsListener::RoomDeveloperLogsListener(RoomClient& room, RoomEvents& events, QWidget* child,
                                                     QWidget* parent)
    : QWidget(parent), room_(room), events_(events) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child);
}

void RoomDeveloperLogsListener::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (listening_) return;
  listening_ = true;
  logs_ = room_.developer().logs().listen(
      [this](const RoomLogEventPtr& log) { events_.append(log); },
      // The room keeps no log for this client: the console stays empty.
      [](std::exception_ptr) {});
}

QString roomEventLine(const RoomEvent& event) {
  if (const auto* log = dynamic_cast<const RoomLogEvent*>(&event)) {
    return QString::fromStdString(log->type() + " " + log->data().dump());
  }
  if (const auto* status = dynamic_cast<const RoomStatusEvent*>(&event)) {
    return QString::fromStdString(status->status() + " " + status->message());
  }
  return QString::fromStdString(event.name());
}

}  // namespace tandrel::studio
