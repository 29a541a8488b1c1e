/*
 * Offers rooms for choice in three forms: a form field over a given list, a wrapper that loads the
 * list first, and a standalone select that reports each choice. All of them identify an option by
 * its index in the room list, so a list and the options built from it must be replaced together.
 * The wrapper starts with either a fixed name or a progress view, then swaps its content for the
 * field, an empty notice or an error. Values coming from outside are matched back to a room by
 * name.
 */
#include "tandrel_studio/shell/room_selector.h"

#include "components/ui/badge.h"
#include "components/ui/page_views.h"
#include "components/ui/searchable_select.h"
#include "components/ui/studio_fonts.h"
#include "tandrel/room/toolkit.h"
#include "tandrel_studio/shell/elided_label.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <QVBoxLayout>

namespace tandrel::studio {

namespace {

const BoxConstraints kPopupConstraints{260, 420, 0, 320};

// The option value is the index and not the name, so two rooms with the same name stay separate
// choices. For rooms A and B the values are "0" and "1".
std::vector<SelectOption> roomOptions(const std::vector<Room>& rooms) {
  std::vector<SelectOption> options;
  options.reserve(rooms.size());
  for (std::size_t i = 0; i < rooms.size(); ++i) {
    options.push_back({QString::number(i), QString::fromStdString(rooms[i].name)});
  }
  return options;
}

void setUpRoomSelect(SearchableSelect* select) {
  select->setSearchPlaceholder(QStringLiteral("Search rooms"));
  // Matches on the label, since the value is only an index: typing "1" finds rooms with 1 in their
  // name, not the second room.
  select->setMatcher([](const SelectOption& option, const QString& query) { return roomMatchesSearch(option.label, query); });
  select->setPopupConstraints(kPopupConstraints);
}

// The room `name` names: the first with exactly that name, else the first.
std::optional<std::size_t> initialIndex(const std::vector<Room>& rooms, const std::optional<QString>& name) {
  // Only an empty list gives no index. With rooms A and B, the name "B" gives 1, while "C" or no
  // name gives 0.
  if (rooms.empty()) return std::nullopt;
  if (name) {
    for (std::size_t i = 0; i < rooms.size(); ++i) {
      if (QString::fromStdString(rooms[i].name) == *name) return i;
    }
  }
  return 0;
}

}  // namespace

// Accepts a room object or a plain text. An object's name is returned as it stands while a text is
// trimmed, so the text " A " gives "A". Anything else, including an object without a text name,
// gives an empty string.
std::string roomNameFromSelection(const Json& value) {
  if (value.is_object()) {
    if (auto name = json::field(value, "name"); name.isPresent() && name.value->is_string()) {
      return name.value->get<std::string>();
    }
    return {};
  }
  if (value.is_string()) return QString::fromStdString(value.get<std::string>()).trimmed().toStdString();
  return {};
}

// Throws when no name can be read, so the caller never receives an empty one.
std::string RoomFieldValue::requiredName(const Json& value) {
  auto name = roomNameFromSelection(value);
  if (name.empty()) throw PlainException("Room name is required.");
  return name;
}

// Ignores case and the spaces around the search, so " LAB " finds "Main Lab". A blank search
// matches every room.
bool roomMatchesSearch(const QString& roomName, const QString& search) {
  const QString query = search.trimmed().toLower();
  return query.isEmpty() || roomName.toLower().contains(query);
}

RoomNameDisplay::RoomNameDisplay(const QString& name, QWidget* parent)
    : QWidget(parent), name_(new ElidedLabel(name)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  auto* label = new QLabel(QStringLiteral("Room"));
  label->setProperty("role", "caption");
  layout->addWidget(label);
  name_->setProperty("role", "title");
  layout->addWidget(name_);
}

QString RoomNameDisplay::name() const { return name_->fullText(); }

RoomSelectField::RoomSelectField(QString id, const QString& label, const QString& description, std::vector<Room> rooms,
                                 const std::optional<QString>& initialRoomName, QWidget* parent)
    : FormField(std::move(id), label, description, parent), rooms_(std::move(rooms)), select_(new SearchableSelect) {
  select_->setOptions(roomOptions(rooms_));
  setUpRoomSelect(select_);
  if (auto index = initialIndex(rooms_, initialRoomName)) select_->setValue(QString::number(*index));
  // Attached after the initial value is set, so preselecting a room does not count as a change by
  // the user.
  select_->setOnChanged([this](const QString&) { changed(); });
  setEditor(select_);
  setValidator([](const Json& value) -> std::optional<QString> {
    // value() gives null when no room is chosen, and that is the one case refused here.
    if (value.is_null()) return QStringLiteral("Room is required");
    return std::nullopt;
  });
}

std::optional<Room> RoomSelectField::chosenRoom() const {
  const auto& value = select_->value();
  if (!value) return std::nullopt;
  bool ok = false;
  const auto index = value->toULongLong(&ok);
  // Rejects text that is not a number and an index past the end, so the access below stays in
  // range.
  if (!ok || index >= rooms_.size()) return std::nullopt;
  return rooms_[index];
}

Json RoomSelectField::value() const {
  auto room = chosenRoom();
  return room ? room->toJson() : Json(nullptr);
}

// Unlike the constructor, this does not fall back to the first room: an unknown or empty name
// clears the selection. Among rooms of the same name the first is taken.
void RoomSelectField::setValue(const Json& value) {
  const auto name = QString::fromStdString(roomNameFromSelection(value));
  for (std::size_t i = 0; i < rooms_.size(); ++i) {
    if (!name.isEmpty() && QString::fromStdString(rooms_[i].name) == name) {
      select_->setValue(QString::number(i));
      return;
    }
  }
  select_->setValue(std::nullopt);
}

RoomSelectFormField::RoomSelectFormField(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // A fixed name needs no list, so no request is sent and select() stays null.
  if (params_.fixedRoomName) {
    phase_ = Phase::fixed;
    showContent(new RoomNameDisplay(*params_.fixedRoomName));
    return;
  }
  auto* progress = new CenteredProgress;
  progress->setFixedHeight(72);
  showContent(progress);
  params_.client.listRoomGrantsByUser(params_.projectId, "me", 1000)
      .then(
          this,
          [this](const std::vector<ProjectRoomGrant>& grants) {
            std::vector<Room> rooms;
            rooms.reserve(grants.size());
            for (const auto& grant : grants) rooms.push_back(grant.room);
            showRooms(std::move(rooms));
          },
          [this](std::exception_ptr error) {
            phase_ = Phase::failed;
            notice_ = QStringLiteral("Unable to load rooms: ") + QString::fromStdString(describeError(error));
            showContent(new InlineAlert(InlineAlert::Variant::destructive, notice_, {}, icons::kCircleAlert));
          });
}

// Null until the rooms have arrived and the field exists, so callers must check it.
SearchableSelect* RoomSelectFormField::select() const { return field_ ? field_->select() : nullptr; }

void RoomSelectFormField::showContent(QWidget* content) {
  if (content_) {
    // Deletion waits for the event loop, so the old content is hidden at once to keep it from
    // showing beside the new one.
    content_->hide();
    content_->deleteLater();
  }
  content_ = content;
  layout()->addWidget(content);
}

void RoomSelectFormField::showRooms(std::vector<Room> rooms) {
  rooms_ = std::move(rooms);
  std::optional<QString> initial = params_.initialRoomName;
  // The kept room takes precedence over the initial name and stays selectable even when the grants
  // no longer include it. With grants A and B and kept room C, the list becomes C, A, B with C
  // selected. It also means that an empty grant list does not lead to the empty notice.
  if (const auto& kept = params_.keptRoom) {
    const bool listed =
        std::any_of(rooms_.begin(), rooms_.end(), [&](const Room& room) { return room.name == kept->name; });
    if (!listed) rooms_.insert(rooms_.begin(), *kept);
    initial = QString::fromStdString(kept->name);
  }
  if (rooms_.empty()) {
    phase_ = Phase::empty;
    notice_ = params_.emptyTitle;
    showContent(new InlineAlert(InlineAlert::Variant::primary, params_.emptyTitle, params_.emptyDescription,
                                icons::kInfo));
    return;
  }
  phase_ = Phase::ready;
  // The field receives its own copy of the list, and its option indexes refer to that copy.
  field_ = new RoomSelectField(params_.fieldId, params_.label, params_.description, rooms_, initial);
  showContent(field_);
}

SearchableRoomSelect::SearchableRoomSelect(std::vector<Room> rooms, Room selected,
                                           std::function<void(const Room&)> onChanged, QString label,
                                           QWidget* parent)
    : QWidget(parent), onChanged_(std::move(onChanged)), select_(new SearchableSelect) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  select_->setPlaceholder(label);
  setUpRoomSelect(select_);
  select_->setOnChanged([this](const QString& value) {
    bool ok = false;
    const auto index = value.toULongLong(&ok);
    if (!ok || index >= rooms_.size() || !onChanged_) return;
    // Both the callback and the room are copied first, because the callback may call setRooms(),
    // which replaces rooms_ and would leave a reference into it dangling.
    auto callback = onChanged_;
    const Room room = rooms_[index];
    callback(room);
  });
  layout->addWidget(select_);
  setRooms(std::move(rooms), std::move(selected));
}

void SearchableRoomSelect::setRooms(std::vector<Room> rooms, Room selected) {
  // Replaced before the options and the value, so the change handler looks up an index in the new
  // list.
  rooms_ = std::move(rooms);
  const QString name = QString::fromStdString(selected.name);
  // An open popup is closed only when the selected name changes; refreshing the list around the
  // same selection does not close it here.
  if (name != selectedName_) select_->popoverController().close();
  selectedName_ = name;
  select_->setOptions(roomOptions(rooms_));
  std::optional<QString> value;
  for (std::size_t i = 0; i < rooms_.size(); ++i) {
    // Uses Room's own equality, not the name compared above. If no room is equal, value stays
    // empty and the select shows no choice.
    if (rooms_[i] == selected) {
      value = QString::number(i);
      break;
    }
  }
  select_->setValue(value);
}

}  // namespace tandrel::studio
