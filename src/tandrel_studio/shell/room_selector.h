#pragma once

// The room picker of the forms that attach a project resource to a room:
// - RoomSelectFormField loads the rooms the signed-in user has been granted
//   in the project (once, when it is made) and offers them in a searchable
//   select under the form id "room", or shows a fixed room read-only;
// - SearchableRoomSelect picks from rooms the caller already holds;
// - RoomNameDisplay is the read-only room field;
// - RoomFieldValue::requiredName and roomNameFromSelection read the chosen
//   room's name back out of a form's values.
// A form's room value is the chosen room as its JSON record, or a room name.

#include "components/ui/form.h"
#include "core/json.h"
#include "tandrel/account/tandrel_client.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::studio {

class ElidedLabel;
class SearchableSelect;

// A room record gives its name, a text the text without surrounding blanks,
// anything else "".
[[nodiscard]] std::string roomNameFromSelection(const Json& value);

class RoomFieldValue final {
public:
  // The name roomNameFromSelection gives; Exception "Room name is required."
  // when that is empty.
  [[nodiscard]] static std::string requiredName(const Json& value);
};

// "Room" above the room's name.
class RoomNameDisplay final : public QWidget {
public:
  explicit RoomNameDisplay(const QString& name, QWidget* parent = nullptr);
  [[nodiscard]] QString name() const;

private:
  ElidedLabel* name_;
};

// Rooms whose names contain the search text (trimmed), ignoring case; all
// rooms for an empty search.
[[nodiscard]] bool roomMatchesSearch(const QString& roomName, const QString& search);

// The select of a RoomSelectFormField once its rooms are there: its form
// value is the chosen room's record (null when none is chosen).
class RoomSelectField final : public FormField {
public:
  RoomSelectField(QString id, const QString& label, const QString& description, std::vector<Room> rooms,
                  const std::optional<QString>& initialRoomName, QWidget* parent = nullptr);
  [[nodiscard]] Json value() const override;
  // A room record or a room name chooses that room; anything else none.
  void setValue(const Json& value) override;
  [[nodiscard]] SearchableSelect* select() const { return select_; }
  [[nodiscard]] std::optional<Room> chosenRoom() const;

private:
  std::vector<Room> rooms_;
  SearchableSelect* select_;
};

class RoomSelectFormField final : public QWidget {
public:
  struct Params {
    Tandrel client;
    std::string projectId;
    QString fieldId = QStringLiteral("room");
    QString label = QStringLiteral("Room");
    QString description;
    std::optional<QString> initialRoomName;
    std::optional<QString> fixedRoomName;
    // The room an edited record already names: offered first and chosen when
    // the user's rooms lack it, so a save sends it back unchanged.
    std::optional<Room> keptRoom;
    QString emptyTitle = QStringLiteral("No rooms available");
    QString emptyDescription;
  };

  explicit RoomSelectFormField(Params params, QWidget* parent = nullptr);

  enum class Phase { fixed, loading, failed, empty, ready };
  [[nodiscard]] Phase phase() const { return phase_; }
  [[nodiscard]] const std::vector<Room>& rooms() const { return rooms_; }
  // The text shown instead of the select (the failure, the empty state).
  [[nodiscard]] QString noticeText() const { return notice_; }
  // The select, once the rooms are there.
  [[nodiscard]] SearchableSelect* select() const;
  [[nodiscard]] RoomSelectField* field() const { return field_; }

private:
  void showContent(QWidget* content);
  void showRooms(std::vector<Room> rooms);

  Params params_;
  Phase phase_ = Phase::loading;
  std::vector<Room> rooms_;
  QString notice_;
  QPointer<QWidget> content_;
  QPointer<RoomSelectField> field_;
};

class SearchableRoomSelect final : public QWidget {
public:
  SearchableRoomSelect(std::vector<Room> rooms, Room selected, std::function<void(const Room&)> onChanged,
                       QString label = QStringLiteral("Room"), QWidget* parent = nullptr);
  // Another room list or selection; a new selected room starts the select afresh.
  void setRooms(std::vector<Room> rooms, Room selected);
  [[nodiscard]] SearchableSelect* select() const { return select_; }

private:
  std::vector<Room> rooms_;
  std::function<void(const Room&)> onChanged_;
  QString selectedName_;
  SearchableSelect* select_;
};

}  // namespace tandrel::studio
