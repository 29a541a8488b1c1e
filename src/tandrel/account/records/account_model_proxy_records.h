#pragma once

// Loggers of the language-model proxy: rules that copy a project's proxy
// traffic into a feed.

#include "core/timestamp.h"
#include "tandrel/common/record_reader.h"

#include <string>

namespace tandrel {

struct LlmLogger {
  std::string id;
  std::string projectId;
  std::string destinationFeedId;
  std::string filterExpression;  // evaluated by the server; "" logs everything
  bool paused = false;
  Timestamp created;
  TextMap annotations;

  [[nodiscard]] static LlmLogger fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const LlmLogger&) const = default;
};

}  // namespace tandrel
