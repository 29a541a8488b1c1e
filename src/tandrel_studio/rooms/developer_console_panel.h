#pragma once

// The room workspace's developer console panel, always dark. At least 150
// pixels high it holds the developer console (the neighbour view
// "RoomDeveloperConsole" over the room's events and pricing); lower, a strip
// with an outline button "Developer Console" 20 pixels below its top, which
// asks for the console at 300 pixels.

#include "core/json.h"
#include "devtools/room_event_log.h"

#include <QPalette>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {


// The console's dark look: #222222 background, #2A2A2A cards and surfaces,
// #383838 borders, #F5F5F5 text and icons, #D0D0D0 muted text and focus.
[[nodiscard]] QPalette buildConsoleTheme(const QPalette& application);
[[nodiscard]] QString buildConsoleShadTheme();

class DeveloperConsolePanel final : public QWidget {
public:
  DeveloperConsolePanel(RoomClient& room, devtools::RoomEventLog& events, std::function<void()> onExpand,
                        QWidget* parent = nullptr);

  // The pricing arrived (none: it failed); the console is built again.
  void setPricing(std::optional<Json> pricing);
  [[nodiscard]] bool showsStrip() const { return strip_ != nullptr; }
  [[nodiscard]] QPushButton* expandButton() const { return expand_; }
  [[nodiscard]] QWidget* console() const { return console_; }

protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void layOut();

  RoomClient& room_;
  devtools::RoomEventLog& events_;
  std::function<void()> onExpand_;
  std::optional<Json> pricing_;
  QPointer<QWidget> console_;
  QPointer<QWidget> strip_;
  QPointer<QPushButton> expand_;
};

// Until the developer console has its views, it is the room's live log,
// trace and metrics viewers over the visit's event list, in tabs ("Logs",
// "Traces" with a search field, "Metrics" priced by `pricing`, if any).
[[nodiscard]] QWidget* buildRoomConsoleTelemetry(devtools::RoomEventLog& events, const Json* pricing,
                                                 QWidget* parent = nullptr);

}  // namespace tandrel::studio
