#include "tandrel_agents/chat/chat_delta_fold.h"

#include "tandrel_agents/chat/chat_text.h"
#include "tandrel_agents/messages/agent_message_kinds.h"

#include <string_view>

namespace tandrel {

namespace {

enum class Join { text, lines, bytes, replace };

struct DeltaKind {
  std::string_view type;
  const char* key;
  Join join;
};

constexpr DeltaKind kDeltaKinds[] = {
    {AgentTextContentDelta::kType, "text", Join::text},
    {AgentReasoningContentDelta::kType, "text", Join::text},
    {AgentFileContentDelta::kType, "url", Join::replace},
    {AgentToolCallArgumentsDelta::kType, "delta", Join::text},
    {AgentToolCallLogDelta::kType, "lines", Join::lines},
    {AgentAudioGenerationDelta::kType, "data", Join::bytes},
    {AgentAudioTranscriptionDelta::kType, "text", Join::text},
};

const DeltaKind* deltaKind(const AgentMessage& message) {
  for (const auto& kind : kDeltaKinds) {
    if (kind.type == message.type()) return &kind;
  }
  return nullptr;
}

// The joined value of the key, built from scratch (the held message is
// shared and stays as it is).
Json joined(const DeltaKind& kind, const AgentMessage& held, const AgentMessage& incoming) {
  const Json* a = held.field(kind.key);
  const Json* b = incoming.field(kind.key);
  switch (kind.join) {
    case Join::text: {
      std::string out = a && a->is_string() ? a->get<std::string>() : std::string();
      if (b && b->is_string()) out += b->get_ref<const std::string&>();
      return Json(std::move(out));
    }
    case Join::lines: {
      Json out = a && a->is_array() ? *a : Json::array();
      if (b && b->is_array()) {
        for (const auto& line : *b) out.push_back(line);
      }
      return out;
    }
    case Join::bytes: {
      std::vector<std::uint8_t> out;
      if (a && a->is_binary()) out = a->get_binary();
      if (b && b->is_binary()) out.insert(out.end(), b->get_binary().begin(), b->get_binary().end());
      return Json::binary(std::move(out));
    }
    case Join::replace:
      break;
  }
  return Json();
}

// Grows the key of a message nobody else holds. The message was made by the
// kind table as a mutable object and is only declared const for sharing;
// with no other holder the change cannot be seen by anyone but the event.
// False when the key is absent (the joined value is then built instead).
bool growInPlace(const DeltaKind& kind, const AgentMessage& held, const AgentMessage& incoming) {
  const Json* target = held.field(kind.key);
  if (!target) return false;
  const Json* tail = incoming.field(kind.key);
  if (!tail) return true;
  auto& value = const_cast<Json&>(*target);
  switch (kind.join) {
    case Join::text:
      if (!value.is_string() || !tail->is_string()) return false;
      value.get_ref<std::string&>() += tail->get_ref<const std::string&>();
      return true;
    case Join::lines:
      if (!value.is_array() || !tail->is_array()) return false;
      for (const auto& line : *tail) value.push_back(line);
      return true;
    case Join::bytes: {
      if (!value.is_binary() || !tail->is_binary()) return false;
      auto& bytes = value.get_binary();
      bytes.insert(bytes.end(), tail->get_binary().begin(), tail->get_binary().end());
      return true;
    }
    case Join::replace:
      break;
  }
  return false;
}

}  // namespace

std::optional<std::string> chatDeltaItemId(const AgentMessage& message) {
  if (!deltaKind(message)) return std::nullopt;
  const Json* item = message.field("item_id");
  if (!item || !item->is_string()) return std::nullopt;
  auto id = chatTrimmedView(item->get_ref<const std::string&>());
  if (id.empty()) return std::nullopt;
  return std::string(id);
}

bool foldDeltaInto(AgentMessageEvent& event, const AgentMessagePtr& incoming) {
  const AgentMessagePtr& held = event.message();
  if (!incoming || held->type() != incoming->type()) return false;
  const DeltaKind* kind = deltaKind(*held);
  if (!kind) return false;
  if (kind->join == Join::replace) {
    event.replaceMessage(incoming);
    return true;
  }
  // The event's own reference is the only one: grow it where it is.
  if (held.use_count() == 1 && held != incoming && growInPlace(*kind, *held, *incoming)) {
    event.replaceMessage(AgentMessagePtr(held));
    return true;
  }
  event.replaceMessage(held->withFields(Json{{kind->key, joined(*kind, *held, *incoming)}}));
  return true;
}

}  // namespace tandrel
