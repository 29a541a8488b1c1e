/*
 * Turns the kind list into a table built at run time: for each kind an `AgentKind` with its type
 * text and a list of field specs, each pairing a key with a reader that brings raw JSON into the
 * form a message holds. Reading, building and copying a message run these readers and end in
 * `makeMessage`, which picks the class by kind id. Two orders matter: readers run in read order,
 * since one may depend on keys read before it, and the results are then stored in list order. The
 * table is built once, on first use, and shared from then on.
 */
#include "tandrel_agents/messages/agent_message_table.h"

#include "tandrel_agents/messages/agent_field_readers.h"
#include "tandrel_agents/messages/agent_message_kinds.h"

#include "async/clock.h"
#include "core/errors.h"
#include "core/uuid.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace tandrel {

using namespace lenient::agent;
using namespace agent_table;

namespace {

// ---------------------------------------------------------------------------
// Field readers, by the rule named in the kind tables.

using Fields = std::vector<FieldSpec>;

// Sets only the key and the reader; read order and redaction keep their defaults until an entry of
// the kind list changes them.
FieldSpec field(std::string key, FieldReader read) { return {std::move(key), std::move(read)}; }

// Makes a lambda's deduced return type `std::optional<Json>`. An empty optional from a reader
// means the key is left out of the message, so readers that go through this one always store
// something.
std::optional<Json> some(Json value) { return value; }

// A string that must be there ("missing string field").
FieldSpec req(std::string key) {
  return field(std::move(key), [](const FieldInput& in) { return some(requiredString(in.message, in.key)); });
}

// A string, or absent for anything else.
FieldSpec opt(std::string key) {
  // The return type is spelled out because the two returns, a `Json` and `std::nullopt`, have
  // different types and deduction would fail.
  return field(std::move(key), [](const FieldInput& in) -> std::optional<Json> {
    if (auto s = optionalString(in.value)) return Json(std::move(*s));
    return std::nullopt;
  });
}

// The fallback covers a value of the wrong type as well as a missing key.
FieldSpec textOr(std::string key, std::string fallback) {
  return field(std::move(key), [fallback = std::move(fallback)](const FieldInput& in) {
    return some(optionalString(in.value).value_or(fallback));
  });
}

// Always stores a boolean, so a missing key and false look the same afterwards; `boolOpt` keeps
// them apart.
FieldSpec flagField(std::string key) {
  return field(std::move(key), [](const FieldInput& in) { return some(flag(in.value)); });
}

FieldSpec boolOpt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) -> std::optional<Json> {
    if (auto b = optionalBool(in.value)) return Json(*b);
    return std::nullopt;
  });
}

FieldSpec intOpt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) -> std::optional<Json> {
    if (auto i = intOrNull(in.value)) return Json(*i);
    return std::nullopt;
  });
}

FieldSpec intOr(std::string key, std::int64_t fallback) {
  return field(std::move(key),
               [fallback](const FieldInput& in) { return some(intOrNull(in.value).value_or(fallback)); });
}

// An integer, else the number of entries read under `listKey`.
FieldSpec intOrCountOf(std::string key, std::string listKey) {
  return field(std::move(key), [listKey = std::move(listKey)](const FieldInput& in) {
    if (auto i = intOrNull(in.value)) return some(*i);
    // Looks in the values read so far, not in the raw message, so the list key has to be read
    // earlier; otherwise the count is 0. It also counts what the list's reader kept: two objects
    // and a stray number under `threadEntries` give 2.
    const Json* list = lookup(in.readSoFar, listKey);
    return some(std::int64_t(list ? list->size() : 0));
  });
}

FieldSpec reqInt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) { return some(requiredInt(in.message, in.key)); });
}

FieldSpec doubleOpt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) -> std::optional<Json> {
    if (auto d = doubleOrNull(in.value)) return Json(*d);
    return std::nullopt;
  });
}

FieldSpec mapOpt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) { return dynamicMapOrNull(in.value); });
}

FieldSpec mapOrEmpty(std::string key) {
  return field(std::move(key),
               [](const FieldInput& in) { return some(dynamicMapOrNull(in.value).value_or(Json::object())); });
}

FieldSpec reqMap(std::string key) {
  return field(std::move(key), [](const FieldInput& in) { return some(requiredMap(in.message, in.key)); });
}

FieldSpec stringListOpt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) -> std::optional<Json> {
    if (auto l = stringListOrNull(in.value)) return Json(std::move(*l));
    return std::nullopt;
  });
}

FieldSpec stringListOr(std::string key, std::vector<std::string> fallback = {}) {
  return field(std::move(key), [fallback = std::move(fallback)](const FieldInput& in) {
    return some(Json(stringList(in.value, fallback)));
  });
}

FieldSpec mapListOpt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) { return mapListOrNull(in.value); });
}

FieldSpec doubleMapField(std::string key) {
  return field(std::move(key), [](const FieldInput& in) { return some(doubleMap(in.value)); });
}

FieldSpec bytes(std::string key) {
  return field(std::move(key), [](const FieldInput& in) -> std::optional<Json> {
    QByteArray b = bytesOrEmpty(in.value);
    // Empty bytes are stored as no key at all, so a missing value and an empty one end up the
    // same.
    if (b.isEmpty()) return std::nullopt;
    return Json::binary(std::vector<std::uint8_t>(b.begin(), b.end()));
  });
}

// Each element is parsed and written out again, so the message holds the form `AgentInputContent`
// itself writes, not the sender's raw object.
Json inputContentList(const Json& list) {
  Json out = Json::array();
  for (const auto& element : list) out.push_back(AgentInputContent::fromJson(castObject(element)).toJson());
  return out;
}

FieldSpec inputContentOpt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) -> std::optional<Json> {
    // Only a value that is not an array counts as absent; an empty array is kept as an empty list.
    if (!in.value || !in.value->is_array()) return std::nullopt;
    return inputContentList(*in.value);
  });
}

FieldSpec inputContent(std::string key) {
  return field(std::move(key), [](const FieldInput& in) {
    return some(in.value && in.value->is_array() ? inputContentList(*in.value) : Json::array());
  });
}

// A content value crosses as its packed header, without data.
Json contentHeader(const Json& header) { return readContent(header)->header(); }

FieldSpec contentOpt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) -> std::optional<Json> {
    if (!in.value || !in.value->is_object()) return std::nullopt;
    return contentHeader(*in.value);
  });
}

FieldSpec contentReq(std::string key) {
  return field(std::move(key), [](const FieldInput& in) {
    // `missingField` has to leave by throwing, because the next line dereferences `in.value`.
    if (!in.value || !in.value->is_object()) missingField(in.message, "content", in.key);
    return some(contentHeader(*in.value));
  });
}

// A sub-record held in its written form.
template <class R>
FieldSpec recordOpt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) -> std::optional<Json> {
    if (!in.value || !in.value->is_object()) return std::nullopt;
    return R::fromJson(*in.value).toJson();
  });
}

template <class R>
FieldSpec recordReq(std::string key) {
  return field(std::move(key),
               [](const FieldInput& in) { return some(R::fromJson(requiredMap(in.message, in.key)).toJson()); });
}

// Takes a pointer because the key may be missing; `recordListOr` passes it on unchecked and leaves
// that case to `objectList`.
template <class R>
Json recordList(const Json* value) {
  Json out = Json::array();
  for (const auto& r : objectList<R>(value, R::fromJson)) out.push_back(r.toJson());
  return out;
}

template <class R>
FieldSpec recordListOr(std::string key) {
  return field(std::move(key), [](const FieldInput& in) { return some(recordList<R>(in.value)); });
}

template <class R>
FieldSpec recordListOpt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) -> std::optional<Json> {
    // Tested before `recordList` is called, which would turn a missing list into an empty one and
    // lose the difference.
    if (!in.value || !in.value->is_array()) return std::nullopt;
    return recordList<R>(in.value);
  });
}

// An audio format, or the realtime default for anything but an object.
FieldSpec audioFormatOrDefault(std::string key) {
  return field(std::move(key), [](const FieldInput& in) {
    auto format = in.value && in.value->is_object() ? AgentAudioFormat::fromJson(*in.value)
                                                    : AgentAudioFormat::realtimeDefault();
    return some(format.toJson());
  });
}

// Thread listings skip entries that are not objects.
FieldSpec threadEntries(std::string key) {
  return field(std::move(key), [](const FieldInput& in) {
    Json out = Json::array();
    if (in.value && in.value->is_array()) {
      for (const auto& element : *in.value) {
        if (element.is_object()) out.push_back(AgentThreadListEntry::fromJson(element).toJson());
      }
    }
    return some(std::move(out));
  });
}

// Reads and writes the toolkits once, so the held value is in written form and the getter can
// parse it again with the same function.
FieldSpec toolkitsOpt(std::string key) {
  return field(std::move(key), [](const FieldInput& in) -> std::optional<Json> {
    if (!in.value || !in.value->is_object()) return std::nullopt;
    return turnToolkitsToJson(turnToolkitsFromJson(*in.value));
  });
}

// ---------------------------------------------------------------------------
// The class tree: a class's keys are its base's keys followed by its own.

Fields without(Fields fields, std::string_view key) {
  // The remaining specs keep their order. A key that is not there is ignored, unlike in `specOf`,
  // which throws.
  fields.erase(std::remove_if(fields.begin(), fields.end(), [&](const FieldSpec& s) { return s.key == key; }),
               fields.end());
  return fields;
}

// A kind's spec of a key replaces the base's spec of that key in place, or
// comes after the keys so far.
void put(Fields& fields, FieldSpec spec) {
  auto it = std::find_if(fields.begin(), fields.end(), [&](const FieldSpec& s) { return s.key == spec.key; });
  // The position of the base's spec is kept, so the written order does not change. The spec is
  // replaced as a whole: a read order or redaction set on the base's spec has to be given again
  // for this kind.
  if (it != fields.end()) {
    *it = std::move(spec);
  } else {
    fields.push_back(std::move(spec));
  }
}

FieldSpec& specOf(Fields& fields, std::string_view key) {
  auto it = std::find_if(fields.begin(), fields.end(), [&](const FieldSpec& s) { return s.key == key; });
  // A read order or redaction entry with a mistyped key ends up here while the table is being
  // built, so it shows on the first use of any kind.
  if (it == fields.end()) throw std::logic_error("agent kind list names no key '" + std::string(key) + "'");
  return *it;
}

// Collects the classes in list order. A derived class starts from a copy of its base's finished
// fields, so the base must come first in the list; a name not found yields no fields, just like
// the root.
class TableBuilder final {
public:
  // The keys of a class built so far (none for the root).
  [[nodiscard]] Fields fieldsOf(std::string_view className) const {
    auto it = byClass_.find(className);
    return it == byClass_.end() ? Fields{} : it->second;
  }

  template <class C>
  void finish(std::string_view className, Fields fields) {
    // A class without a `kId` is only a base: it gets no `AgentKind`, but its fields are still
    // recorded below for the classes derived from it.
    if constexpr (requires { C::kId; }) {
      kinds_.push_back(
          std::make_unique<AgentKind>(C::kId, std::string(C::kType), std::string(className), fields));
    }
    byClass_.emplace(className, std::move(fields));
  }
  [[nodiscard]] std::vector<std::unique_ptr<AgentKind>> take() { return std::move(kinds_); }

private:
  std::vector<std::unique_ptr<AgentKind>> kinds_;
  // The keys are views of the string literals made by `#Class`, which last for the whole program.
  std::unordered_map<std::string_view, Fields> byClass_;
};

// The spec each reading rule of the kind list gives a key.
// clang-format off
#define TANDREL_AGENT_SPEC_req(key) req(key)
#define TANDREL_AGENT_SPEC_opt(key) opt(key)
#define TANDREL_AGENT_SPEC_textOr(key, fallback) textOr(key, fallback)
#define TANDREL_AGENT_SPEC_flag(key) flagField(key)
#define TANDREL_AGENT_SPEC_boolOpt(key) boolOpt(key)
#define TANDREL_AGENT_SPEC_reqInt(key) reqInt(key)
#define TANDREL_AGENT_SPEC_intOr(key, fallback) intOr(key, fallback)
#define TANDREL_AGENT_SPEC_intOrCountOf(key, listKey) intOrCountOf(key, listKey)
#define TANDREL_AGENT_SPEC_intOpt(key) intOpt(key)
// Reads exactly like `intOpt`. The rule has its own name for the getter's sake, which must
// tolerate a key that a derived kind has dropped.
#define TANDREL_AGENT_SPEC_intOptDroppable(key) intOpt(key)
#define TANDREL_AGENT_SPEC_doubleOpt(key) doubleOpt(key)
#define TANDREL_AGENT_SPEC_mapOpt(key) mapOpt(key)
#define TANDREL_AGENT_SPEC_mapOrEmpty(key) mapOrEmpty(key)
#define TANDREL_AGENT_SPEC_reqMap(key) reqMap(key)
#define TANDREL_AGENT_SPEC_doubleMap(key) doubleMapField(key)
#define TANDREL_AGENT_SPEC_mapListOpt(key) mapListOpt(key)
#define TANDREL_AGENT_SPEC_stringListOpt(key) stringListOpt(key)
// `__VA_OPT__` adds the comma only when a fallback is given; without one, the default argument of
// `stringListOr` applies.
#define TANDREL_AGENT_SPEC_stringListOr(key, ...) stringListOr(key __VA_OPT__(, ) __VA_ARGS__)
#define TANDREL_AGENT_SPEC_bytes(key) bytes(key)
#define TANDREL_AGENT_SPEC_recordReq(key, R) recordReq<R>(key)
#define TANDREL_AGENT_SPEC_recordOpt(key, R) recordOpt<R>(key)
#define TANDREL_AGENT_SPEC_recordListOr(key, R) recordListOr<R>(key)
#define TANDREL_AGENT_SPEC_recordListOpt(key, R) recordListOpt<R>(key)
#define TANDREL_AGENT_SPEC_inputContent(key) inputContent(key)
#define TANDREL_AGENT_SPEC_inputContentOpt(key) inputContentOpt(key)
#define TANDREL_AGENT_SPEC_threadEntries(key) threadEntries(key)
#define TANDREL_AGENT_SPEC_audioFormatOrDefault(key) audioFormatOrDefault(key)
#define TANDREL_AGENT_SPEC_toolkitsOpt(key) toolkitsOpt(key)
#define TANDREL_AGENT_SPEC_contentOpt(key) contentOpt(key)
#define TANDREL_AGENT_SPEC_contentReq(key) contentReq(key)
// clang-format on

std::vector<std::unique_ptr<AgentKind>> buildTable() {
  TableBuilder t;
// Opens a block that the end entry closes, so each class works on its own `f`, starting from its
// base's fields.
#define TANDREL_AGENT_BASE(Class, Base) { Fields f = t.fieldsOf(#Base);
#define TANDREL_AGENT_KIND(Class, typeText, Base, finality) { Fields f = t.fieldsOf(#Base);
#define TANDREL_AGENT_FIELD(rule, name, ...) put(f, TANDREL_AGENT_SPEC_##rule(__VA_ARGS__));
// A key entry adds a spec just as a field entry does, but has no name argument, since it brings no
// getter.
#define TANDREL_AGENT_KEY(rule, ...) put(f, TANDREL_AGENT_SPEC_##rule(__VA_ARGS__));
#define TANDREL_AGENT_DROP(key) f = without(std::move(f), key);
// The key must already be in `f`, inherited or added by an earlier entry of the same class, or
// `specOf` throws.
#define TANDREL_AGENT_READ(key, when) specOf(f, key).order = ReadOrder::when;
#define TANDREL_AGENT_REDACT(key, how) specOf(f, key).redaction = Redaction::how;
// The block of the class ends here, so `f` can be moved into the builder.
#define TANDREL_AGENT_END(Class) t.finish<Class>(#Class, std::move(f)); }
#include "tandrel_agents/messages/agent_message_kind_list.h"
#include "tandrel_agents/messages/agent_kind_list_end.h"
  return t.take();
}

// Every kind has a class; a kind missing here is a compile error
// (-Wswitch under -Werror).
std::shared_ptr<AgentMessage> makeMessage(AgentKindId id, AgentMessageParts&& parts) {
  // Has no default case on purpose: one would silence the warning about a kind that is not
  // handled.
  switch (id) {
#include "tandrel_agents/messages/agent_kind_list_begin.h"
#undef TANDREL_AGENT_KIND
#define TANDREL_AGENT_KIND(Class, typeText, Base, finality) \
  case AgentKindId::Class: return std::make_shared<Class>(std::move(parts));
#include "tandrel_agents/messages/agent_message_kind_list.h"
#include "tandrel_agents/messages/agent_kind_list_end.h"
  }
  // Reached only with a value outside the enum, for example from a cast.
  throw std::logic_error("not an agent message kind");
}

// Checks that each id equals its index in `kAgentKindNames`: 0 for the first, 1 for the second and
// so on. Code may then index by id.
constexpr bool idsFollowTheList() {
  for (std::size_t i = 0; i < kAgentKindCount; ++i) {
    if (static_cast<std::size_t>(kAgentKindNames[i].id) != i) return false;
  }
  return true;
}

// Compares each pair once, which for 81 kinds is 81 * 80 / 2 = 3240 comparisons, all at compile
// time. A duplicate would otherwise go unnoticed, because `byType.emplace` keeps the first entry
// and ignores the second.
constexpr bool typeTextsAreUnique() {
  for (std::size_t i = 0; i < kAgentKindCount; ++i) {
    for (std::size_t j = i + 1; j < kAgentKindCount; ++j) {
      if (kAgentKindNames[i].type == kAgentKindNames[j].type) return false;
    }
  }
  return true;
}

static_assert(idsFollowTheList());
static_assert(typeTextsAreUnique(), "two kinds of the list have one type text");

// `owned` keeps the kinds alive, and the other two members only point to them. Each kind has its
// own heap allocation, so these pointers stay valid when the vector is moved.
struct Table {
  std::vector<std::unique_ptr<AgentKind>> owned = buildTable();
  std::vector<const AgentKind*> all;
  std::unordered_map<std::string_view, const AgentKind*> byType;

  Table() {
    for (const auto& kind : owned) {
      all.push_back(kind.get());
      byType.emplace(kind->type(), kind.get());
    }
  }
};

const Table& table() {
  // Built by the first caller; C++ makes other threads wait until it is done. If building throws,
  // the static stays uninitialized and the next call tries again.
  static const Table instance;
  return instance;
}

// A given id is trimmed, so " a1 " becomes "a1"; a missing or blank one is replaced by a new UUID,
// so a message never has an empty id.
std::string messageIdOrNew(const std::optional<std::string>& given) {
  if (given) {
    const auto first = given->find_first_not_of(" \t\n\r\f\v");
    if (first != std::string::npos) {
      const auto last = given->find_last_not_of(" \t\n\r\f\v");
      // In " a1 " the first kept character is at 1 and the last at 2, so the length is 2 - 1 + 1 =
      // 2.
      return given->substr(first, last - first + 1);
    }
  }
  return newUuidV4();
}

int rank(ReadOrder order) {
  switch (order) {
    case ReadOrder::first: return 0;
    case ReadOrder::normal: return 1;
    case ReadOrder::last: return 2;
  }
  return 1;
}

}  // namespace

AgentKind::AgentKind(AgentKindId id, std::string type, std::string className, std::vector<FieldSpec> fields)
    : id_(id), type_(std::move(type)), className_(std::move(className)), fields_(std::move(fields)) {
  // Sorts indexes rather than the specs, because `fields_` must stay in written order. The sort is
  // stable, so specs of equal rank keep their list order: ranks normal, last, first, normal give
  // the read order 2, 0, 3, 1.
  for (std::size_t i = 0; i < fields_.size(); ++i) readOrder_.push_back(i);
  std::stable_sort(readOrder_.begin(), readOrder_.end(),
                   [this](std::size_t a, std::size_t b) { return rank(fields_[a].order) < rank(fields_[b].order); });
}

const AgentKind* AgentKind::find(std::string_view type) {
  const auto& byType = table().byType;
  auto it = byType.find(type);
  return it == byType.end() ? nullptr : it->second;
}

const std::vector<const AgentKind*>& AgentKind::all() { return table().all; }

// The pointer goes into `fields_`, so it is valid as long as the kind, which for the kinds of the
// table means until the program ends.
const FieldSpec* AgentKind::fieldSpec(std::string_view key) const {
  for (const auto& spec : fields_) {
    if (spec.key == key) return &spec;
  }
  return nullptr;
}

Json AgentKind::readFields(const Json& json) const {
  Json read = Json::object();
  // Walks the specs and not the JSON, so keys the kind does not know are dropped. Each reader also
  // gets `read`, the values finished before it.
  for (std::size_t index : readOrder_) {
    const auto& spec = fields_[index];
    if (auto value = spec.read(FieldInput{json, spec.key, lookup(json, spec.key), read})) {
      read[spec.key] = std::move(*value);
    }
  }
  // Held in written order.
  Json out = Json::object();
  // `read` was filled in read order, so it is copied over once more in the order of the list.
  for (const auto& spec : fields_) {
    if (auto it = read.find(spec.key); it != read.end()) out[spec.key] = std::move(*it);
  }
  return out;
}

std::shared_ptr<AgentMessage> AgentKind::make(std::string messageId, std::optional<std::string> senderName,
                                              Json fields) const {
  AgentMessageParts parts;
  parts.kind = this;
  parts.messageId = std::move(messageId);
  // Stamped with the current time, so for a received message this is when it was read, not when it
  // was sent.
  parts.createdAt = async::now();
  parts.senderName = std::move(senderName);
  parts.fields = std::move(fields);
  return makeMessage(id_, std::move(parts));
}

std::shared_ptr<AgentMessage> AgentKind::read(const Json& json) const {
  // The id and the sender's name belong to every message and are read here, outside the kind's
  // field specs.
  auto messageId = optionalString(lookup(json, "message_id"));
  auto senderName = optionalString(lookup(json, "sender_name"));
  Json fields = readFields(json);
  return make(messageIdOrNew(messageId), std::move(senderName), std::move(fields));
}

std::shared_ptr<AgentMessage> AgentKind::build(const Json& fields, const AgentMessageOptions& options) const {
  // Runs the same readers as for a received message, so defaults and required keys work alike. The
  // id and sender come from the options, not from `fields`.
  return make(messageIdOrNew(options.messageId), options.senderName, readFields(fields));
}

std::shared_ptr<AgentMessage> AgentKind::copy(const AgentMessage& from, const Json& changes) const {
  if (!changes.is_object()) throw ArgumentError("changes", "must be an object", json::dump(changes));
  // Works on a copy of the held fields, so `from` itself is not changed.
  Json merged = from.fields_;
  for (const auto& [key, value] : changes.items()) {
    // Refuses unknown keys with an error; the ordering pass at the end would otherwise drop a
    // mistyped one without a word.
    if (!fieldSpec(key)) throw ArgumentError("changes", "not a key of " + type_, key);
    merged[key] = value;
  }
  // Only the changed keys are read again; the held ones are already read.
  for (std::size_t index : readOrder_) {
    const auto& spec = fields_[index];
    if (!changes.contains(spec.key)) continue;
    // `merged` serves as both the message and the values read so far, so a reader that looks at
    // another key finds the held or newly given value there.
    auto value = spec.read(FieldInput{merged, spec.key, lookup(merged, spec.key), merged});
    if (value) {
      merged[spec.key] = std::move(*value);
    } else {
      // This is how a change clears an optional key: null for an `opt` key makes its reader return
      // nothing, and the key is removed.
      merged.erase(spec.key);
    }
  }
  // Keys added by the changes sit at the end of `merged`; this puts them at their place in the
  // list.
  Json ordered = Json::object();
  for (const auto& spec : fields_) {
    if (auto it = merged.find(spec.key); it != merged.end()) ordered[spec.key] = std::move(*it);
  }
  AgentMessageParts parts;
  parts.kind = this;
  // Unlike `make`, a copy keeps the id, creation time, metadata and sender of the message it came
  // from.
  parts.messageId = from.messageId_;
  parts.createdAt = from.createdAt_;
  parts.metadata = from.metadata_;
  parts.senderName = from.senderName_;
  parts.fields = std::move(ordered);
  return makeMessage(id_, std::move(parts));
}

}  // namespace tandrel
