/*
 * Expands the kind list twice: first into forward declarations, so that the `create` signatures
 * can name their return types, and later into the full class definitions. The `AgentKindCreate`
 * specializations and the accessor macros sit between the two, because a kind's class derives from
 * its specialization and its getters are picked by pasting the rule name onto a macro prefix. The
 * getters only read fields the message already holds; defaults and checks are applied when the
 * message table reads the JSON. Those sections therefore have to stay in this order.
 */
#pragma once

// The 81 agent message kinds and the classes of keys they share, expanded
// from the kind list (agent_message_kind_list.h): each class names its type
// text (`kType`) and its id (`kId`) and reads its keys through typed
// accessors; the keys, their reading rules and their order are the list's.
// Kinds the app builds itself have a typed `create`, declared below; any
// kind can also be built from its keys with `AgentMessage::build<Kind>(json)`.
//
// Several kinds derive from another kind and differ only in their type
// (`TurnStarted` is a `TurnInterruptAccepted`, `AgentToolCallStarted` an
// `AgentToolCallPending` ...), so `is<TurnInterruptAccepted>()` holds for all
// of them.

#include "tandrel_agents/messages/agent_capability_records.h"
#include "tandrel_agents/messages/agent_error.h"
#include "tandrel_agents/messages/agent_kind_id.h"
#include "tandrel_agents/messages/agent_media_records.h"
#include "tandrel_agents/messages/agent_message.h"
#include "tandrel_agents/messages/agent_progress_records.h"
#include "tandrel_agents/messages/agent_thread_records.h"
#include "tandrel_agents/messages/agent_turn_records.h"

#include "tandrel/specs/agent_input_content.h"
#include "tandrel/wire/content.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

using AgentInputContentList = std::vector<AgentInputContent>;

// ---------------------------------------------------------------------------
// The typed constructors of the kinds the app sends. A kind's class derives
// from its AgentKindCreate, so `StartThread::create` and `StartThread::Fields`
// are these; kinds the app only receives have none.

template <class Kind>
struct AgentKindCreate {
  // Deleted rather than left out, so that `using AgentKindCreate<Class>::create` in the class
  // macro has something to name for a kind without a specialization. Only a call to `create()` on
  // such a kind fails, and it fails at compile time.
  static void create() = delete;
};

#include "tandrel_agents/messages/agent_kind_list_begin.h"
#undef TANDREL_AGENT_KIND
// A bare declaration is enough here: `std::shared_ptr<const Class>` in a function declaration does
// not need the complete type.
#define TANDREL_AGENT_KIND(Class, typeText, Base, finality) class Class;
#include "tandrel_agents/messages/agent_message_kind_list.h"
#include "tandrel_agents/messages/agent_kind_list_end.h"

// The settings a thread start and a turn start share (the kind list's turn
// settings), after the keys that only one of them has.
#define TANDREL_AGENT_TURN_SETTING_MEMBERS                                 \
  std::optional<std::string> backend;                                      \
  std::optional<std::string> provider;                                     \
  std::optional<std::string> model;                                        \
  std::optional<std::string> voice;                                        \
  std::optional<std::vector<std::string>> outputModalities;                \
  std::optional<std::string> instructions;                                 \
  std::optional<TurnMcpConfig> mcp;                                        \
  std::optional<std::vector<ClientToolkitDescription>> clientToolkits;     \
  std::optional<TurnToolkits> toolkits;                                    \
  std::optional<ToolChoice> toolChoice;

// A specialization has to be declared before anything instantiates it, and the base clause of
// `StartThread` further down does just that. Moving this below the class expansion would not
// compile.
template <>
struct AgentKindCreate<StartThread> {
  // Every member is optional, so an empty `Fields` is a valid request.
  struct Fields {
    // Unset and an empty list are two different values here. `TurnStart::Fields` has a plain list
    // instead, so its content cannot be unset.
    std::optional<AgentInputContentList> content;
    std::optional<std::string> name;
    std::optional<std::string> realtimeProtocol;
    // Pastes the shared settings in as direct members. With a common base struct they could not be
    // named beside the own members in one designated initializer such as `{.name = ..., .model =
    // ...}`.
    TANDREL_AGENT_TURN_SETTING_MEMBERS
  };
  // The `= {}` works because `Fields` has no default member initializers. GCC and Clang reject
  // such a default argument when a nested struct has them, since they are not usable until the
  // enclosing struct is complete.
  [[nodiscard]] static std::shared_ptr<const StartThread> create(const Fields& fields = {},
                                                                 const AgentMessageOptions& options = {});
};

// Thread requests with nothing but the thread id.
#define TANDREL_AGENT_THREAD_REQUEST(Class)                                                               \
  template <>                                                                                            \
  struct AgentKindCreate<Class> {                                                                        \
    [[nodiscard]] static std::shared_ptr<const Class> create(std::string threadId,                       \
                                                             const AgentMessageOptions& options = {});  \
  }

// The macro leaves out the final semicolon of the struct, so the one written after each use
// completes the declaration.
TANDREL_AGENT_THREAD_REQUEST(ClearThread);
TANDREL_AGENT_THREAD_REQUEST(CloseThread);
TANDREL_AGENT_THREAD_REQUEST(DeleteThread);
// Grouped with the thread requests because its `create` takes a thread id too, unlike
// `ModelsRequest` below, which takes only options.
TANDREL_AGENT_THREAD_REQUEST(CapabilitiesRequest);

#undef TANDREL_AGENT_THREAD_REQUEST

// Requests without keys of their own.
#define TANDREL_AGENT_PLAIN_REQUEST(Class)                                                                \
  template <>                                                                                            \
  struct AgentKindCreate<Class> {                                                                        \
    [[nodiscard]] static std::shared_ptr<const Class> create(const AgentMessageOptions& options = {});  \
  }

// The single parameter has a default, so `WatchThreads::create()` compiles, while the same call on
// a kind without a specialization hits the deleted function.
TANDREL_AGENT_PLAIN_REQUEST(WatchThreads);
TANDREL_AGENT_PLAIN_REQUEST(UnwatchThreads);
TANDREL_AGENT_PLAIN_REQUEST(ModelsRequest);

#undef TANDREL_AGENT_PLAIN_REQUEST

template <>
struct AgentKindCreate<OpenThread> {
  // `threadId` is the one member that is not optional. The struct cannot tell a thread id that was
  // left out from an empty one, so the caller has to set it.
  struct Fields {
    std::string threadId;
    std::optional<std::string> backend;
    // Three states: unset, true and false. Code that fills this in should leave it unset when it
    // has no opinion, not write false.
    std::optional<bool> load;
    std::optional<std::string> sinceTurn;
  };
  [[nodiscard]] static std::shared_ptr<const OpenThread> create(const Fields& fields,
                                                                const AgentMessageOptions& options = {});
};

template <>
struct AgentKindCreate<RenameThread> {
  // Both arguments are strings, so the compiler does not notice when they are swapped: the thread
  // id comes first, the new name second.
  [[nodiscard]] static std::shared_ptr<const RenameThread> create(std::string threadId, std::string name,
                                                                  const AgentMessageOptions& options = {});
};

template <>
struct AgentKindCreate<ListThreads> {
  // `create()` means a limit of 200 at offset 0. The options come last, so passing them means
  // writing both numbers out: `create(200, 0, options)`.
  [[nodiscard]] static std::shared_ptr<const ListThreads> create(std::int64_t limit = 200,
                                                                 std::int64_t offset = 0,
                                                                 const AgentMessageOptions& options = {});
};

template <>
struct AgentKindCreate<TurnStart> {
  struct Fields {
    std::string threadId;
    // Optional only when starting a turn; steering and interrupting take the turn id as a required
    // argument.
    std::optional<std::string> turnId;
    // Not optional: a turn start without input still carries an empty list.
    AgentInputContentList content;
    TANDREL_AGENT_TURN_SETTING_MEMBERS
  };
  [[nodiscard]] static std::shared_ptr<const TurnStart> create(const Fields& fields,
                                                               const AgentMessageOptions& options = {});
};

template <>
struct AgentKindCreate<TurnSteer> {
  // The ids are taken by value and can be moved in, while the content list is only borrowed for
  // the call.
  [[nodiscard]] static std::shared_ptr<const TurnSteer> create(std::string threadId, std::string turnId,
                                                               const AgentInputContentList& content,
                                                               const AgentMessageOptions& options = {});
};

template <>
struct AgentKindCreate<TurnInterrupt> {
  // Takes its ids in the order thread, then turn, as do the other `create` functions that have
  // both as arguments. Both are plain strings, so a new one should keep this order.
  [[nodiscard]] static std::shared_ptr<const TurnInterrupt> create(std::string threadId, std::string turnId,
                                                                   const AgentMessageOptions& options = {});
};

template <>
struct AgentKindCreate<ChangeModel> {
  // Names its four settings by hand instead of using the shared member macro, which would also add
  // the instructions, toolkits and the other turn-only settings.
  struct Fields {
    std::string threadId;
    std::optional<std::string> backend;
    std::optional<std::string> provider;
    std::optional<std::string> model;
    std::optional<std::string> voice;
  };
  [[nodiscard]] static std::shared_ptr<const ChangeModel> create(const Fields& fields,
                                                                 const AgentMessageOptions& options = {});
};

template <>
struct AgentKindCreate<AgentConnectionStatus> {
  // Has no thread id, unlike the other `Fields` structs with a required member: only `status` must
  // be filled in.
  struct Fields {
    std::string status;
    std::optional<std::string> message;
    std::optional<std::string> reason;
    // A double, so fractions of a second such as 0.5 can be given; unset is distinct from a wait
    // of 0.
    std::optional<double> retryInSeconds;
  };
  [[nodiscard]] static std::shared_ptr<const AgentConnectionStatus> create(
      const Fields& fields, const AgentMessageOptions& options = {});
};

// The decision on a tool call whose approval was requested.
#define TANDREL_AGENT_TOOL_CALL_DECISION(Class)                                                           \
  template <>                                                                                            \
  struct AgentKindCreate<Class> {                                                                        \
    [[nodiscard]] static std::shared_ptr<const Class> create(std::string threadId, std::string turnId,   \
                                                             std::string itemId,                         \
                                                             const AgentMessageOptions& options = {});  \
  }

// Both decisions need all three ids, in the order thread, turn, item.
TANDREL_AGENT_TOOL_CALL_DECISION(ApproveAgentToolCall);
TANDREL_AGENT_TOOL_CALL_DECISION(RejectAgentToolCall);

#undef TANDREL_AGENT_TOOL_CALL_DECISION

template <>
struct AgentKindCreate<AgentClientToolCallResponse> {
  // The third id is a request id, not the item id the two decisions above take. Both are strings,
  // so mixing them up compiles.
  [[nodiscard]] static std::shared_ptr<const AgentClientToolCallResponse> create(
      std::string threadId, std::string turnId, std::string requestId, const Content& response,
      const AgentMessageOptions& options = {});
};

template <>
struct AgentKindCreate<AgentSecretResponse> {
  // The three ids are required. The type does not tie the four optional members to each other, so
  // any combination compiles and the caller chooses which to set.
  struct Fields {
    std::string threadId;
    std::string turnId;
    std::string requestId;
    std::optional<std::string> value;
    std::optional<std::string> authorizationCode;
    std::optional<std::string> redirectUri;
    std::optional<std::string> error;
  };
  [[nodiscard]] static std::shared_ptr<const AgentSecretResponse> create(
      const Fields& fields, const AgentMessageOptions& options = {});
};

template <>
struct AgentKindCreate<AgentRealtimeAudioChunk> {
  // The audio data has a default and the format has not, so a chunk can be sent with a format
  // alone. The table's `bytes` reader stores no key for empty data.
  [[nodiscard]] static std::shared_ptr<const AgentRealtimeAudioChunk> create(
      std::string threadId, const AgentAudioFormat& format, const QByteArray& data = {},
      const AgentMessageOptions& options = {});
};

template <>
struct AgentKindCreate<AgentRealtimeAudioCommit> {
  // Only the thread id is required; unlike a turn steer, a commit can be built without naming a
  // turn.
  struct Fields {
    std::string threadId;
    std::optional<std::string> turnId;
    std::optional<std::string> text;
    std::optional<std::string> status;
    std::optional<std::string> transcriptionItemId;
  };
  [[nodiscard]] static std::shared_ptr<const AgentRealtimeAudioCommit> create(
      const Fields& fields, const AgentMessageOptions& options = {});
};

// ---------------------------------------------------------------------------
// The classes. Each reading rule of the list gives its key an accessor of
// one shape; a class's keys are its base's followed by its own.

// clang-format off
#define TANDREL_AGENT_GETTER(Type, name, read) [[nodiscard]] Type name() const { return read; }
// Returns a reference, not a copy, so treat it as tied to the message's lifetime and copy the
// string to keep it longer.
#define TANDREL_AGENT_ACCESSOR_req(name, key) TANDREL_AGENT_GETTER(const std::string&, name, stringField(key))
// The fallback is ignored here because the table's reader has already stored it when the key held
// no string. By the time a getter runs, the key is present like a required one.
#define TANDREL_AGENT_ACCESSOR_textOr(name, key, fallback) TANDREL_AGENT_ACCESSOR_req(name, key)
#define TANDREL_AGENT_ACCESSOR_opt(name, key) TANDREL_AGENT_GETTER(std::optional<std::string>, name, optionalStringField(key))
#define TANDREL_AGENT_ACCESSOR_flag(name, key) TANDREL_AGENT_GETTER(bool, name, boolField(key))
#define TANDREL_AGENT_ACCESSOR_boolOpt(name, key) TANDREL_AGENT_GETTER(std::optional<bool>, name, optionalBoolField(key))
#define TANDREL_AGENT_ACCESSOR_reqInt(name, key) TANDREL_AGENT_GETTER(std::int64_t, name, intField(key))
#define TANDREL_AGENT_ACCESSOR_intOr(name, key, fallback) TANDREL_AGENT_ACCESSOR_reqInt(name, key)
// The count was worked out and stored when the message was read, so the getter needs only the
// integer and not `listKey`.
#define TANDREL_AGENT_ACCESSOR_intOrCountOf(name, key, listKey) TANDREL_AGENT_ACCESSOR_reqInt(name, key)
#define TANDREL_AGENT_ACCESSOR_intOpt(name, key) TANDREL_AGENT_GETTER(std::optional<std::int64_t>, name, optionalIntField(key))
// For a key a derived kind drops: absent rather than a wrong key.
#define TANDREL_AGENT_ACCESSOR_intOptDroppable(name, key) TANDREL_AGENT_GETTER(std::optional<std::int64_t>, name, heldIntField(key))
#define TANDREL_AGENT_ACCESSOR_doubleOpt(name, key) TANDREL_AGENT_GETTER(std::optional<double>, name, optionalDoubleField(key))
// The pointer stands for an optional reference: the object is not copied, and callers must check
// for null before using it.
#define TANDREL_AGENT_ACCESSOR_mapOpt(name, key) TANDREL_AGENT_GETTER(const Json*, name, optionalObjectField(key))
#define TANDREL_AGENT_ACCESSOR_mapOrEmpty(name, key) TANDREL_AGENT_GETTER(const Json&, name, objectField(key))
// `reqMap`, `doubleMap` and `mapOrEmpty` differ only while reading. Each of them leaves an object
// under the key, so one getter serves all three.
#define TANDREL_AGENT_ACCESSOR_reqMap(name, key) TANDREL_AGENT_ACCESSOR_mapOrEmpty(name, key)
#define TANDREL_AGENT_ACCESSOR_doubleMap(name, key) TANDREL_AGENT_ACCESSOR_mapOrEmpty(name, key)
// Hands out the list as raw JSON; its elements are not turned into a record type.
#define TANDREL_AGENT_ACCESSOR_mapListOpt(name, key) TANDREL_AGENT_GETTER(const Json*, name, field(key))
#define TANDREL_AGENT_ACCESSOR_stringListOpt(name, key) \
  TANDREL_AGENT_GETTER(std::optional<std::vector<std::string>>, name, optionalStringListField(key))
// Variadic because the fallback may be missing, and because a braced list such as `{"a", "b"}`
// reaches the preprocessor as two arguments.
#define TANDREL_AGENT_ACCESSOR_stringListOr(name, key, ...) \
  TANDREL_AGENT_GETTER(std::vector<std::string>, name, stringListField(key))
// The table's reader leaves the key out for empty bytes, so `bytesField` has to cope with an
// absent key.
#define TANDREL_AGENT_ACCESSOR_bytes(name, key) TANDREL_AGENT_GETTER(QByteArray, name, bytesField(key))
// Returns the record by value, so each call gives a separate object. Keep it in a local when
// several of its members are needed.
#define TANDREL_AGENT_ACCESSOR_recordReq(name, key, R) TANDREL_AGENT_GETTER(R, name, recordField<R>(key))
#define TANDREL_AGENT_ACCESSOR_recordOpt(name, key, R) \
  TANDREL_AGENT_GETTER(std::optional<R>, name, optionalRecordField<R>(key))
#define TANDREL_AGENT_ACCESSOR_recordListOr(name, key, R) \
  TANDREL_AGENT_GETTER(std::vector<R>, name, recordListField<R>(key))
#define TANDREL_AGENT_ACCESSOR_recordListOpt(name, key, R) \
  TANDREL_AGENT_GETTER(std::optional<std::vector<R>>, name, optionalRecordListField<R>(key))
#define TANDREL_AGENT_ACCESSOR_inputContent(name, key) TANDREL_AGENT_ACCESSOR_recordListOr(name, key, AgentInputContent)
#define TANDREL_AGENT_ACCESSOR_inputContentOpt(name, key) TANDREL_AGENT_ACCESSOR_recordListOpt(name, key, AgentInputContent)
#define TANDREL_AGENT_ACCESSOR_threadEntries(name, key) TANDREL_AGENT_ACCESSOR_recordListOr(name, key, AgentThreadListEntry)
// Reads like a required record because the table stores the realtime default whenever the incoming
// value is not an object.
#define TANDREL_AGENT_ACCESSOR_audioFormatOrDefault(name, key) TANDREL_AGENT_ACCESSOR_recordReq(name, key, AgentAudioFormat)
// Uses `heldValue` with a lambda because toolkits are read by a free function, not by an
// `R::fromJson` as the record getters expect.
#define TANDREL_AGENT_ACCESSOR_toolkitsOpt(name, key) \
  TANDREL_AGENT_GETTER(std::optional<TurnToolkits>, name, heldValue(key, [](const Json& m) { return turnToolkitsFromJson(m); }))
// `heldValue` gives an optional around a pointer; `value_or(nullptr)` flattens the two, so callers
// have one empty state to test. The content is rebuilt from the held header on each call.
#define TANDREL_AGENT_ACCESSOR_contentOpt(name, key) \
  TANDREL_AGENT_GETTER(ContentPtr, name, heldValue(key, [](const Json& h) { return readContent(h); }).value_or(nullptr))
// Same getter as the optional rule; the requirement is enforced when the message is read.
#define TANDREL_AGENT_ACCESSOR_contentReq(name, key) TANDREL_AGENT_ACCESSOR_contentOpt(name, key)
// clang-format on

#define TANDREL_AGENT_FINALITY_final final
#define TANDREL_AGENT_FINALITY_open

#include "tandrel_agents/messages/agent_kind_list_begin.h"
#undef TANDREL_AGENT_BASE
#undef TANDREL_AGENT_KIND
#undef TANDREL_AGENT_FIELD
#undef TANDREL_AGENT_END
// Opens a class body and leaves it open: the list's field entries that follow become its members,
// until the end entry closes it. The inherited constructors let `makeMessage` pass the message
// parts straight down.
#define TANDREL_AGENT_BASE(Class, Base) \
  class Class : public Base {           \
  public:                               \
    using Base::Base;
// The pasted `finality` gives the keyword for `final` and nothing for `open`. The
// using-declaration for `create` is needed when the base is itself a kind: `TurnStarted` would
// otherwise find one `create` through `TurnInterruptAccepted` and one through its own
// `AgentKindCreate`, and the call would be ambiguous. `kType` and `kId` likewise hide those of the
// base.
#define TANDREL_AGENT_KIND(Class, typeText, Base, finality)                           \
  class Class TANDREL_AGENT_FINALITY_##finality : public Base, public AgentKindCreate<Class> { \
  public:                                                                             \
    static constexpr std::string_view kType = typeText;                               \
    static constexpr AgentKindId kId = AgentKindId::Class;                            \
    using Base::Base;                                                                 \
    using AgentKindCreate<Class>::create;
// The variadic part carries the key plus whatever the rule adds, such as a fallback or a record
// type. An entry `(opt, turnId, "turn_id")` becomes a getter `turnId()` that returns
// `optionalStringField("turn_id")`.
#define TANDREL_AGENT_FIELD(rule, name, ...) TANDREL_AGENT_ACCESSOR_##rule(name, __VA_ARGS__)
#define TANDREL_AGENT_END(Class) \
  }                              \
  ;
#include "tandrel_agents/messages/agent_message_kind_list.h"
#include "tandrel_agents/messages/agent_kind_list_end.h"

#undef TANDREL_AGENT_TURN_SETTING_MEMBERS
#undef TANDREL_AGENT_FINALITY_final
#undef TANDREL_AGENT_FINALITY_open

}  // namespace tandrel
