#pragma once

// The ids of the agent message kinds, one per concrete kind of the kind list
// in its order, with each kind's type text and class name.

#include <cstddef>
#include <iterator>
#include <string_view>

namespace tandrel {

// A switch over these with no default makes the compiler name a kind that a
// dispatch forgets.
enum class AgentKindId {
#include "tandrel_agents/messages/agent_kind_list_begin.h"
#undef TANDREL_AGENT_KIND
#define TANDREL_AGENT_KIND(Class, typeText, Base, finality) Class,
#include "tandrel_agents/messages/agent_message_kind_list.h"
#include "tandrel_agents/messages/agent_kind_list_end.h"
};

struct AgentKindName {
  AgentKindId id;
  std::string_view type;
  std::string_view className;
};

// Every kind, in list order (the index of a kind is its id).
inline constexpr AgentKindName kAgentKindNames[] = {
#include "tandrel_agents/messages/agent_kind_list_begin.h"
#undef TANDREL_AGENT_KIND
#define TANDREL_AGENT_KIND(Class, typeText, Base, finality) {AgentKindId::Class, typeText, #Class},
#include "tandrel_agents/messages/agent_message_kind_list.h"
#include "tandrel_agents/messages/agent_kind_list_end.h"
};

inline constexpr std::size_t kAgentKindCount = std::size(kAgentKindNames);

}  // namespace tandrel
