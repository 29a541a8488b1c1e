/*
 * Finds the prompts that apply to a file path and starts a thread from the chosen one. The
 * catalog's constructor walks services, agents, channels and prompts, and stores each usable
 * prompt with an index into the compiled patterns; actionsFor then runs those patterns on a path.
 * resolveChatFilePromptActions puts a per-thread cache in front of this, and
 * startChatFilePromptThread renders the picked action. Entries hold indexes, so patterns_ must not
 * be reordered or shortened.
 */
#include "conversation/new_thread/chat_file_prompt_action.h"

#include "conversation/new_thread/start_new_chat_thread.h"

#include <QString>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace tandrel::chat {
namespace {

std::string promptTrimmed(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed().toStdString();
}

// Returns the trimmed text, so spaces around a declared pattern never reach the compiler. Null
// means the annotation is absent.
std::optional<std::string> promptNonBlank(const std::string* value) {
  if (!value) return std::nullopt;
  auto trimmed = promptTrimmed(*value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::optional<std::string> patternOf(const PromptTemplate& prompt, const MessagingChannel& channel,
                                     const AgentSpec& agent, const ServiceSpec& service) {
  if (auto own = promptNonBlank(prompt.annotations.find(kFilePromptPatternAnnotation))) return own;
  if (auto inherited = promptNonBlank(channel.annotations.find(kFilePromptPatternAnnotation))) return inherited;
  // Agent annotations are JSON, so the shape is checked before the text is read; a value of
  // another kind is passed over and the service is asked next.
  if (agent.annotations.is_object()) {
    const auto value = agent.annotations.find(std::string(kFilePromptPatternAnnotation));
    if (value != agent.annotations.end() && value->is_string()) {
      if (auto inherited = promptNonBlank(&value->get_ref<const std::string&>())) return inherited;
    }
  }
  return promptNonBlank(service.metadata.annotations.find(kFilePromptPatternAnnotation));
}

QString promptSortKey(const std::string& text) { return QString::fromStdString(text).toLower(); }

}  // namespace

std::string ChatFilePromptAction::renderPrompt(std::string_view filePath) const {
  static constexpr std::string_view kPlaceholder = "{{file}}";
  std::string out;
  out.reserve(prompt_.size());
  std::size_t from = 0;
  // The search moves through the template, not the output, so a path that itself contains
  // "{{file}}" is not expanded again. For "Read {{file}} now" the match is at 5, from becomes 13,
  // and " now" is appended after the loop.
  for (auto at = prompt_.find(kPlaceholder); at != std::string::npos; at = prompt_.find(kPlaceholder, from)) {
    out.append(prompt_, from, at - from);
    out.append(filePath);
    from = at + kPlaceholder.size();
  }
  out.append(prompt_, from);
  return out;
}

ChatFilePromptCatalog::ChatFilePromptCatalog(const std::vector<ServiceSpec>& services) {
  // Pattern text to its index in patterns_, or none when it does not compile.
  std::map<std::string, std::optional<std::size_t>> compiled;
  for (const auto& service : services) {
    for (const auto& agent : service.agents) {
      const auto agentName = promptTrimmed(agent.name);
      if (agentName.empty() || !agent.channels) continue;
      for (const auto& channel : agent.channels->messaging) {
        for (const auto& prompt : channel.prompts) {
          const auto pattern = patternOf(prompt, channel, agent, service);
          if (!pattern) continue;
          // A new slot starts as none and stays so when compiling fails. A bad pattern is thus
          // compiled once, and later prompts that share it are skipped by the check below.
          auto [slot, fresh] = compiled.try_emplace(*pattern);
          if (fresh) {
            if (auto expression = EcmaPattern::compile(*pattern)) {
              // Taken before push_back, so the size is the index the new pattern will get.
              slot->second = patterns_.size();
              patterns_.push_back(std::move(*expression));
            }
          }
          if (!slot->second) continue;
          auto label = promptTrimmed(prompt.name);
          if (label.empty()) label = std::string(kDefaultFilePromptLabel);
          entries_.push_back({ChatFilePromptAction(agentName, std::move(label), prompt.prompt), *slot->second});
        }
      }
    }
  }
}

std::vector<ChatFilePromptAction> ChatFilePromptCatalog::actionsFor(std::string_view filePath) const {
  std::vector<ChatFilePromptAction> actions;
  if (entries_.empty()) return actions;
  const auto path = QString::fromUtf8(filePath.data(), qsizetype(filePath.size()));
  // One search per pattern, however many prompts share it.
  std::vector<std::optional<bool>> found(patterns_.size());
  for (const auto& entry : entries_) {
    auto& hit = found[entry.pattern];
    // An unset hit means not searched yet, which differs from false, a search without a match.
    if (!hit) hit = patterns_[entry.pattern].searches(path);
    if (*hit) actions.push_back(entry.action);
  }
  // Stable, so actions equal in both lower-cased keys keep their declaration order.
  std::stable_sort(actions.begin(), actions.end(), [](const ChatFilePromptAction& a, const ChatFilePromptAction& b) {
    const auto labelA = promptSortKey(a.label());
    const auto labelB = promptSortKey(b.label());
    if (labelA != labelB) return labelA < labelB;
    return promptSortKey(a.agentName()) < promptSortKey(b.agentName());
  });
  return actions;
}

std::vector<ChatFilePromptAction> resolveChatFilePromptActions(std::string_view filePath,
                                                               const std::vector<ServiceSpec>& services) {
  // One event loop: the last list and its catalog, rebuilt when the list
  // changes.
  struct Cached {
    std::vector<ServiceSpec> services;
    ChatFilePromptCatalog catalog;
  };
  // One cache per thread, so no lock is needed.
  static thread_local std::unique_ptr<Cached> cached;
  // Compares the whole list by value against a kept copy, so an equal list in another vector
  // reuses the catalog. The new catalog is complete before it replaces the old one; if building
  // throws, the old one stays.
  if (!cached || cached->services != services) cached = std::make_unique<Cached>(Cached{services, ChatFilePromptCatalog(services)});
  return cached->catalog.actionsFor(filePath);
}

// The action and path are owned by the coroutine, but the room is a reference and must outlive the
// task.
async::Task<std::string> startChatFilePromptThread(ChatFilePromptAction action, std::string filePath,
                                                   RoomClient& room) {
  auto started = startNewChatThread(action.agentName(), action.renderPrompt(filePath), room);
  co_return co_await started;
}

}  // namespace tandrel::chat
