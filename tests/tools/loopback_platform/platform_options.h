#pragma once

// The command line of the loopback_platform program.

#include "tools/loopback_platform/loopback_platform.h"

#include <QStringList>

#include <chrono>
#include <optional>
#include <string>
#include <variant>

namespace tandrel::loopback {

struct PlatformOptions {
  PlatformSettings settings;
  std::optional<std::string> home;  // where the shared profiles file goes
  std::chrono::milliseconds timeLimit = std::chrono::hours(2);
};

// The options, or the text to print when they are wrong or help was asked
// for (with whether that is an error).
struct OptionsMessage {
  std::string text;
  bool error = true;
};
[[nodiscard]] std::variant<PlatformOptions, OptionsMessage> parsePlatformOptions(const QStringList& arguments);

}  // namespace tandrel::loopback
