#pragma once

// The room workspace's developer console panel, always dark. At least 150
// pixels high it holds the developer console (the neighbour view
// "RoomDeveloperConsole" over the room's events, pricing and terminal
// image), one for the panel's life: new pricing is handed to it rather than
// building it again, so its view, filters and terminals stay; lower, a strip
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
  // `terminalImage`: the image "Add Terminal" starts, used as given.
  DeveloperConsolePanel(RoomClient& room, devtools::RoomEventLog& events, QString terminalImage,
                        std::function<void()> onExpand, QWidget* parent = nullptr);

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
  QString terminalImage_;
  std::function<void()> onExpand_;
  std::optional<Json> pricing_;
  QPointer<QWidget> console_;
  QPointer<QWidget> strip_;
  QPointer<QPushButton> expand_;
};

}  // namespace tandrel::studio
