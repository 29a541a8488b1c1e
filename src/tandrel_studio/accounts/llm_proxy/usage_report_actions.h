#pragma once

// The usage tab's share menu: "Download" hands the report to the save panel;
// "Save to Room" asks for a room and a folder of its storage (the last one
// of the project chosen first), remembers it, uploads the report over a
// short-lived room connection and offers to open it in Sparkslates. A
// failed connection or upload is shown ("Unable to save report: ").

#include "async/future.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel_studio/accounts/llm_proxy/usage_report.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QStackedLayout;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class Dialog;
class FileBrowser;
class SearchableRoomSelect;

// The save panel with the report's file name suggested; writes the UTF-8 text.
void downloadUsageReport(const std::vector<LlmProxyUsageRow>& rows);

// Completes when the flow has ended (cancelled, failed or offered).
async::Task<void> saveUsageReportToRoom(QPointer<QWidget> context, Tandrel client, QString projectId,
                                        std::vector<LlmProxyUsageRow> rows);

// The room's storage folders, on a connection of its own that it closes
// when it goes: progress, then the browser in folder mode (the error's text
// when the room cannot be reached).
class ConnectedFolderBrowser final : public QWidget {
public:
  ConnectedFolderBrowser(Tandrel client, QString projectId, QString roomName, QString initialFolder,
                         std::function<void(const QString& folder)> onFolderChanged, QWidget* parent = nullptr);
  ~ConnectedFolderBrowser() override;

  [[nodiscard]] FileBrowser* browser() const { return browser_; }
  [[nodiscard]] const std::optional<QString>& error() const { return error_; }
  [[nodiscard]] const QString& roomName() const { return roomName_; }

private:
  async::Task<void> connectRoom();

  Tandrel client_;
  QString projectId_;
  QString roomName_;
  QString initialFolder_;
  std::function<void(const QString&)> onFolderChanged_;
  std::shared_ptr<RoomClient> room_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QStackedLayout* stack_;
  QPointer<FileBrowser> browser_;
  std::optional<QString> error_;
};

// "Save to Room": the user's rooms, the chosen room's folders; closes with
// the selection ("Save") or with nothing.
class UsageReportFolderPicker final : public QWidget {
public:
  UsageReportFolderPicker(Dialog* dialog, Tandrel client, QString projectId, std::optional<QString> initialRoom,
                          QString initialFolder);

  [[nodiscard]] const std::optional<Room>& selectedRoom() const { return selected_; }
  [[nodiscard]] const QString& folderPath() const { return folder_; }
  [[nodiscard]] ConnectedFolderBrowser* folderBrowser() const { return browser_; }
  [[nodiscard]] SearchableRoomSelect* roomSelect() const { return select_; }
  // The remembered room when the user has it, else the first room.
  [[nodiscard]] static Room initialRoom(const std::vector<Room>& rooms, const std::optional<QString>& name);
  void chooseRoom(const Room& room);

private:
  void showRooms(std::vector<Room> rooms);
  void showBrowser();

  QPointer<Dialog> dialog_;
  Tandrel client_;
  QString projectId_;
  std::optional<QString> initialRoom_;
  QString initialFolder_;
  std::optional<Room> selected_;
  QString folder_;
  QStackedLayout* stack_;
  QPointer<SearchableRoomSelect> select_;
  QPointer<QWidget> browserSlot_;
  QPointer<ConnectedFolderBrowser> browser_;
};

// Opens the picker; the selection, or none when it was closed without.
async::Future<std::optional<ReportFolderSelection>> showUsageReportFolderPicker(
    QWidget* context, Tandrel client, QString projectId, QString fileName, std::optional<QString> initialRoom,
    QString initialFolder);

// "Open report?" after a save; "Open" opens the report in Sparkslates in
// the same window, or says it is not configured.
async::Task<void> showOpenSavedReportDialog(QPointer<QWidget> context, QString projectId, QString roomName,
                                            QString storagePath);

}  // namespace tandrel::studio
