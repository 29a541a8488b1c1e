/*
 * Runs one open dataset thread: it reads the stored rows, listens to the chat session and turns
 * both into the rows, status and usage that its listeners show. Session events reach the status
 * store at once, but events of this thread are held back until the stored rows are in, then
 * replayed through `handle`, which passes them to the usage, model, request and live row code and
 * to the controller. Deltas folded into an event already taken are gathered and handled once per
 * frame. `startWatch` resets the state that all this fills and raises a load generation, by which
 * callbacks of older loads know to do nothing. Delayed callbacks check `lifetime_` before they
 * touch the object.
 */
#include "conversation/dataset_threads/dataset_chat_thread_state.h"

#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "conversation/dataset_threads/dataset_thread_ref.h"
#include "conversation/dataset_threads/dataset_thread_values.h"
#include "conversation/elements/chat_internal.h"
#include "conversation/threads/chat_thread_controller.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/uuid.h"
#include "tandrel/wire/content.h"
#include "tandrel_agents/chat/chat_client_messaging.h"
#include "tandrel_agents/chat/chat_text.h"
#include "tandrel_agents/messages/agent_message_kinds.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace tandrel::chat {

// One message in the two forms its handlers need: JSON for the typed parsers and an ArrowValue for
// the rows. `value` is converted from `json` after that has been stored, so the two agree.
struct DatasetChatThreadState::Payload {
  Json json;
  ArrowValue value;

  static Payload of(const AgentMessageEvent& event) {
    Payload out{event.payload(), {}};
    out.value = arrowValueFromJson(out.json);
    return out;
  }
  static Payload of(Json json) {
    Payload out{std::move(json), {}};
    out.value = arrowValueFromJson(out.json);
    return out;
  }
};

namespace {

const Logger& stateLogger() {
  static const Logger logger("dataset_chat_thread");
  return logger;
}

constexpr std::string_view kAgentTypePrefix = "tandrel.agent.";

// The request ids answered for each session, shared by every view of it: a
// second view of one chat client, or the same request replayed, must not
// run a tool call or ask for a secret again.
using AnsweredRequests = std::map<std::weak_ptr<ChatThreadSession>, std::set<std::string>, std::owner_less<>>;

// Lives as long as the process. The keys are weak, so an entry does not keep its session alive,
// and they are ordered by owner, so a key keeps its place in the map after the session has gone.
AnsweredRequests& answeredRequests() {
  static AnsweredRequests answered;
  return answered;
}

// True for the first caller with this id in this session, false for later ones. Entries of dead
// sessions are swept out on each call, which keeps the map from growing with closed threads.
// Callers put the kind of request in front of the id, so a secret and a tool call with the same id
// do not block each other.
bool claimRequest(const ChatThreadSessionPtr& session, const std::string& requestId) {
  auto& answered = answeredRequests();
  std::erase_if(answered, [](const auto& entry) { return entry.first.expired(); });
  return answered[session].insert(requestId).second;
}

// Paths are compared trimmed, so blanks around a configured path do not make it another thread.
std::string stateThreadKey(std::string_view path) { return chatTrimmed(path); }

// A text shorter than the prefix is compared whole and so does not match.
bool startsWithText(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The type without "tandrel.agent.", or empty.
std::string_view stateShortType(const std::string& type) {
  return startsWithText(type, kAgentTypePrefix) ? std::string_view(type).substr(kAgentTypePrefix.size())
                                                 : std::string_view();
}

// Model messages are not tied to the stored rows, so the callers let them through while other
// messages of the thread wait.
bool isModelType(std::string_view shortType) {
  return shortType == "models.request" || shortType == "models.response" || shortType == "model.change" ||
         shortType == "model.changed";
}

// A message of the thread, judged without building its payload (a folded
// message may be large): its thread id, or, for a usage update, the one the
// snapshot reads.
bool messageBelongsTo(const AgentMessageEvent& event, std::string_view path) {
  const auto& message = *event.message();
  if (stateShortType(message.type()) == "usage.updated") {
    const auto usage = AgentUsageSnapshot::fromPayload(event.payload());
    if (usage && usage->threadId == path) return true;
  }
  const Json* thread = message.field("thread_id");
  return thread && thread->is_string() && chatTrimmedView(thread->get_ref<const std::string&>()) == path;
}

// Gives nullptr both for a payload that cannot be parsed and for one that parses to another
// message type, so callers need a single test.
template <class T>
std::shared_ptr<const T> parsedAs(const Json& payload) {
  try {
    return std::dynamic_pointer_cast<const T>(AgentMessage::fromJson(payload));
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

// Each tool of room_shell needs the user's consent, but of room_storage just the three that change
// files. "room_storage" with "write_file" gives true; another tool of that toolkit, or another
// toolkit, gives false.
bool clientToolCallNeedsConfirmation(std::string_view toolkit, std::string_view tool) {
  const auto name = chatTrimmedView(toolkit);
  if (name == "room_shell") return true;
  if (name == "room_storage") return tool == "write_file" || tool == "copy_file" || tool == "delete_file";
  return false;
}

// A missing audio player is replaced by a default one, because the code calls it without a null
// check, first in startWatch, which runs from this constructor.
DatasetChatThreadState::DatasetChatThreadState(DatasetChatThread config,
                                               std::unique_ptr<DatasetThreadRealtimeAudioPlayer> audioPlayer,
                                               async::FrameScheduler& frames)
    : config_(std::move(config)),
      frames_(frames),
      audioPlayer_(audioPlayer ? std::move(audioPlayer) : std::make_unique<DatasetThreadRealtimeAudioPlayer>()),
      controller_(config_.controller),
      modelController_(config_.modelController),
      composerInputKey_(composerKeyFor(config_)) {
  // startWatch comes before bindChatSession because it empties the rows, streams and held events
  // that the session's messages go on to fill.
  bindModelController();
  refreshStatus();
  startWatch();
  bindChatSession();
}

// The lifetime ends first, so a timer, frame or load callback that still fires finds it expired
// and returns before it uses the members being torn down.
DatasetChatThreadState::~DatasetChatThreadState() {
  lifetime_.end();
  retryTimer_.cancel();
  rowsSubscription_.cancel();
  closeChatSession();
  if (removeImageViewerEntry_) removeImageViewerEntry_();
  // The model controller is its owner's: only its handlers go.
  if (modelController_) modelController_->unbindChangeHandler(this);
  audioPlayer_->dispose().ignore();
}

// Without a key of its own the composer is known by its controller's address, so the key stays the
// same as long as the controller does. The buffer has room for it: 11 characters of "controller:",
// up to 18 for a 64-bit address and the closing zero make 30.
std::string DatasetChatThreadState::composerKeyFor(const DatasetChatThread& config) {
  if (config.composerKey) return *config.composerKey;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "controller:%p", static_cast<const void*>(config.controller));
  return buffer;
}

// ---------------------------------------------------------------------------
// Session

void DatasetChatThreadState::bindChatSession() {
  // With another client, the listeners go before the session they hang on is released. The count
  // returns to zero because it is a position in the old session's message list.
  if (config_.chatClient != chatClient_) {
    sessionListener_ = {};
    removeThreadSessionMessageListeners();
    session_.reset();
    drainedCount_ = 0;
    chatClient_ = config_.chatClient;
    if (chatClient_) chatClient_->start().ignore();
  }
  if (!chatClient_) return;
  const auto path = stateThreadKey(config_.threadPath);
  // The right session is already open. Its listeners and read position must stay, or its messages
  // would be taken a second time.
  if (session_ && session_->threadPath() == path) return;
  sessionListener_ = {};
  removeThreadSessionMessageListeners();
  try {
    session_ = chatClient_->openThread(path);
  } catch (const std::exception& error) {
    // A blank thread path: nothing to listen to.
    stateLogger().warning(std::string("cannot open the thread session: ") + error.what());
    session_.reset();
    return;
  }
  // A new session is read from its first message, so whatever it held before this view opened is
  // taken too.
  drainedCount_ = 0;
  sessionListener_ = session_->addListener([this] { onThreadSessionChanged(); });
  // The first read waits until the frame is done, which keeps the constructor and didUpdateWidget
  // from handling events midway. If another session has been bound by then, this read is dropped
  // and that session's own callback does the work.
  frames_.addPostFrameCallback([this, alive = lifetime_.weak(), session = std::weak_ptr(session_)] {
    if (alive.expired() || session.lock() != session_) return;
    drainThreadSessionMessages(false);
  });
}

// The changed events and the byte counts go together with the listeners, since they refer to
// events of the session being left.
void DatasetChatThreadState::removeThreadSessionMessageListeners() {
  eventListeners_.clear();
  changedEvents_.clear();
  storeApplied_.clear();
}

bool DatasetChatThreadState::drainThreadSessionMessages(bool scroll) {
  if (!session_) return false;
  const auto all = session_->messages();
  // The list may have become shorter than the count. With 5 read and 3 present, `start` is 3,
  // nothing counts as new, and the count drops to 3 so that the next message is noticed.
  const auto start = std::min(drainedCount_, all.size());
  if (start == all.size()) {
    drainedCount_ = all.size();
    return false;
  }
  // What was folded before these events came is handled before them.
  handleChangedEvents();
  std::vector<AgentMessageEventPtr> fresh(all.begin() + std::ptrdiff_t(start), all.end());
  // The first read may bring a whole history at once, so it is put in order of creation; the
  // stable sort keeps events with equal times as they came. Later reads keep the order of arrival.
  if (drainedCount_ == 0 && fresh.size() > 1) {
    std::stable_sort(fresh.begin(), fresh.end(), [](const AgentMessageEventPtr& a, const AgentMessageEventPtr& b) {
      return a->createdAt() < b->createdAt();
    });
  }
  // Moved forward before the events are handled, so if handling one leads back here, the batch is
  // not taken again.
  drainedCount_ = all.size();
  for (const auto& event : fresh) {
    // The listener belongs to the event, so it holds the event weakly; a strong pointer would make
    // the event keep itself alive.
    std::weak_ptr<AgentMessageEvent> weak = event;
    // One listener for each event, so a fold is reported once.
    if (!eventListeners_.contains(weak)) {
      eventListeners_.emplace(weak, event->addListener([this, weak, alive = lifetime_.weak()] {
        if (alive.expired()) return;
        if (auto changed = weak.lock()) handleThreadSessionMessageEventChanged(changed);
      }));
    }
    takeEvent(event);
  }
  refreshStatus();
  rebuild(scroll);
  return true;
}

void DatasetChatThreadState::onThreadSessionChanged() {
  // A fold of an event already taken comes here too (after the event's own
  // listener): its rebuild waits for the frame with the event's handling.
  if (!drainThreadSessionMessages()) scheduleFrameWork(false);
}

// The status store follows a fold at once, while the costlier work on rows and view waits for the
// frame.
void DatasetChatThreadState::handleThreadSessionMessageEventChanged(const AgentMessageEventPtr& event) {
  applyToStatusStore(event);
  // A held event is replayed as it is then; nothing to do now.
  if (heldBackIndex_.contains(event.get())) return;
  // An event folded several times within a frame is listed once and handled with the content it
  // has by then.
  if (std::find(changedEvents_.begin(), changedEvents_.end(), event) == changedEvents_.end()) {
    changedEvents_.push_back(event);
  }
  scheduleFrameWork(true);
}

// Folds many requests into one pass after the frame. A wish to scroll sticks: if one of the
// requests asks for it, the single rebuild scrolls.
void DatasetChatThreadState::scheduleFrameWork(bool scroll) {
  frameRebuildScrolls_ = frameRebuildScrolls_ || scroll;
  if (frameWorkScheduled_) return;
  frameWorkScheduled_ = true;
  frames_.addPostFrameCallback([this, alive = lifetime_.weak()] {
    if (alive.expired()) return;
    // Cleared before the work starts, so a change that arrives during the work schedules another
    // frame and is not lost.
    frameWorkScheduled_ = false;
    const bool scrolls = std::exchange(frameRebuildScrolls_, false);
    handleChangedEvents();
    refreshStatus();
    rebuild(scrolls);
  });
}

bool DatasetChatThreadState::handleChangedEvents() {
  if (changedEvents_.empty()) return false;
  // The list is emptied first. Events that change while these are handled go into the new list and
  // wait for the next pass.
  const auto events = std::exchange(changedEvents_, {});
  for (const auto& event : events) {
    const auto& message = event->message();
    const bool model = isModelType(stateShortType(message->type()));
    // The same choice as in takeEvent: model events, events of other threads and events after the
    // load are handled now, and the rest join the held ones. The index admits an event once,
    // however often it changes.
    if (model || rowsLoaded_ || !messageBelongsTo(*event, stateThreadKey(config_.threadPath))) {
      handle(Payload::of(*event), event->attachment(), message);
    } else if (heldBackIndex_.emplace(event.get(), heldBack_.size()).second) {
      heldBack_.push_back({event});
    }
  }
  return true;
}

// Feeds the status store, which needs care with just one type: a tool call's argument delta grows
// as later deltas are folded in, so passing it whole each time would count its beginning again.
// Other messages go in as they are.
void DatasetChatThreadState::applyToStatusStore(const AgentMessageEventPtr& event) {
  const auto& message = event->message();
  const auto* delta = message->as<AgentToolCallArgumentsDelta>();
  if (!delta) {
    statusStore_.apply(*message);
    return;
  }
  const auto& text = delta->delta();
  auto& applied = storeApplied_[event];
  // With "abc" applied and "abcdef" now in the event, `from` is 3 and "def" goes to the store. A
  // text shorter than before is no continuation and is taken whole.
  const auto from = text.size() >= applied ? applied : 0;
  applied = text.size();
  if (from == 0) {
    statusStore_.apply(*message);
    return;
  }
  if (from == text.size()) return;
  // A copy of the message is built with the new part as its "delta"; the shared message itself
  // stays unchanged, because the rows still need its full text.
  Json fields = Json::object();
  for (const auto& [key, value] : message->fields().items()) {
    if (key != "delta") fields[key] = value;
  }
  fields["delta"] = text.substr(from);
  try {
    statusStore_.apply(*AgentMessage::build(message->type(), fields));
  } catch (const std::exception&) {
    // The fields came from a message of this kind; nothing to fold otherwise.
  }
}

void DatasetChatThreadState::takeEvent(const AgentMessageEventPtr& event) {
  const auto& message = event->message();
  // Done before the choice below, so the status already reflects an event that is held back until
  // the rows are loaded.
  applyToStatusStore(event);
  const bool model = isModelType(stateShortType(message->type()));
  if (model || rowsLoaded_ || !messageBelongsTo(*event, stateThreadKey(config_.threadPath))) {
    handle(Payload::of(*event), event->attachment(), message);
    return;
  }
  // Held once: the replay builds the payload from the event, which by then
  // holds every delta folded into it.
  if (heldBackIndex_.emplace(event.get(), heldBack_.size()).second) heldBack_.push_back({event});
}

void DatasetChatThreadState::closeChatSession() {
  sessionListener_ = {};
  removeThreadSessionMessageListeners();
  drainedCount_ = 0;
  // `session_` is emptied before close is called, so code that runs during the close already sees
  // no session.
  if (auto session = std::exchange(session_, nullptr)) session->close().ignore();
}

// ---------------------------------------------------------------------------
// Payloads

bool DatasetChatThreadState::isModelPayload(const ArrowValue& payload) {
  const auto type = textForm(fieldOf(payload, "type")).value_or(std::string());
  return isModelType(stateShortType(type));
}

bool DatasetChatThreadState::agentPayloadBelongsToThread(const ArrowValue& payload) const {
  const auto path = stateThreadKey(config_.threadPath);
  const auto& thread = fieldOf(payload, "thread_id");
  // A usage update may name its thread elsewhere than in "thread_id", so the parsed snapshot
  // decides. The conversion to JSON is made for this type alone.
  if (thread.kind() == ArrowValue::Kind::text && chatTrimmedView(thread.text()) == path) return true;
  if (textForm(fieldOf(payload, "type")) != "tandrel.agent.usage.updated") return false;
  const auto usage = AgentUsageSnapshot::fromPayload(plainJsonFromArrowValue(payload));
  return usage && usage->threadId == path;
}

bool DatasetChatThreadState::shouldBufferAgentPayload(const ArrowValue& payload) const {
  return !isModelPayload(payload) && !rowsLoaded_ && agentPayloadBelongsToThread(payload);
}

// The way in for a payload that did not come as a session event. It is handled at once, even while
// rows load, and has no parsed message, so `handle` parses it for the controller.
void DatasetChatThreadState::handleAgentMessagePayload(const Json& payload,
                                                       const std::optional<QByteArray>& attachment) {
  handle(Payload::of(payload), attachment, nullptr);
}

// The order matters: the debug record sees the payload first, and a usage or model payload that is
// claimed goes no further. The rest may start an answer to a request, then update the live rows,
// then reach the controller.
void DatasetChatThreadState::handle(const Payload& payload, const std::optional<QByteArray>& attachment,
                                    AgentMessagePtr parsed) {
  recordRawAgentDebugPayload(payload.value);
  if (handleUsagePayload(payload.json)) return;
  if (modelController_ && handleModelPayload(*modelController_, stateThreadKey(config_.threadPath), payload.value)) {
    return;
  }
  const auto type = textForm(fieldOf(payload.value, "type"));
  // The answers run as coroutines of their own, so waiting for the user does not hold up the
  // messages behind this one.
  if (type == "tandrel.agent.secret.requested") handleSecretRequestPayload(payload.json).ignore();
  if (type == "tandrel.agent.client_tool_call.requested") handleClientToolCallRequestPayload(payload.json).ignore();
  applyAgentMessagePayload(payload.value, attachment);
  if (!controller_) return;
  try {
    // Session events bring their parsed message along; parsing is needed just for raw payloads.
    if (!parsed) parsed = AgentMessage::fromJson(payload.json);
    controller_->handleAgentMessage(*parsed);
  } catch (const std::exception&) {
    // Not a message the controller can read: the live rows have it anyway.
  }
}

// True means that the payload was a usage snapshot, not that it was used: one for another thread
// also ends the handling here.
bool DatasetChatThreadState::handleUsagePayload(const Json& payload) {
  const auto usage = AgentUsageSnapshot::fromPayload(payload);
  if (!usage) return false;
  if (usage->threadId != stateThreadKey(config_.threadPath)) return true;
  const auto value = arrowValueFromJson(payload);
  ArrowMapBuilder data;
  // The row keeps the full payload under "message", from which latestUsageFromRows reads the
  // snapshot again after a load.
  data.set("kind", "usage");
  data.set("status", "completed");
  data.set("message", value);
  upsert(data.build(), payloadItemId(value), timestampFromPayload(value).value_or(async::now()), payloadTurnId(value));
  // The row is written in either case, but the current figure gives way just to a snapshot that
  // should replace it.
  if (shouldReplaceAgentUsageSnapshot(usage_, *usage)) usage_ = *usage;
  return true;
}

// Keeps the raw form of a payload for the debug rows. Messages with an id have one row, which a
// folded version updates. Others get a key made of item, type, turn and the present number of
// debug rows. Returns true if a row was added or changed.
bool DatasetChatThreadState::recordRawAgentDebugPayload(const ArrowValue& payload) {
  if (!agentPayloadBelongsToThread(payload)) return false;
  const auto itemId = payloadExplicitItemId(payload).value_or(newUuidV4());
  const auto messageId = chatTrimmed(textForm(fieldOf(payload, "message_id")).value_or(std::string()));
  const auto type = textForm(fieldOf(payload, "type")).value_or(std::string());
  std::string key;
  if (!messageId.empty()) {
    key = "message:" + messageId;
  } else {
    key = "live:" + itemId + ":" + type + ":" + textForm(fieldOf(payload, "turn_id")).value_or(std::string()) + ":" +
          std::to_string(debugRows_.size());
  }
  const auto existing = debugRows_.find(key);
  DatasetThreadDebugRow row;
  row.turnId = payloadTurnId(payload);
  row.itemId = itemId;
  row.type = type;
  if (existing != debugRows_.end()) {
    // An updated row keeps its sequence number and so its place. A new one draws from the counter
    // in `rows_`, which puts debug rows and agent rows into one numbering.
    row.sequence = existing->second.sequence;
  } else {
    row.sequence = rows_.nextAgentSequence();
    rows_.setNextAgentSequence(row.sequence + 1);
  }
  if (auto time = timestampFromPayload(payload)) {
    row.timestamp = *time;
  } else {
    // Without a time in the payload, an existing row keeps the time it had instead of jumping to
    // now.
    row.timestamp = existing != debugRows_.end() ? existing->second.timestamp : async::now();
  }
  // The payload passes through withoutSecretValues before it is kept, so this row holds the result
  // of that and not the payload itself.
  row.data = withoutSecretValues(payload);
  if (existing != debugRows_.end() && existing->second == row) return false;
  debugRows_.insert_or_assign(key, std::move(row));
  return true;
}

// The payload is taken by value because the coroutine outlives the call that started it; a
// reference could dangle after the first suspension.
async::Task<void> DatasetChatThreadState::handleClientToolCallRequestPayload(Json payload) {
  // The answer must go to the session that asked, so that one is held here even if the view is
  // bound to another in the meantime.
  auto session = session_;
  if (!session) co_return;
  const auto request = parsedAs<AgentClientToolCallRequested>(payload);
  if (!request) co_return;
  const auto path = stateThreadKey(config_.threadPath);
  if (chatTrimmedView(request->threadId()) != path) co_return;
  // Claimed before the first suspension, so a second view of the session that gets the same
  // request finds it taken and stops.
  if (!claimRequest(session, "client_tool_call:" + request->requestId())) co_return;
  co_await async::bind(lifetime_);

  ContentPtr answer;
  const std::string toolkit = chatTrimmed(request->toolkit());
  const std::string tool = request->tool();
  if (clientToolCallNeedsConfirmation(toolkit, tool)) {
    // With no way to ask the user, the call is refused with an error the agent can read, and the
    // tool does not run.
    if (!config_.confirmClientToolCall) {
      answer = std::make_shared<ErrorContent>("The tool '" + tool + "' of the client toolkit '" + toolkit +
                                              "' changes files or runs commands and needs the user's "
                                              "confirmation, which this thread cannot ask for.");
    } else {
      bool allowed = false;
      try {
        auto confirming = config_.confirmClientToolCall({path, config_.agentName, toolkit, tool, request->arguments()});
        allowed = co_await confirming;
      } catch (...) {
        // A confirmation that fails counts as a refusal, the same as a plain no.
        allowed = false;
      }
      if (!allowed) {
        answer = std::make_shared<ErrorContent>("The user did not allow the tool '" + tool +
                                                "' of the client toolkit '" + toolkit + "' to run.");
      }
    }
  }
  // An answer made above is a refusal, so the tool is reached just when none exists yet.
  if (!answer) {
    if (!controller_) {
      answer = std::make_shared<ErrorContent>("Client toolkit '" + tool + "' is not registered.");
    } else {
      auto running = controller_->executeClientToolCall(*request);
      answer = co_await running;
    }
  }
  try {
    auto sent = session->respondToClientToolCall(request->requestId(), *answer, request->turnId());
    co_await sent;
  } catch (...) {
    // A failed send is logged and not tried again; the request id stays claimed.
    stateLogger().warning("the answer to a client tool call was not sent: " +
                          failureTextForm(std::current_exception()));
  }
}

SecretRequestContext DatasetChatThreadState::secretContext() const {
  SecretRequestContext context{stateThreadKey(config_.threadPath), config_.agentName, std::nullopt};
  // The cast gives null for another kind of client and for no client at all. The participant id
  // then stays absent.
  if (const auto* messaging = dynamic_cast<const MessagingChatClient*>(chatClient_)) {
    context.agentParticipantId = messaging->threadAgentId(context.threadPath);
  }
  return context;
}

// Follows the tool call handler: check the thread, claim the request, then ask. The difference is
// that the response goes out through the client, so it also works without an open session, in
// which case there is nothing to claim against.
async::Task<void> DatasetChatThreadState::handleSecretRequestPayload(Json payload) {
  auto* client = chatClient_;
  if (!client) co_return;
  const auto request = parsedAs<AgentSecretRequested>(payload);
  if (!request) co_return;
  const auto path = stateThreadKey(config_.threadPath);
  if (chatTrimmedView(request->threadId()) != path) co_return;
  if (session_ && !claimRequest(session_, "secret:" + request->requestId())) co_return;
  co_await async::bind(lifetime_);

  // The ids that tie the response to its request. The four absent fields are what an answer fills
  // in; the failure cases below copy this base and set `error`.
  const AgentSecretResponse::Fields base{request->threadId(), request->turnId(), request->requestId(),
                                         std::nullopt,        std::nullopt,       std::nullopt,
                                         std::nullopt};
  std::shared_ptr<const AgentSecretResponse> response;
  if (!config_.secretRequestHandler) {
    auto fields = base;
    fields.error = "No secret request handler is configured.";
    response = AgentSecretResponse::create(fields);
  } else {
    try {
      auto asking = config_.secretRequestHandler(secretContext(), *request);
      response = co_await asking;
    } catch (...) {
      auto fields = base;
      fields.error = failureTextForm(std::current_exception());
      response = AgentSecretResponse::create(fields);
    }
    // A handler may return without a response. That becomes an error too, so the agent is told
    // instead of being left waiting.
    if (!response) {
      auto fields = base;
      fields.error = "The secret request was not answered.";
      response = AgentSecretResponse::create(fields);
    }
  }
  try {
    auto sent = client->sendAgentMessage(response);
    co_await sent;
  } catch (...) {
    stateLogger().warning("the answer to a secret request was not sent: " + failureTextForm(std::current_exception()));
  }
}

// ---------------------------------------------------------------------------
// Pending user messages

std::vector<PendingAgentMessage> DatasetChatThreadState::pendingAgentMessagesForThread() const {
  const auto path = stateThreadKey(config_.threadPath);
  std::vector<PendingAgentMessage> out;
  std::map<std::string, std::size_t> at;
  // Joins the lists by message id. A later source replaces the message but keeps its place: a, b
  // followed by a newer b and c gives a, the newer b, c.
  const auto merge = [&](const std::vector<PendingAgentMessage>& source) {
    for (const auto& message : source) {
      const auto found = at.find(message.id);
      if (found != at.end()) {
        out[found->second] = message;
      } else {
        at.emplace(message.id, out.size());
        out.push_back(message);
      }
    }
  };
  // The order of these calls sets the priority: the store's present state overrides the last
  // resolved status, and the controller's version overrides both.
  merge(status_.pendingAgentMessages);
  merge(resolveChatThreadStatusFromStore(path, statusStore_).pendingAgentMessages);
  if (controller_) merge(controller_->pendingAgentMessagesForPath(path));
  return out;
}

// Shows a pending message as a user row once its turn starts. A message that already has a live
// row is left alone, since that row may hold more than the pending copy does.
bool DatasetChatThreadState::materializePendingMessage(const std::optional<std::string>& messageId) {
  if (!messageId || chatTrimmedView(*messageId).empty()) return false;
  if (rows_.liveRows().contains(*messageId)) return false;
  const auto pending = pendingAgentMessagesForThread();
  const auto found = std::find_if(pending.begin(), pending.end(),
                                  [&](const PendingAgentMessage& message) { return message.id == *messageId; });
  if (found == pending.end()) return false;
  ArrowValue::List attachments;
  for (const auto& attachment : found->attachments) {
    const auto url = normalizeAgentAttachmentUrl(attachment.url);
    // An attachment whose url cannot be normalized is left out; the message itself is still shown.
    if (!url) continue;
    ArrowMapBuilder entry;
    entry.set("url", *url);
    if (attachment.name && !chatTrimmedView(*attachment.name).empty()) entry.set("name", chatTrimmed(*attachment.name));
    attachments.push_back(entry.build());
  }
  ArrowMapBuilder data;
  data.set("kind", "message");
  data.set("role", "user");
  data.set("text", found->text);
  if (found->senderName) data.set("sender_name", *found->senderName);
  data.set("attachments", ArrowValue::list(std::move(attachments)));
  // The row takes the time the message was created, so it stands where the user sent it and not
  // where the turn began.
  return upsert(data.build(), *messageId, found->createdAt.value_or(async::now()), std::nullopt);
}

// ---------------------------------------------------------------------------
// Stored rows and the view

void DatasetChatThreadState::startWatch() {
  const auto path = stateThreadKey(config_.threadPath);
  // Makes the callbacks of earlier loads and retries stale: each compares its own number with this
  // one before it acts.
  const auto generation = ++loadGeneration_;
  retryTimer_.cancel();
  rowsSubscription_.cancel();
  statusStore_.clearThread(path);
  rows_.clear();
  debugRows_.clear();
  heldBack_.clear();
  heldBackIndex_.clear();
  changedEvents_.clear();
  textStreams_.clear();
  reasoningStreams_.clear();
  fileStreams_.clear();
  // The counts of applied text and audio must go together with the rows and streams. If they
  // stayed, a message applied anew would bring just its tail into an empty row.
  appliedParts_.clear();
  playedAudio_.clear();
  audioPlayer_->stopAll().ignore();
  loadError_ = nullptr;
  loadFailed_ = false;
  // From here on events of this thread are held back instead of being applied to rows that are
  // still missing.
  rowsLoaded_ = false;
  usage_.reset();
  // A temporary thread, or one without a source, has no rows to wait for. It counts as loaded at
  // once, and its events are handled as they come.
  if (!isTmpThreadPath(path) && config_.rowsSource) {
    loadDatasetRows(generation);
    return;
  }
  rowsLoaded_ = true;
  materializePendingMessagesForThread();
}

void DatasetChatThreadState::loadDatasetRows(std::uint64_t generation) {
  retryTimer_.cancel();
  rowsSubscription_.cancel();
  // The batches gather in a map of their own, shared by the callbacks, so the view does not see a
  // half-read table.
  auto rows = std::make_shared<DatasetThreadRows::RowMap>();
  try {
    const auto ref = DatasetThreadRef::parse(config_.threadPath);
    if (!config_.rowsSource) {
      rowsLoaded_ = true;
      return;
    }
    const auto alive = lifetime_.weak();
    // Each callback tests that the object still lives before it reads the generation, since `this`
    // may be gone.
    const auto current = [this, alive, generation] { return !alive.expired() && generation == loadGeneration_; };
    rowsSubscription_ = (*config_.rowsSource)(ref.namespacePath, ref.table)
                            .listen(
                                [this, rows, current](const std::vector<ArrowRow>& batch) {
                                  if (!current()) return;
                                  std::vector<DatasetThreadRow> converted;
                                  converted.reserve(batch.size());
                                  for (const auto& row : batch) converted.push_back(DatasetThreadRow::fromArrowRow(row));
                                  applyRowsToMap(std::move(converted), *rows);
                                },
                                [this, current, generation](std::exception_ptr error) {
                                  if (current()) handleTableLoadError(error, generation);
                                },
                                [this, rows, current, generation] {
                                  if (current()) finishDatasetRowsLoad(std::move(*rows), generation);
                                });
  } catch (...) {
    loadError_ = std::current_exception();
    loadFailed_ = true;
    rowsLoaded_ = true;
  }
}

// The order of the steps counts: the stored rows are installed and matched with the live ones, and
// the sequence counter moves past them, before held events are replayed and take their numbers
// from it.
void DatasetChatThreadState::finishDatasetRowsLoad(DatasetThreadRows::RowMap rows, std::uint64_t generation) {
  if (!lifetime_.isAlive() || generation != loadGeneration_) return;
  rows_.installStoredRows(std::move(rows));
  rows_.reconcileLiveRowsWithStoredStreams();
  rows_.advanceNextAgentSequencePastDatasetRows();
  // Must be set before the replay, which begins with the changed events; without it they would be
  // held back once more.
  rowsLoaded_ = true;
  replayHeldBack();
  // Worked out after the replay so that usage rows from the held events count as well as the
  // stored ones.
  usage_ = latestUsageFromRows();
  refreshStatus();
  rebuild(true);
}

void DatasetChatThreadState::handleTableLoadError(const std::exception_ptr& error, std::uint64_t generation) {
  if (!lifetime_.isAlive() || generation != loadGeneration_) return;
  // A table that does not exist yet is not an error to show: the thread may simply have no rows
  // written. The state stays unloaded, new events go on being held, and the load is tried again.
  if (isDatasetTableNotFoundError(error)) {
    loadError_ = nullptr;
    loadFailed_ = false;
    rowsLoaded_ = false;
    scheduleDatasetLoadRetry(generation);
  } else {
    loadError_ = error;
    loadFailed_ = true;
    rowsLoaded_ = true;
  }
  rebuild(false);
}

// Tries again after half a second under the same generation, so a new startWatch makes the waiting
// retry void. Each further miss comes back here, which repeats the attempt until the table is
// found or another error ends it.
void DatasetChatThreadState::scheduleDatasetLoadRetry(std::uint64_t generation) {
  retryTimer_.cancel();
  retryTimer_ = async::Timer::singleShot(std::chrono::milliseconds(500), [this, alive = lifetime_.weak(), generation] {
    if (!alive.expired() && generation == loadGeneration_) loadDatasetRows(generation);
  });
}

void DatasetChatThreadState::replayHeldBack() {
  handleChangedEvents();
  // Payloads held back while the replay runs wait for the next pass.
  while (!heldBack_.empty()) {
    auto held = std::exchange(heldBack_, {});
    // The index is cleared with the list, or an event held again during the replay would be taken
    // for one already waiting and be lost.
    heldBackIndex_.clear();
    for (const auto& entry : held) handle(Payload::of(*entry.event), std::nullopt, entry.event->message());
  }
}

// Finds the usage to show by going through stored and live rows in their order and letting each
// snapshot replace the one before where shouldReplaceAgentUsageSnapshot agrees. At equal order the
// stable sort keeps stored rows ahead of live ones.
std::optional<AgentUsageSnapshot> DatasetChatThreadState::latestUsageFromRows() const {
  std::vector<DatasetThreadRows::EntryPtr> ordered;
  for (const auto* rows : {&rows_.storedRows(), &rows_.liveRows()}) {
    for (const auto& [key, entry] : *rows) ordered.push_back(entry);
  }
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a->order < b->order; });
  const auto path = stateThreadKey(config_.threadPath);
  std::optional<AgentUsageSnapshot> current;
  for (const auto& entry : ordered) {
    const auto& data = entry->row.data;
    if (data.kind() != ArrowValue::Kind::map) continue;
    std::optional<ArrowValue> payload;
    // Usage comes in two shapes: a row that is the agent payload itself, or a row of kind "usage",
    // as handleUsagePayload writes it, with the payload under "message".
    if (entry->type == "tandrel.agent.usage.updated") {
      payload = data;
    } else if (textForm(fieldOf(data, "kind")) == "usage") {
      payload = mapValue(fieldOf(data, "message"));
    }
    if (!payload) continue;
    const auto usage = AgentUsageSnapshot::fromPayload(plainJsonFromArrowValue(*payload));
    if (!usage || usage->threadId != path) continue;
    if (shouldReplaceAgentUsageSnapshot(current, *usage)) current = *usage;
  }
  return current;
}

// Completes the current load with rows that are already at hand, through the same steps as a
// streamed load, replay included.
void DatasetChatThreadState::finishFirstRowsLoad(std::vector<DatasetThreadRow> rows) {
  DatasetThreadRows::RowMap map;
  applyRowsToMap(std::move(rows), map);
  finishDatasetRowsLoad(std::move(map), loadGeneration_);
}

bool DatasetChatThreadState::applyRowsToMap(std::vector<DatasetThreadRow> rows, DatasetThreadRows::RowMap& map) {
  return rows_.applyRowsToMap(std::move(rows), map, [this](const DatasetThreadRow& stored) {
    // Once a row is stored, the debug rows that stood in for it are removed, so the same message
    // is not listed twice.
    removeReconciledAgentDebugRowsForDatasetRow(debugRows_, stored);
  });
}

void DatasetChatThreadState::refreshStatus() {
  status_ = resolveChatThreadStatusFromStore(stateThreadKey(config_.threadPath), statusStore_);
  // The model cannot be changed while a turn is active; the lock opens when the resolved status
  // has no turn any more.
  if (modelController_) modelController_->setLocked(status_.turnId.has_value());
}

// Listeners hear of the change first and the scroll follows, so that it aims at the bottom of the
// new content.
void DatasetChatThreadState::rebuild(bool scroll) {
  if (!lifetime_.isAlive()) return;
  notifyListeners();
  if (scroll && controller_) controller_->scrollThreadToBottom(false);
}

void DatasetChatThreadState::didUpdateWidget(DatasetChatThread next) {
  // `config_` is replaced before the comparisons, because the helpers called below read the new
  // values from it.
  const DatasetChatThread old = std::exchange(config_, std::move(next));
  if (old.composerKey != config_.composerKey) composerInputKey_ = composerKeyFor(config_);
  if (old.controller != config_.controller) {
    controller_ = config_.controller;
    // The key may come from the controller's address, so a new controller can need a new key even
    // if composerKey is unchanged.
    composerInputKey_ = composerKeyFor(config_);
  }
  if (old.modelController != config_.modelController) {
    // The handler is taken off the old model controller while the pointer still leads to it; that
    // controller may live on with its owner.
    if (modelController_) modelController_->unbindChangeHandler(this);
    modelController_ = config_.modelController;
    bindModelController();
  }
  const bool pathChanged = old.threadPath != config_.threadPath;
  const bool sourceChanged = old.rowsSource != config_.rowsSource;
  const bool identityChanged =
      pathChanged || sourceChanged || old.agentName != config_.agentName || old.chatClient != config_.chatClient;
  if (identityChanged) usage_.reset();
  refreshStatus();
  // As in the constructor, the state is reset before the session is bound. A change of the agent's
  // name alone reloads no rows, and bindChatSession keeps its session if client and path are the
  // same.
  if (pathChanged || sourceChanged) startWatch();
  if (identityChanged) bindChatSession();
  rebuild(false);
}

}  // namespace tandrel::chat
