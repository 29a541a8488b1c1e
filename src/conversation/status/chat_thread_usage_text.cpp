/*
 * Builds the footer and tooltip strings from a usage snapshot without changing it, passing each
 * number through one short-count formatter. The footer squeezes usage and limit into one line,
 * while the tooltip collects its lines first and joins them at the end.
 */
#include "conversation/status/chat_thread_usage_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tandrel::chat {
namespace {

// One decimal, with a ".0" cut.
std::string trimFixed(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  std::string text = buffer;
  if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  if (text == "-0") text = "0";
  return text;
}

}  // namespace

std::string formatTokenCount(double n) {
  const double a = std::fabs(n);
  // The unit follows the magnitude, so a negative count gets the same one: 1,234,567 gives "1.2M",
  // and 2,000 gives "2.0", cut to "2K".
  if (a >= 1'000'000) return trimFixed(n / 1'000'000) + "M";
  if (a >= 1'000) return trimFixed(n / 1'000) + "K";
  char buffer[64];
  // Halves round away from zero, so a count and its negation print alike.
  std::snprintf(buffer, sizeof buffer, "%.0f", std::round(n));
  std::string text = buffer;
  // Rounding -0.4 gives negative zero, which prints as "-0".
  return text == "-0" ? "0" : text;
}

std::string usageFooterText(const std::optional<AgentUsageSnapshot>& usage) {
  if (!usage) return {};
  std::string text = "context " + formatTokenCount(double(usage->usedTokens));
  // The threshold wins over the window: 12,300 used with a threshold of 100,000 and a window of
  // 200,000 reads "context 12.3K/100K".
  const auto limit = usage->compactionThreshold ? usage->compactionThreshold : usage->totalTokens;
  if (limit) text += "/" + formatTokenCount(double(*limit));
  return text;
}

std::string usageTooltipText(const AgentUsageSnapshot& usage) {
  std::vector<std::string> lines;
  lines.push_back("context used: " + formatTokenCount(double(usage.usedTokens)));
  if (usage.compactionMode) {
    lines.push_back("context management: " + *usage.compactionMode);
    if (usage.compactionThreshold) {
      lines.push_back("context threshold: " + formatTokenCount(double(*usage.compactionThreshold)));
    }
  }
  // Without a threshold the footer already shows the window as its limit, so it gets a line here
  // only when the threshold has taken that place.
  if (usage.compactionThreshold && usage.totalTokens) {
    lines.push_back("model window: " + formatTokenCount(double(*usage.totalTokens)));
  }
  // Sorts a copy, so the snapshot keeps the payload's order.
  auto values = usage.usageValues;
  std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [name, value] : values) lines.push_back(name + ": " + formatTokenCount(value));
  std::string text;
  for (const auto& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

}  // namespace tandrel::chat
