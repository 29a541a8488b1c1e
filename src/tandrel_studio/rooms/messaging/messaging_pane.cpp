#include "tandrel_studio/rooms/messaging/messaging_pane.h"

#include "components/ui/coordinated_context_menu.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_theme.h"
#include "components/ui/toast.h"
#include "conversation/threads/conversation_descriptor.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/messaging_client.h"
#include "tandrel_studio/rooms/documents/open_document.h"
#include "tandrel_studio/rooms/messaging/chat_thread_paths.h"
#include "tandrel_studio/rooms/messaging/messaging_chats.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

constexpr char32_t kPersonIcon = 57759;
constexpr char32_t kAgentIcon = 57787;
constexpr char32_t kNoChatIcon = 58848;
constexpr char32_t kVoiceIcon = 58714;
constexpr char32_t kCopyIcon = 57502;
constexpr char32_t kDismissIcon = 57778;
const QColor kLocalColor(50, 168, 82);

char32_t participantIcon(const Participant& participant) {
  const auto* remote = dynamic_cast<const RemoteParticipant*>(&participant);
  if (!remote || remote->role() != "agent") return kPersonIcon;
  if (chat::participantSupportsVoice(participant)) return kVoiceIcon;
  if (chat::participantSupportsChatOverride(participant) == false) return kNoChatIcon;
  return kAgentIcon;
}

// The entry's label, cut with an ellipsis to the width it gets.
class MessagingEntryLabel final : public QLabel {
public:
  explicit MessagingEntryLabel(QString text) : full_(std::move(text)) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setText(full_);
  }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
  }

private:
  QString full_;
};

}  // namespace

MessagingPane::MessagingPane(MessagingPaneParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), list_(new QVBoxLayout) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* header = new QWidget;
  header->setFixedHeight(kHeaderHeight);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(12, 0, 8, 0);
  auto* title = new MessagingEntryLabel(params_.title);
  QFont semibold = title->font();
  semibold.setWeight(QFont::DemiBold);
  title->setFont(semibold);
  headerRow->addWidget(title, 1);
  if (params_.headerActions) {
    for (auto* action : params_.headerActions()) headerRow->addWidget(action);
  }
  layout->addWidget(header);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* box = new QWidget;
  list_->setParent(nullptr);
  box->setLayout(list_);
  list_->setContentsMargins(8, 0, 8, 8);
  list_->setSpacing(2);
  list_->setAlignment(Qt::AlignTop);
  scroll->setWidget(box);
  layout->addWidget(scroll, 1);

  auto& room = *params_.room;
  roomEvents_ = room.listen([this](const RoomEventPtr& event) { onRoomEvent(event); });
  participants_ = room.messaging().addListener([this] { rebuild(); });
  documents_ = params_.documents->addListener([this] { followActiveTab(); });
  QPointer<MessagingPane> self = this;
  params_.chats->onParticipantSelected = [self](const std::string& id) {
    if (!self) return;
    self->selected_ = id;
    self->unread_[id] = 0;
    self->rebuild();
  };
  rebuild();
}

MessagingPane::~MessagingPane() {
  roomEvents_.cancel();
  participants_.cancel();
  documents_.cancel();
  if (params_.chats) params_.chats->onParticipantSelected = nullptr;
}

int MessagingPane::unreadCount(const std::string& participantId) const {
  const auto it = unread_.find(participantId);
  return it == unread_.end() ? 0 : it->second;
}

QPushButton* MessagingPane::entryOf(const std::string& participantId) const {
  for (const auto& [id, entry] : entries_) {
    if (id == participantId) return entry;
  }
  return nullptr;
}

std::vector<std::string> MessagingPane::entryIds() const {
  std::vector<std::string> ids;
  for (const auto& [id, entry] : entries_) ids.push_back(id);
  return ids;
}

QString MessagingPane::labelOf(const std::string& participantId) const {
  const auto it = labels_.find(participantId);
  return it == labels_.end() ? QString() : it->second;
}

RemoteParticipantPtr MessagingPane::agentById(const std::string& id) const {
  for (const auto& remote : params_.room->messaging().remoteParticipants()) {
    if (remote->id() == id && remote->role() == "agent") return remote;
  }
  return nullptr;
}

void MessagingPane::onRoomEvent(const RoomEventPtr& event) {
  if (const auto* message = eventAs<RoomMessageEvent>(event)) onRoomMessage(message->message());
  const auto name = event->name();
  if (name != "room.connect" && name != "room.disconnect") return;
  if (selected_) {
    bool present = false;
    for (const auto& remote : params_.room->messaging().remoteParticipants()) present = present || remote->id() == *selected_;
    if (!present) selected_.reset();
  }
  rebuild();
}

void MessagingPane::onRoomMessage(const RoomMessage& message) {
  if (message.type == "llm.event") {
    if (json::field(message.message, "type").value == nullptr ||
        message.message.value("type", Json()) != "response.reasoning_summary_part.done") {
      return;
    }
    const auto agent = agentById(message.fromParticipantId);
    if (!agent) return;
    const Json* part = json::field(message.message, "part").value;
    const Json* text = part && part->is_object() ? json::field(*part, "text").value : nullptr;
    if (!text || !text->is_string() || text->get<std::string>().empty()) return;
    if (auto* host = ToastHost::of(this)) {
      host->showToast({ToastVariant::primary, QString::fromStdString(participantLabel(*agent)),
                       QString::fromStdString(text->get<std::string>())});
    }
  } else if (message.type == "computer_screen") {
    if (!agentById(message.fromParticipantId) || !message.attachment) return;
    params_.chats->showComputerScreen(*message.attachment);
  } else if (message.type == "chat") {
    if (!isVisible()) return;
    auto& count = unread_[message.fromParticipantId];
    if (selected_ != message.fromParticipantId) ++count;
    rebuild();
  }
}

void MessagingPane::followActiveTab() {
  if (!isVisible()) return;
  const auto& active = params_.documents->activeDocument();
  if (!active || !active->participantId()) return;
  const std::string id = active->participantId()->toStdString();
  if (selected_ == id || !params_.chats->participantById(id)) return;
  selected_ = id;
  unread_[id] = 0;
  rebuild();
}

void MessagingPane::select(const ParticipantPtr& participant) {
  if (!participant) return;
  if (isVisible()) {
    selected_ = participant->id();
    unread_[participant->id()] = 0;
    rebuild();
  }
  params_.chats->openChat(participant);
}

QWidget* MessagingPane::buildEntry(const ParticipantPtr& participant, bool local) {
  const std::string id = participant->id();
  auto* button = new QPushButton;
  button->setCursor(Qt::PointingHandCursor);
  button->setMinimumHeight(32);
  setButtonVariant(button, selected_ == id ? "secondary" : "ghost");
  auto* row = new QHBoxLayout(button);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(8);
  if (const int unread = unreadCount(id); unread > 0) {
    auto* badge = new QLabel(QString::number(unread));
    badge->setFixedSize(kBadgeSize, kBadgeSize);
    badge->setAlignment(Qt::AlignCenter);
    badge->setObjectName("unreadBadge");
    badge->setStyleSheet(QStringLiteral("background: %1; color: #fafafa; border-radius: 8px; font-size: 10px;")
                             .arg(colors::kDestructiveSurface));
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(badge);
  }
  const QString label = QString::fromStdString(participantLabel(*participant)) + (local ? " (me)" : "");
  labels_[id] = label;
  auto* text = new MessagingEntryLabel(label);
  if (local) text->setStyleSheet(QStringLiteral("color: %1").arg(kLocalColor.name()));
  row->addWidget(text, 1);
  auto* icon = new GlyphView(participantIcon(*participant), 16);
  if (local) icon->setColor(kLocalColor);
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(icon);
  button->setAccessibleName(label);
  std::weak_ptr<Participant> weak = participant;
  connect(button, &QPushButton::pressed, this, [this, weak] {
    // A rebuild would delete the pressed entry under its own press.
    QMetaObject::invokeMethod(
        this, [this, weak] { select(weak.lock()); }, Qt::QueuedConnection);
  });
  entries_.emplace_back(id, button);
  RoomClient* room = params_.room;
  QPointer<MessagingPane> self = this;
  MenuItems menu{
      MenuItem::action("Copy Participant ID", kCopyIcon,
                       [id] { QApplication::clipboard()->setText(QString::fromStdString(id)); }),
      MenuItem::action("Dismiss", kDismissIcon,
                       [room, weak, self] {
                         if (auto target = weak.lock()) room->messaging().sendMessage(target, "dismiss", Json::object()).ignore();
                         if (self) {
                           self->selected_.reset();
                           self->rebuild();
                         }
                       }),
  };
  return new CoordinatedShadContextMenuRegion(button, std::move(menu));
}

void MessagingPane::rebuild() {
  entries_.clear();
  labels_.clear();
  while (auto* item = list_->takeAt(0)) {
    // Later: an entry's own menu action may be what rebuilds the list.
    if (auto* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  empty_ = nullptr;
  auto& messaging = params_.room->messaging();
  if (messaging.remoteParticipants().empty() && params_.emptyView) {
    empty_ = params_.emptyView();
    list_->addWidget(empty_);
  }
  if (const auto& local = params_.room->localParticipant()) list_->addWidget(buildEntry(local, true));
  for (const auto& remote : messaging.remoteParticipants()) list_->addWidget(buildEntry(remote, false));
}

}  // namespace tandrel::studio
