#include "conversation/dataset_threads/dataset_thread_debug_rows.h"

#include "conversation/dataset_threads/dataset_thread_values.h"
#include "conversation/tool_calls/tool_call_summary_text.h"

#include <algorithm>

namespace tandrel::chat {
namespace {

constexpr std::string_view kSecretResponseType = "tandrel.agent.secret.response";

std::optional<std::string> debugTrimmedText(const ArrowValue& value) {
  if (value.kind() == ArrowValue::Kind::text) {
    // Text that begins and ends in visible ASCII needs no trimming.
    const auto& text = value.text();
    const auto visible = [](char c) { return c > ' ' && c < 0x7F; };
    if (!text.empty() && visible(text.front()) && visible(text.back())) return text;
    return trimmedNonEmpty(text);
  }
  const auto text = textForm(value);
  return text ? trimmedNonEmpty(*text) : std::nullopt;
}

std::string debugTrimmedOrEmpty(const ArrowValue& value) {
  const auto text = textForm(value);
  return text ? std::string(trimWhiteSpace(*text)) : std::string();
}

DatasetThreadRowOrderKey debugOrderOf(const DatasetThreadDebugRow& row) {
  return {row.sequence, row.timestamp, row.itemId};
}

// The row map's keys, made once: every stored row's map holds the same.
const ArrowValue& debugRowKey(int index) {
  static const ArrowValue keys[] = {ArrowValue("item_id"), ArrowValue("sequence"), ArrowValue("timestamp"),
                                    ArrowValue("turn_id"), ArrowValue("data")};
  return keys[index];
}

ArrowValue liveDebugRowMap(const DatasetThreadDebugRow& row) {
  ArrowValue::Map map;
  map.reserve(6);
  map.push_back({ArrowValue("turn_id"), row.turnId ? ArrowValue(*row.turnId) : ArrowValue()});
  map.push_back({ArrowValue("item_id"), ArrowValue(row.itemId)});
  map.push_back({ArrowValue("type"), ArrowValue(row.type)});
  map.push_back({ArrowValue("sequence"), ArrowValue(row.sequence)});
  map.push_back({ArrowValue("timestamp"), ArrowValue(row.timestamp)});
  map.push_back({ArrowValue("data"), row.data});
  return ArrowValue::map(std::move(map));
}

// A text "type" of the secret response (no other kind of value reads as it).
bool debugIsSecretResponse(const ArrowValue& map) {
  const auto& type = fieldOf(map, "type");
  return type.kind() == ArrowValue::Kind::text && type.text() == kSecretResponseType;
}

}  // namespace

namespace {

bool debugHoldsSecretAnswer(const ArrowValue& value) {
  if (value.kind() == ArrowValue::Kind::list) return std::ranges::any_of(value.items(), debugHoldsSecretAnswer);
  if (value.kind() != ArrowValue::Kind::map) return false;
  if (debugIsSecretResponse(value)) return true;
  return std::ranges::any_of(value.entries(), [](const auto& entry) { return debugHoldsSecretAnswer(entry.value); });
}

}  // namespace

ArrowValue withoutSecretValues(const ArrowValue& value) {
  // Most rows hold no secret answer: they are kept as they are, shared.
  if (!debugHoldsSecretAnswer(value)) return value;
  if (value.kind() == ArrowValue::Kind::list) {
    ArrowValue::List items;
    items.reserve(value.items().size());
    for (const auto& item : value.items()) items.push_back(withoutSecretValues(item));
    return ArrowValue::list(std::move(items));
  }
  if (value.kind() != ArrowValue::Kind::map) return value;
  const bool secret = debugIsSecretResponse(value);
  ArrowValue::Map entries;
  entries.reserve(value.entries().size());
  for (const auto& entry : value.entries()) {
    const auto key = textForm(entry.key);
    if (secret && (key == "value" || key == "authorization_code")) continue;
    entries.push_back({entry.key, withoutSecretValues(entry.value)});
  }
  return ArrowValue::map(std::move(entries));
}

namespace {

// `data` is a data map.
std::optional<std::string> debugTypeOfMap(const ArrowValue& data) {
  if (auto type = debugTrimmedText(fieldOf(data, "type"))) return type;
  if (const auto message = mapValue(fieldOf(data, "message"))) {
    if (auto type = debugTrimmedText(fieldOf(*message, "type"))) return type;
  }
  return debugTrimmedText(fieldOf(data, "kind"));
}

std::optional<std::string> debugDataType(const ArrowValue& dataValue) {
  const auto data = mapValue(dataValue);
  if (!data) return std::nullopt;
  return debugTypeOfMap(*data);
}

// Data kept as JSON text hides a secret answer from the redaction of the
// row: such data is shown decoded and redacted. None when the data stays.
std::optional<ArrowValue> debugRedactedTextData(const ArrowValue& data) {
  if (data.kind() != ArrowValue::Kind::text) return std::nullopt;
  const auto decoded = mapValue(data);
  if (!decoded || !debugHoldsSecretAnswer(*decoded)) return std::nullopt;
  return withoutSecretValues(*decoded);
}

// The fields of a redacted row map read into its debug row.
void readDebugRowFields(DatasetChatDebugRow& out, const ArrowValue& sequence, const ArrowValue& timestamp,
                        const ArrowValue& itemId, const ArrowValue& turnId, const ArrowValue& data) {
  out.sequence = intValue(sequence);
  out.timestamp = timestampFromObject(timestamp);
  out.itemId = textForm(itemId);
  out.turnId = textForm(turnId);
  auto map = mapValue(data);
  out.type = map ? debugTypeOfMap(*map) : std::nullopt;
  out.data = map ? std::move(*map) : ArrowValue::map({});
}

}  // namespace

// Read from the row's fields rather than from its map: the same as `of`
// that map, whose keys are never a secret response's "type".
DatasetChatDebugRow DatasetChatDebugRow::ofStoredRow(const DatasetThreadRow& row) {
  const ArrowValue* fields[] = {&row.itemId, &row.sequence, &row.timestamp, &row.turnId, &row.data};
  ArrowValue::Map map;
  map.reserve(5);
  for (int i = 0; i < 5; ++i) {
    auto redacted = withoutSecretValues(*fields[i]);
    if (i == 4) {
      if (auto decoded = debugRedactedTextData(redacted)) redacted = std::move(*decoded);
    }
    map.push_back({debugRowKey(i), std::move(redacted)});
  }
  DatasetChatDebugRow out;
  readDebugRowFields(out, map[1].value, map[2].value, map[0].value, map[3].value, map[4].value);
  out.row = ArrowValue::map(std::move(map));
  out.plainKeys_ = true;
  return out;
}

std::optional<std::string> debugRowType(const ArrowValue& row) { return debugDataType(fieldOf(row, "data")); }

Json debugJsonValue(const ArrowValue& value) { return plainJsonFromArrowValue(value); }

DatasetChatDebugRow DatasetChatDebugRow::of(const ArrowValue& row) {
  DatasetChatDebugRow out;
  out.row = withoutSecretValues(row);
  if (auto decoded = debugRedactedTextData(fieldOf(out.row, "data"))) {
    ArrowValue::Map entries;
    for (const auto& entry : out.row.entries()) {
      entries.push_back({entry.key, textForm(entry.key) == "data" ? *decoded : entry.value});
    }
    out.row = ArrowValue::map(std::move(entries));
  }
  readDebugRowFields(out, fieldOf(out.row, "sequence"), fieldOf(out.row, "timestamp"), fieldOf(out.row, "item_id"),
                     fieldOf(out.row, "turn_id"), fieldOf(out.row, "data"));
  return out;
}

const std::string& DatasetChatDebugRow::signature() const {
  // Text a table holds need not be UTF-8: such bytes are replaced, never
  // thrown at the view that asks.
  if (!signature_) {
    // The five keys of a stored row need neither escapes nor a check that
    // they are distinct.
    if (plainKeys_) signature_ = plainJsonTextOfPlainKeyedMap(row);
    if (!signature_) signature_ = plainJsonText(row);
  }
  return *signature_;
}

DatasetChatDebugRowPtr datasetChatDebugRow(const DatasetThreadRows::Entry& stored) {
  if (!stored.debugRow) {
    stored.debugRow = std::make_shared<const DatasetChatDebugRow>(DatasetChatDebugRow::ofStoredRow(stored.row));
  }
  return stored.debugRow;
}

DatasetChatDebugRowPtr datasetChatDebugRow(const DatasetThreadDebugRow& live) {
  if (!live.shown) live.shown = std::make_shared<const DatasetChatDebugRow>(DatasetChatDebugRow::of(liveDebugRowMap(live)));
  return live.shown;
}

std::vector<DatasetChatDebugRowPtr> DatasetChatDebugRowList::rows(
    const DatasetThreadRows& rows, const std::map<std::string, DatasetThreadDebugRow>& agentRows) {
  if (revision_ != rows.storedRevision()) {
    revision_ = rows.storedRevision();
    stored_.clear();
    stored_.reserve(rows.storedRows().size());
    for (const auto& entry : rows.storedRowsInOrder()) stored_.push_back({entry, datasetChatDebugRow(*entry)});
  }
  std::vector<Ordered> agent;
  agent.reserve(agentRows.size());
  for (const auto& [key, row] : agentRows) agent.push_back({debugOrderOf(row), datasetChatDebugRow(row)});
  std::stable_sort(agent.begin(), agent.end(), [](const Ordered& a, const Ordered& b) { return a.order < b.order; });
  // Stored rows first among equals, as one sort of both would have them:
  // each agent row goes before the first stored row it sorts before (a
  // search: the agent rows are few, the stored ones many).
  std::vector<DatasetChatDebugRowPtr> out;
  out.reserve(stored_.size() + agent.size());
  auto from = stored_.begin();
  for (const auto& row : agent) {
    const auto to = std::upper_bound(from, stored_.end(), row.order,
                                     [](const DatasetThreadRowOrderKey& order, const Stored& stored) {
                                       return order < stored.entry->order;
                                     });
    for (; from != to; ++from) out.push_back(from->row);
    out.push_back(row.row);
  }
  for (; from != stored_.end(); ++from) out.push_back(from->row);
  return out;
}

std::vector<DatasetChatDebugRowPtr> datasetChatDebugRows(const DatasetThreadRows& rows,
                                                         const std::map<std::string, DatasetThreadDebugRow>& agentRows) {
  struct Ordered {
    DatasetThreadRowOrderKey order;
    DatasetChatDebugRowPtr row;
  };
  std::vector<Ordered> ordered;
  ordered.reserve(rows.storedRows().size() + agentRows.size());
  for (const auto& [key, entry] : rows.storedRows()) ordered.push_back({entry->order, datasetChatDebugRow(*entry)});
  for (const auto& [key, row] : agentRows) ordered.push_back({debugOrderOf(row), datasetChatDebugRow(row)});
  std::stable_sort(ordered.begin(), ordered.end(), [](const Ordered& a, const Ordered& b) { return a.order < b.order; });
  std::vector<DatasetChatDebugRowPtr> out;
  out.reserve(ordered.size());
  for (auto& item : ordered) out.push_back(std::move(item.row));
  return out;
}

bool removeReconciledAgentDebugRowsForDatasetRow(std::map<std::string, DatasetThreadDebugRow>& agentRows,
                                                 const DatasetThreadRow& stored) {
  const auto data = rowData(stored).value_or(ArrowValue::map({}));
  const auto messageId = debugTrimmedOrEmpty(fieldOf(data, "message_id"));
  const auto itemId = debugTrimmedOrEmpty(stored.itemId);
  const auto& typeValue = fieldOf(data, "type");
  const bool byItem = !itemId.empty() && !typeValue.isNull();
  const auto type = debugTrimmedOrEmpty(typeValue);
  const auto removed = std::erase_if(agentRows, [&](const auto& entry) {
    const auto& row = entry.second;
    if (!messageId.empty() && debugTrimmedOrEmpty(fieldOf(row.data, "message_id")) == messageId) return true;
    return byItem && trimWhiteSpace(row.itemId) == itemId && debugTrimmedOrEmpty(fieldOf(row.data, "type")) == type;
  });
  return removed > 0;
}

bool DatasetChatDebugRowsNotifier::signsAsLast(const std::vector<DatasetChatDebugRowPtr>& rows) const {
  // Signatures hold no line feed (JSON text escapes it), so comparing them
  // one by one is comparing them joined.
  return last_ && std::ranges::equal(*last_, rows, [](const auto& a, const auto& b) {
           return a == b || a->signature() == b->signature();
         });
}

void DatasetChatDebugRowsNotifier::deliver(std::shared_ptr<const std::vector<DatasetChatDebugRowPtr>> rows,
                                           const Callback& callback) {
  // One list, kept for the next comparison and delivered.
  last_ = rows;
  frames_.addPostFrameCallback([alive = lifetime_.weak(), rows = std::move(rows), callback] {
    if (!alive.expired()) callback(*rows);
  });
}

void DatasetChatDebugRowsNotifier::notifyDebugRowsChanged(const std::vector<DatasetChatDebugRowPtr>& rows,
                                                          const Callback& callback) {
  if (!callback || signsAsLast(rows)) return;
  deliver(std::make_shared<const std::vector<DatasetChatDebugRowPtr>>(rows), callback);
}

void DatasetChatDebugRowsNotifier::notifyDebugRowsChanged(std::vector<DatasetChatDebugRowPtr>&& rows,
                                                          const Callback& callback) {
  if (!callback || signsAsLast(rows)) return;
  deliver(std::make_shared<const std::vector<DatasetChatDebugRowPtr>>(std::move(rows)), callback);
}

}  // namespace tandrel::chat
