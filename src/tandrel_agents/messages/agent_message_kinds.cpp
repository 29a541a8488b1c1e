/*
 * Defines the create functions that turn plain argument values into finished messages of one kind.
 * A create gathers its arguments in a struct whose member names match the kind's accessors and
 * hands it to make. From there writeKeys, generated per class by expanding the kind list, climbs
 * to the root class and writes keys on the way back down, with writeKey choosing the form by the
 * value's type. The filled record then goes to AgentMessage::build with the options. Nothing is
 * shared between calls, as the writer lives only inside make.
 */
#include "tandrel_agents/messages/agent_message_kinds.h"

#include "tandrel/common/record_reader.h"

namespace tandrel {

namespace {

// ---------------------------------------------------------------------------
// Writing a kind's keys: the kind list walked from the root to the kind, each
// key written from the member of the same name as its accessor, so a create
// whose values lack a key of its kind does not compile.

template <class Class>
struct KindTag {};

// Handles a value that is not optional: its key is written even when the value is an empty string
// or zero. New overloads belong above the kind list include, because the generated templates find
// writeKey by ordinary lookup at the point where they are defined.
template <class T>
void writeKey(RecordWriter& w, std::string_view key, const T& value) {
  w.always(key, value);
}

// More specialised than the template above, so overload resolution picks it for optionals. The
// member's C++ type therefore decides how a key is written, not the rule named in the kind list.
template <class T>
void writeKey(RecordWriter& w, std::string_view key, const std::optional<T>& value) {
  w.whenSet(key, value);
}

// Being a plain function, this wins over both templates on an exact match, which routes toolkits
// through their own JSON conversion. An empty optional writes no key.
void writeKey(RecordWriter& w, std::string_view key, const std::optional<TurnToolkits>& value) {
  if (value) w.always(key, turnToolkitsToJson(*value));
}

// Ends the climb through the base classes; the root itself adds no keys here.
template <class F>
void writeKeys(KindTag<AgentMessage>, RecordWriter&, const F&) {}

#include "tandrel_agents/messages/agent_kind_list_begin.h"
#undef TANDREL_AGENT_BASE
#undef TANDREL_AGENT_KIND
#undef TANDREL_AGENT_FIELD
#undef TANDREL_AGENT_END
// Opens a function body that TANDREL_AGENT_END closes, so the field lines between them become its
// statements. The base call comes first, which puts inherited keys ahead of the class's own.
#define TANDREL_AGENT_BASE(Class, Base)                              \
  template <class F>                                                 \
  void writeKeys(KindTag<Class>, RecordWriter& w, const F& values) { \
    writeKeys(KindTag<Base>{}, w, values);
// The type text and finality are dropped, so writeKeys does not put the type in the record.
#define TANDREL_AGENT_KIND(Class, typeText, Base, finality) TANDREL_AGENT_BASE(Class, Base)
// Expands to one writeKey call reading the member called name. A struct member that no field names
// is silently left out of the record.
#define TANDREL_AGENT_FIELD(rule, name, key, ...) writeKey(w, key, values.name);
#define TANDREL_AGENT_END(Class) }
#include "tandrel_agents/messages/agent_message_kind_list.h"
#include "tandrel_agents/messages/agent_kind_list_end.h"

// A message of the kind T from values named like its accessors.
template <class T, class F>
std::shared_ptr<const T> make(const F& values, const AgentMessageOptions& options) {
  // One fresh writer per message; take() must come after writeKeys has filled it.
  RecordWriter w;
  writeKeys(KindTag<T>{}, w, values);
  return AgentMessage::build<T>(w.take(), options);
}

struct NoKeys {};

// Holds a reference, not a copy. This is sound because the struct is a temporary that lasts until
// make returns, while the string is a parameter of the calling create.
struct ThreadKeys {
  const std::string& threadId;
};

struct TurnKeys {
  const std::string& threadId;
  const std::string& turnId;
};

}  // namespace

// Passes the caller's Fields straight to make, so its members must carry the accessor names
// themselves.
#define TANDREL_AGENT_CREATE_FROM_FIELDS(Class)                                                             \
  std::shared_ptr<const Class> AgentKindCreate<Class>::create(const Fields& fields,                        \
                                                              const AgentMessageOptions& options) {        \
    return make<Class>(fields, options);                                                                   \
  }

TANDREL_AGENT_CREATE_FROM_FIELDS(StartThread)
TANDREL_AGENT_CREATE_FROM_FIELDS(OpenThread)
TANDREL_AGENT_CREATE_FROM_FIELDS(TurnStart)
TANDREL_AGENT_CREATE_FROM_FIELDS(ChangeModel)
TANDREL_AGENT_CREATE_FROM_FIELDS(AgentConnectionStatus)
TANDREL_AGENT_CREATE_FROM_FIELDS(AgentSecretResponse)
TANDREL_AGENT_CREATE_FROM_FIELDS(AgentRealtimeAudioCommit)

#undef TANDREL_AGENT_CREATE_FROM_FIELDS

#define TANDREL_AGENT_THREAD_REQUEST_CREATE(Class)                                                  \
  std::shared_ptr<const Class> AgentKindCreate<Class>::create(std::string threadId,                 \
                                                              const AgentMessageOptions& options) { \
    return make<Class>(ThreadKeys{threadId}, options);                                              \
  }

TANDREL_AGENT_THREAD_REQUEST_CREATE(ClearThread)
TANDREL_AGENT_THREAD_REQUEST_CREATE(CloseThread)
TANDREL_AGENT_THREAD_REQUEST_CREATE(DeleteThread)
TANDREL_AGENT_THREAD_REQUEST_CREATE(CapabilitiesRequest)

#undef TANDREL_AGENT_THREAD_REQUEST_CREATE

#define TANDREL_AGENT_PLAIN_REQUEST_CREATE(Class)                                                 \
  std::shared_ptr<const Class> AgentKindCreate<Class>::create(const AgentMessageOptions& options) { \
    return make<Class>(NoKeys{}, options);                                                          \
  }

TANDREL_AGENT_PLAIN_REQUEST_CREATE(WatchThreads)
TANDREL_AGENT_PLAIN_REQUEST_CREATE(UnwatchThreads)
TANDREL_AGENT_PLAIN_REQUEST_CREATE(ModelsRequest)

#undef TANDREL_AGENT_PLAIN_REQUEST_CREATE

std::shared_ptr<const RenameThread> AgentKindCreate<RenameThread>::create(std::string threadId, std::string name,
                                                                          const AgentMessageOptions& options) {
  struct Keys {
    const std::string& threadId;
    const std::string& name;
  };
  return make<RenameThread>(Keys{threadId, name}, options);
}

std::shared_ptr<const ListThreads> AgentKindCreate<ListThreads>::create(std::int64_t limit, std::int64_t offset,
                                                                        const AgentMessageOptions& options) {
  // Both members share a type, so swapped initialisers would still compile; keep their order equal
  // to the declaration. For limit 20 and offset 40, Keys{20, 40} gives limit 20.
  struct Keys {
    std::int64_t limit;
    std::int64_t offset;
  };
  return make<ListThreads>(Keys{limit, offset}, options);
}

std::shared_ptr<const TurnSteer> AgentKindCreate<TurnSteer>::create(std::string threadId, std::string turnId,
                                                                    const AgentInputContentList& content,
                                                                    const AgentMessageOptions& options) {
  struct Keys {
    const std::string& threadId;
    const std::string& turnId;
    // Refers to the caller's list, which only has to outlive this call.
    const AgentInputContentList& content;
  };
  return make<TurnSteer>(Keys{threadId, turnId, content}, options);
}

std::shared_ptr<const TurnInterrupt> AgentKindCreate<TurnInterrupt>::create(std::string threadId,
                                                                            std::string turnId,
                                                                            const AgentMessageOptions& options) {
  return make<TurnInterrupt>(TurnKeys{threadId, turnId}, options);
}

// The decision kinds take the same three ids, so only the Class given to make tells them apart.
#define TANDREL_AGENT_TOOL_CALL_DECISION_CREATE(Class)                                                         \
  std::shared_ptr<const Class> AgentKindCreate<Class>::create(std::string threadId, std::string turnId,     \
                                                              std::string itemId,                           \
                                                              const AgentMessageOptions& options) {         \
    struct Keys {                                                                                              \
      const std::string& threadId;                                                                             \
      const std::string& turnId;                                                                               \
      const std::string& itemId;                                                                               \
    };                                                                                                         \
    return make<Class>(Keys{threadId, turnId, itemId}, options);                                              \
  }

TANDREL_AGENT_TOOL_CALL_DECISION_CREATE(ApproveAgentToolCall)
TANDREL_AGENT_TOOL_CALL_DECISION_CREATE(RejectAgentToolCall)

#undef TANDREL_AGENT_TOOL_CALL_DECISION_CREATE

std::shared_ptr<const AgentClientToolCallResponse> AgentKindCreate<AgentClientToolCallResponse>::create(
    std::string threadId, std::string turnId, std::string requestId, const Content& response,
    const AgentMessageOptions& options) {
  struct Keys {
    const std::string& threadId;
    const std::string& turnId;
    const std::string& requestId;
    // Kept by value, unlike the ids, so the header result stays alive in the struct until the keys
    // are written.
    Json response;
  };
  return make<AgentClientToolCallResponse>(Keys{threadId, turnId, requestId, response.header()}, options);
}

std::shared_ptr<const AgentRealtimeAudioChunk> AgentKindCreate<AgentRealtimeAudioChunk>::create(
    std::string threadId, const AgentAudioFormat& format, const QByteArray& data,
    const AgentMessageOptions& options) {
  struct Keys {
    const std::string& threadId;
    // Member order here only has to match the initialiser below; the order of keys in the record
    // comes from the kind list.
    std::optional<Json> data;
    const AgentAudioFormat& format;
  };
  std::optional<Json> bytes;
  // Empty data leaves bytes unset, so the key takes the optional path without a value; 320 bytes
  // of audio become a binary value of 320. The vector copies the data and converts each char to
  // unsigned, so a char of -1 is stored as 255.
  if (!data.isEmpty()) bytes = Json::binary(std::vector<std::uint8_t>(data.begin(), data.end()));
  return make<AgentRealtimeAudioChunk>(Keys{threadId, std::move(bytes), format}, options);
}

}  // namespace tandrel
