/*
 * A participant's chat becomes a document tab whose content is built on demand from a ChatTab, a
 * record of what was known when the chat was opened. The thread chosen for each participant lives
 * outside the views, in maps keyed by participant id, together with a controller per participant.
 * Views report a selection through callbacks, selectThread() updates the maps, and the open views
 * then get fresh parameters. Agent screen images take a separate path into one shared document.
 * Callbacks that need this object hold it weakly, as documents can outlive it.
 */
#include "tandrel_studio/rooms/messaging/messaging_chats.h"

#include "components/chat/composer/chat_thread_attach_button.h"
#include "components/chat/composer/chat_thread_mcp_footer.h"
#include "components/chat/composer/chat_thread_tool_area.h"
#include "components/chat/thread/chat_bot_view.h"
#include "components/ui/dialog.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_theme.h"
#include "conversation/threads/chat_thread_controller.h"
#include "session/tandrel_config.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/connectors.h"
#include "tandrel/services/messaging_client.h"
#include "tandrel/services/services_client.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/rooms/messaging/chat_thread_paths.h"
#include "tandrel_studio/shell/neighbour_views.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// Missing and blank texts both come out as none, so callers have one case to test; " a " comes out
// as "a".
std::optional<std::string> trimmedOrNone(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  auto trimmed = QString::fromStdString(*text).trimmed().toStdString();
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// The presence of the admin part is what counts, not its contents. A room without a token, or a
// token without an API grant, has no admin rights here.
bool hasAdminGrant(const RoomClient& room) {
  const auto token = room.participantToken();
  if (!token) return false;
  const auto grant = token->getApiGrant();
  return grant && grant->admin.has_value();
}

// Builders show this in place of content when a document asks for its view after the chats object
// is gone.
QWidget* chatEndedNotice(QWidget* parent) {
  auto* notice = new QLabel(QStringLiteral("This chat ended with the room's connection. Choose the participant "
                                           "under Messaging to open it again."),
                            parent);
  notice->setWordWrap(true);
  notice->setAlignment(Qt::AlignCenter);
  setTextStyle(notice, "muted");
  return notice;
}

// The frame of a dataset-backed thread, or of the new-thread composer,
// around the view the chat view made, with the chat view's model controller.
QWidget* datasetThreadFrame(RoomClient* room, DocumentsController* documents, const std::string& path, QWidget* thread,
                            chat::DatasetChatModelController& models) {
  // Unframed until the datasets workbench has added its frame.
  if (!NeighbourViews::has(QStringLiteral("StudioDatasetChatThreadView"))) return thread;
  NeighbourViewArguments arguments({{"path", QString::fromStdString(path)}});
  arguments.lend("room", room).lend("documents", documents).lend("content", thread).lend("models", &models);
  return NeighbourViews::build("StudioDatasetChatThreadView", arguments);
}

}  // namespace

MessagingChats::MessagingChats(RoomClient& room, DocumentsController& documents, MessagingChatsContext chats,
                               QWidget* context)
    : QObject(context), room_(room), documents_(documents), context_(std::move(chats)) {}

// Views go first, because they hold pointers to the controllers and a reference to the screen,
// which are still members at this point. A view already deleted by its parent has a null QPointer,
// and deleting null does nothing. The controllers are disposed after that.
MessagingChats::~MessagingChats() {
  for (auto& view : builtViews_) delete view.data();
  for (auto& [id, controller] : controllers_) controller->dispose();
}

chat::ChatThreadController& MessagingChats::controllerFor(const std::string& participantId) {
  // The lookup inserts an empty entry for a new id, which the next line fills. The controller sits
  // behind a unique_ptr, so its address stays the same when the map grows, and views can keep a
  // pointer to it.
  auto& controller = controllers_[participantId];
  if (!controller) controller = std::make_unique<chat::ChatThreadController>(&room_);
  return *controller;
}

bool MessagingChats::hasController(const std::string& participantId) const {
  return controllers_.contains(participantId);
}

// Services that have not loaded yet count as an empty list, so a descriptor worked out in the
// meantime rests on the participants alone.
std::vector<ServiceSpec> MessagingChats::services() const {
  if (context_.services && context_.services->value()) return *context_.services->value();
  return {};
}

ParticipantPtr MessagingChats::participantById(const std::string& id) const {
  // Remote participants are searched before the local one, and an id that is no longer in the room
  // gives null.
  for (const auto& remote : room_.messaging().remoteParticipants()) {
    if (remote->id() == id) return remote;
  }
  const auto& local = room_.localParticipant();
  if (local && local->id() == id) return local;
  return nullptr;
}

void MessagingChats::followRoute(const OpenDocumentPtr& active) {
  // The route can be changed just when the parent is a widget; otherwise the document still opens
  // and the location stays as it is.
  if (auto* context = qobject_cast<QWidget*>(parent())) {
    go(context, roomLocation(context_.projectId, context_.roomName, active));
  }
}

// False means that no tab was opened: the participant is null, has a voice-only conversation, or
// offers no chat by either test below.
bool MessagingChats::openChat(const ParticipantPtr& participant) {
  if (!participant) return false;
  const auto descriptor =
      chat::conversationDescriptorForParticipant(*participant, room_.messaging().remoteParticipants(), services());
  // This comes before the general chat test, so a voice-only descriptor wins even if the
  // participant also claims to support chat.
  if (descriptor && descriptor->kind == chat::ChatAgentConversationKind::voiceOnly) return false;
  // Either sign is enough: the participant supports chat itself, or the services give it a
  // descriptor of kind chat.
  if (!chat::participantSupportsChat(*participant) &&
      (!descriptor || descriptor->kind != chat::ChatAgentConversationKind::chat)) {
    return false;
  }
  ChatTab tab;
  tab.participantId = participant->id();
  tab.agentName = chatAgentName(*participant);
  // An agent's label keeps its name untrimmed; other participants get the trimmed name or the id.
  tab.label = tab.agentName.value_or(participantLabel(*participant));
  tab.descriptor = descriptor;
  tab.displayMode = descriptor && descriptor->isMultiThreadChat() ? descriptor->displayMode
                                                                  : chat::ChatThreadDisplayMode::singleThread;
  tab.threadPath = singleChatThreadPath(descriptor, tab.agentName,
                                        fallbackThreadPath(*participant, room_.localParticipant().get()));
  // Made now, so that the tab's controller exists before its content does.
  static_cast<void>(controllerFor(tab.participantId));
  const QString path = chatTabPath(tab.participantId);
  // The document keeps its builder and may call it later, when this object no longer exists. The
  // weak pointer lets the builder fall back to the notice.
  QPointer<MessagingChats> self = this;
  const auto active = openDocument(documents_, path, [&] {
    return std::make_shared<OpenDocument>(
        "chatbot", path,
        OpenDocument::Options{.title = QString::fromStdString(tab.label),
                              .builder = [self, tab](QWidget* parent) -> QWidget* {
                                if (!self) return chatEndedNotice(parent);
                                return self->buildChatView(tab, parent);
                              },
                              .syncRoute = false,
                              .participantId = QString::fromStdString(tab.participantId)});
  });
  followRoute(active);
  return true;
}

// No path means a new thread. The selection is stored first, then open views are refreshed and the
// tab is opened, so a view built at this moment already reads the new selection.
void MessagingChats::selectThread(const std::string& participantId, std::optional<std::string> path,
                                  std::optional<std::string> name) {
  path = trimmedOrNone(std::move(path));
  name = trimmedOrNone(std::move(name));
  const auto currentPath = threadPaths_.find(participantId);
  const auto currentName = threadNames_.find(participantId);
  const std::optional<std::string> oldPath =
      currentPath == threadPaths_.end() ? std::nullopt : std::optional<std::string>(currentPath->second);
  std::optional<std::string> oldName =
      currentName == threadNames_.end() ? std::nullopt : std::optional<std::string>(currentName->second);
  // One of the view's callbacks reports a path without a name. After "a" was selected with the
  // name "Plan", a later report of "a" alone keeps "Plan" instead of erasing it. A different path
  // without a name does lose the old one.
  if (path && path == oldPath && !name) name = oldName;
  if (path != oldPath || name != oldName) {
    if (!path) {
      threadPaths_.erase(participantId);
      threadNames_.erase(participantId);
      // The counter tells the view that a new thread was asked for, which the missing path alone
      // could not show. Going from thread "a" to none raises it by one; a repeated none without a
      // name changes nothing and leaves it as it is.
      ++newThreads_[participantId];
    } else {
      threadPaths_[participantId] = *path;
      if (name) {
        threadNames_[participantId] = *name;
      } else {
        threadNames_.erase(participantId);
      }
    }
    if (onParticipantSelected) onParticipantSelected(participantId);
    refreshChatViews(participantId);
  }
  // The tab is opened even when the selection did not change. If the participant has left, the
  // lookup gives null and openChat() returns without doing anything.
  openChat(participantById(participantId));
}

void MessagingChats::refreshChatViews(const std::string& participantId) {
  // A selection often arrives from inside a view's own callback. Queuing the update lets that
  // callback return before the view gets new parameters. With this object as the context, Qt drops
  // the call if the object is destroyed first.
  QMetaObject::invokeMethod(
      this,
      [this, participantId] {
        // Closed tabs leave null pointers behind, and these must go before the loop calls into the
        // views.
        std::erase_if(chatViews_, [](const BuiltChat& built) { return built.view.isNull(); });
        for (const auto& built : chatViews_) {
          if (built.tab.participantId == participantId) built.view->setParams(chatViewParams(built.tab));
        }
      },
      Qt::QueuedConnection);
}

void MessagingChats::openFile(const QString& path) {
  const auto active =
      openDocument(documents_, path, [&] { return std::make_shared<OpenDocument>(extensionKind(path), path); });
  followRoute(active);
}

void MessagingChats::showComputerScreen(QByteArray bytes) {
  // The first image creates and activates the document. Later ones just feed the screen, so a
  // stream of images does not keep pulling the user back to this tab.
  if (!computerDocument_) {
    QPointer<MessagingChats> self = this;
    computerDocument_ = std::make_shared<OpenDocument>(
        "computer_screen", "Computer", OpenDocument::Options{.builder = [self](QWidget* parent) -> QWidget* {
          if (!self) return chatEndedNotice(parent);
          auto* view = new ComputerScreenView(self->screen_, parent);
          // The view refers to the screen owned by this object, so it is recorded for the
          // destructor to delete in time.
          self->builtViews_.emplace_back(view);
          return view;
        }});
    documents_.addDocument(computerDocument_);
    documents_.setActiveDocument(computerDocument_);
  }
  screen_.push(std::move(bytes));
}

// The tab supplies the fixed part, and the maps supply the current selection, name aside, and the
// new-thread count. Calling this again with the same tab therefore gives up-to-date parameters for
// an existing view.
chat::ChatBotViewParams MessagingChats::chatViewParams(const ChatTab& tab) {
  chat::ChatBotViewParams params;
  params.room = &room_;
  params.agentName = tab.label;
  params.displayMode = tab.displayMode;
  if (tab.descriptor) {
    params.threadDir = tab.descriptor->threadDir;
    params.threadListPath = tab.descriptor->threadListPath;
  }
  params.threadPath = tab.threadPath;
  params.controller = &controllerFor(tab.participantId);
  if (const auto it = threadPaths_.find(tab.participantId); it != threadPaths_.end()) {
    params.selectedThreadPath = it->second;
  }
  QPointer<MessagingChats> self = this;
  const std::string id = tab.participantId;
  // This callback knows just the path, so it passes no name and relies on selectThread() to keep
  // the stored one. The callback below passes both.
  params.onSelectedThreadPathChanged = [self, id](const std::optional<std::string>& path) {
    if (self) self->selectThread(id, path, std::nullopt);
  };
  params.onThreadSelected = [self, id](const std::optional<std::string>& path, const std::optional<std::string>& name) {
    if (self) self->selectThread(id, path, name);
  };
  if (const auto it = newThreads_.find(id); it != newThreads_.end()) params.newThreadGeneration = it->second;
  std::vector<ParticipantPtr> participants;
  if (room_.localParticipant()) participants.push_back(room_.localParticipant());
  // The lookup can return the local participant, when someone chats with themselves, and this test
  // keeps it from being listed twice.
  if (auto participant = participantById(id); participant && participant != room_.localParticipant()) {
    participants.push_back(participant);
  }
  params.participants = std::move(participants);
  params.onOpenFile = [self](const QString& path) {
    if (self) self->openFile(path);
  };
  params.toolsBuilder = [self, tab](QWidget*, chat::ChatThreadController& controller,
                                    const chat::ChatThreadSnapshot& snapshot) -> QWidget* {
    if (!self) return nullptr;
    return self->buildTools(tab, controller, snapshot.agentOnline, snapshot.supportsMcp);
  };
  params.showThreadList = tab.descriptor && tab.descriptor->isMultiThreadChat();
  auto* documents = &documents_;
  RoomClient* room = &room_;
  // The two frame builders capture the room and the documents directly rather than this object, so
  // both must outlive the chat view.
  params.datasetThreadBuilder = [room, documents](const std::string& path, QWidget* thread,
                                                  chat::DatasetChatModelController& models) {
    return datasetThreadFrame(room, documents, path, thread, models);
  };
  params.newThreadComposerBuilder = [room, documents](QWidget* composer, chat::DatasetChatModelController& models) {
    return datasetThreadFrame(room, documents, "tmp://new-chat-thread", composer, models);
  };
  return params;
}

QWidget* MessagingChats::buildChatView(const ChatTab& tab, QWidget* parent) {
  auto* view = new chat::ChatBotView(chatViewParams(tab), parent);
  builtViews_.emplace_back(view);
  std::erase_if(builtViews_, [](const QPointer<QWidget>& built) { return built.isNull(); });
  std::erase_if(chatViews_, [](const BuiltChat& built) { return built.view.isNull(); });
  // The tab is kept beside its view, since refreshChatViews() needs it to match the participant
  // and to rebuild the parameters.
  chatViews_.push_back({view, tab});
  return view;
}

// The attach button is made in each case. The MCP footer is added when the agent is online,
// supports MCP, is a remote agent, and a toolkit is enabled in the controller. The participant is
// looked up afresh, so the result follows who is in the room now.
QWidget* MessagingChats::buildTools(const ChatTab& tab, chat::ChatThreadController& controller, bool agentOnline,
                                    bool supportsMcp) {
  const auto participant = participantById(tab.participantId);
  auto agent = std::dynamic_pointer_cast<RemoteParticipant>(participant);
  // A remote participant with another role is treated as absent, which switches the MCP features
  // off.
  if (agent && agent->role() != "agent") agent.reset();
  const bool offersMcp = agentOnline && supportsMcp && agent;
  // Adding a service needs an admin grant on top; without it the footer still lists and connects
  // the existing connectors.
  const bool mayAddServices = offersMcp && hasAdminGrant(room_);
  chat::ChatThreadAttachButton::Options attach;
  attach.agentName = tab.agentName;
  attach.supportsMcp = offersMcp;
  auto* button = new chat::ChatThreadAttachButton(controller, std::move(attach));
  QWidget* footer = nullptr;
  if (offersMcp && controller.isToolkitEnabled()) {
    chat::ChatThreadMcpFooterParameters mcp;
    mcp.controller = &controller;
    mcp.agentName = tab.agentName.value_or(tab.label);
    RoomClient* room = &room_;
    const auto agentName = trimmedOrNone(tab.agentName);
    // The services are listed anew on each call instead of being taken from the context, and are
    // then narrowed to connectors for this agent.
    mcp.loadConnectors = [room, agentName]() -> async::Future<std::vector<Connector>> {
      return room->services().list().then(
          [agentName](const std::vector<ServiceSpec>& services) { return mcpConnectorsFromRoomServices(agentName, services); });
    };
    // The lambda shares ownership of the agent, so the participant object remains valid while a
    // sign-in runs, even if the agent leaves the room.
    mcp.onConnect = [room, agent](const Connector& connector) -> async::Future<void> {
      // The configuration is read when the user connects, not when the footer is built, with the
      // environment as the fallback.
      const auto config = appConfig().value_or(TandrelConfig::fromEnvironment());
      return connector.authenticate(room->secrets(), *agent, config.oauth2CallbackUrl().toString().toStdString())
          .then([](const std::optional<std::string>&) {});
    };
    if (mayAddServices) {
      const QString projectId = context_.projectId;
      const QString roomName = context_.roomName;
      const Tandrel* account = context_.account;
      // The footer may call back after the page widget is gone. The weak pointer then turns the
      // request into a future that is already complete, without a dialog.
      QPointer<QWidget> context = qobject_cast<QWidget*>(parent());
      mcp.onAddConnector = [context, projectId, roomName, account]() -> async::Future<void> {
        if (!context) return async::readyFuture();
        auto* dialog = new Dialog(context);
        dialog->setTitle(QStringLiteral("Add service"));
        NeighbourViewArguments arguments({{"project", projectId}, {"room", roomName}, {"type", "ServiceType.mcp"}});
        arguments.lend("account", account);
        dialog->setBody(NeighbourViews::build("NewServiceDialog", arguments));
        return dialog->open().then([](const QVariant&) {});
      };
    }
    footer = new chat::ChatThreadMcpFooter(std::move(mcp));
  }
  return new chat::ChatThreadToolArea(button, footer);
}

// ---- ComputerScreenView

ComputerScreenView::ComputerScreenView(ComputerScreen& screen, QWidget* parent)
    : QWidget(parent), screen_(screen) {
  // The listener just schedules a repaint; paintEvent() reads the newest image from the screen
  // when it runs.
  changes_ = screen_.addListener([this] { update(); });
}

// The listener captures this view, so it is cancelled before the view goes.
ComputerScreenView::~ComputerScreenView() { changes_.cancel(); }

void ComputerScreenView::paintEvent(QPaintEvent*) {
  const QImage& image = screen_.image();
  if (image.isNull()) return;
  const QRect area = rect().adjusted(10, 0, -10, 0);
  if (area.width() <= 0 || area.height() <= 0) return;
  // In a widget of 820 by 600 the area is 800 by 600. An image of 1920 by 1080 is fitted to 800 by
  // 450 and starts at x 10 and y (600 - 450) / 2 = 75. Smaller images are enlarged in the same
  // way.
  const QSize fitted = image.size().scaled(area.size(), Qt::KeepAspectRatio);
  const QRect target(area.x() + (area.width() - fitted.width()) / 2, area.y() + (area.height() - fitted.height()) / 2,
                     fitted.width(), fitted.height());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(target), 5, 5);
  // The clip has to be set before drawing, as it is what rounds the image's corners.
  painter.setClipPath(clip);
  painter.drawImage(target, image);
}

}  // namespace tandrel::studio
