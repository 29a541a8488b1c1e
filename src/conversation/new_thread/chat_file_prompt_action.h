#pragma once

// Prompts that apply to files: a room service declares, for an agent, a
// prompt template whose annotation "tandrel.prompt.file.matches.regex" holds
// a regular expression over file paths (ECMAScript syntax, see
// ecma_pattern.h). The file list asks which prompts apply to a path and, when
// the user picks one, starts a thread with that agent whose first message is
// the prompt with the path filled in.
//
// The pattern of a prompt is the first non-blank (trimmed) annotation of the
// prompt, its messaging channel, its agent (only a text value) and its
// service, in that order. An agent with a blank name or without channels, a
// prompt without a pattern and a pattern that does not compile are skipped.
// A prompt applies when its pattern finds a match anywhere in the path.
// Actions are sorted by label, then by agent name, both compared in lower
// case by character code.
//
// Patterns are compiled once for a list of services: the file list asks for
// every row it builds, so `ChatFilePromptCatalog` holds the compiled
// prompts, and `resolveChatFilePromptActions` keeps the catalog of the last
// list it was given until it is given another.

#include "async/future.h"
#include "conversation/new_thread/ecma_pattern.h"
#include "tandrel/specs/service_spec.h"

#include <string>
#include <string_view>
#include <vector>

namespace tandrel {
class RoomClient;
}

namespace tandrel::chat {

inline constexpr std::string_view kFilePromptPatternAnnotation = "tandrel.prompt.file.matches.regex";
inline constexpr std::string_view kDefaultFilePromptLabel = "New chat";

class ChatFilePromptAction final {
public:
  ChatFilePromptAction(std::string agentName, std::string label, std::string prompt)
      : agentName_(std::move(agentName)), label_(std::move(label)), prompt_(std::move(prompt)) {}

  // The agent's trimmed name.
  [[nodiscard]] const std::string& agentName() const { return agentName_; }
  // The prompt's trimmed name, or "New chat" when it is blank.
  [[nodiscard]] const std::string& label() const { return label_; }
  // The template as declared.
  [[nodiscard]] const std::string& prompt() const { return prompt_; }

  // The template with every "{{file}}" replaced by the path, nothing else
  // replaced or escaped.
  [[nodiscard]] std::string renderPrompt(std::string_view filePath) const;

  bool operator==(const ChatFilePromptAction&) const = default;

private:
  std::string agentName_;
  std::string label_;
  std::string prompt_;
};

// The prompts of a list of services with their compiled patterns.
class ChatFilePromptCatalog final {
public:
  explicit ChatFilePromptCatalog(const std::vector<ServiceSpec>& services);

  // The sorted actions whose pattern finds a match in the path.
  [[nodiscard]] std::vector<ChatFilePromptAction> actionsFor(std::string_view filePath) const;

private:
  struct Entry {
    ChatFilePromptAction action;
    // An index into patterns_ (prompts with one pattern text share it).
    std::size_t pattern;
  };

  std::vector<EcmaPattern> patterns_;
  std::vector<Entry> entries_;
};

[[nodiscard]] std::vector<ChatFilePromptAction> resolveChatFilePromptActions(std::string_view filePath,
                                                                             const std::vector<ServiceSpec>& services);

// Starts a thread with the action's agent whose first message is the prompt
// rendered for the path (startNewChatThread); the thread's path.
[[nodiscard]] async::Task<std::string> startChatFilePromptThread(ChatFilePromptAction action, std::string filePath,
                                                                 RoomClient& room);

}  // namespace tandrel::chat
