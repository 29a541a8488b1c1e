#pragma once

// RoomList: the "rooms" tab. The rooms the user holds a grant on ("My
// Rooms") or, for developers and admins, every room ("All Rooms"), filtered
// and paged by the server. Filter typing waits 250 ms for a pause before it
// loads, and only the newest load's answer is shown, so a fast typist sends a
// few requests and never sees an older answer replace a newer one. A row
// opens the room; its menu edits, deletes or opens the room's settings sheets.

#include "session/resource.h"
#include "async/clock.h"
#include "tandrel/account/tandrel_client.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>

class QLineEdit;

namespace tandrel::studio {

template <class T>
class StudioList;
class ChoiceTabs;

enum class RoomView { my, all };

struct RoomListPage {
  std::vector<Room> rooms;
  std::int64_t total = 0;
  std::map<std::string, ProjectRoomGrant> grantsByRoom;  // empty in the "all" view
};

// The filter a typed text sends: trimmed and lower-cased; none when empty.
[[nodiscard]] std::optional<std::string> roomFilterOf(const QString& text);

// Whether the room's services sheet may edit: a developer or admin may; else
// a user whose grant on the room (in the "my" view) includes administration.
[[nodiscard]] bool canEditRoomServices(const std::optional<ProjectRole>& role, const RoomListPage* page,
                                       const std::string& roomName);

class RoomList final : public QWidget {
public:
  static constexpr auto kFilterDebounce = std::chrono::milliseconds(250);

  RoomList(Tandrel client, QString projectId, QWidget* parent = nullptr);
  ~RoomList() override;

  [[nodiscard]] StudioList<Room>* list() const { return list_; }
  [[nodiscard]] RoomView view() const { return view_; }
  [[nodiscard]] std::int64_t offset() const { return offset_; }
  [[nodiscard]] int pageSize() const { return pageSize_; }
  [[nodiscard]] ChoiceTabs* viewTabs() const { return tabs_; }
  [[nodiscard]] bool canEditServices(const Room& room) const;
  void reload();

private:
  async::Future<RoomListPage> load();
  void setView(RoomView view);
  void filterChanged(const QString& text);
  void rebuild();
  void openEdit(const Room& room);
  void openSheet(const Room& room, int which);
  void openDelete(const Room& room);
  [[nodiscard]] QWidget* rowMenu(const Room& room);

  Tandrel client_;
  QString projectId_;
  RoomView view_ = RoomView::my;
  std::int64_t offset_ = 0;
  int pageSize_ = 100;
  QString filter_;
  QPointer<QLineEdit> filterField_;
  std::unique_ptr<Resource<ProjectRole>> role_;
  std::unique_ptr<Resource<RoomListPage>> rooms_;
  std::vector<Subscription> listening_;
  async::Timer debounce_;
  StudioList<Room>* list_;
  QPointer<QWidget> newRoom_;
  QPointer<QWidget> trailing_;
  ChoiceTabs* tabs_ = nullptr;
};

}  // namespace tandrel::studio
