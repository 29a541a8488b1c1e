// The agent thread status store under the two loads that reach it most:
// a tool call whose arguments stream as a large patch in 1 KiB deltas (each
// delta folded into the thread's status with its label, bytes and line
// counts), and a status message an agent repeats while it works, which must
// report no change.
//
// Goals: the streamed patch costs time linear in its size (the last delta
// no more than twice the first: counters first_delta_us and last_delta_us),
// and a repeated status costs under 2 us. For contrast, the whole-text
// rule rescans the text so far on every delta.

#include "conversation/status/agent_thread_status_store.h"
#include "conversation/tool_calls/apply_patch_status.h"
#include "tandrel_agents/messages/agent_message_kinds.h"

#include "bench_patches.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using tandrel::AgentMessage;
using tandrel::AgentMessagePtr;
using tandrel::Json;
using tandrel::chat::AgentThreadMessageStatusStore;

constexpr const char* kThread = "threads/bench.thread";
constexpr std::size_t kDelta = 1024;
// Deltas timed at each end of the stream.
constexpr std::size_t kEnd = 32;

// The envelope cut to exactly `size` bytes.
std::string patchEnvelope(std::size_t size) {
  std::string patch = tandrel::bench::patchEnvelope(size);
  patch.resize(size);
  return patch;
}

AgentMessagePtr message(std::string_view type, Json fields) {
  fields["thread_id"] = kThread;
  return AgentMessage::build(type, fields);
}

std::vector<AgentMessagePtr> patchDeltas(const std::string& patch) {
  std::vector<AgentMessagePtr> deltas;
  for (std::size_t at = 0; at < patch.size(); at += kDelta) {
    deltas.push_back(message(tandrel::AgentToolCallArgumentsDelta::kType,
                             {{"turn_id", "turn-1"}, {"item_id", "call-1"}, {"delta", patch.substr(at, kDelta)}}));
  }
  return deltas;
}

double micros(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void BM_StreamedPatchThroughTheStore(benchmark::State& state) {
  const std::string patch = patchEnvelope(std::size_t(state.range(0)));
  const std::vector<AgentMessagePtr> deltas = patchDeltas(patch);
  const auto status = message(tandrel::AgentThreadStatus::kType, {{"status", "Working"}, {"turn_id", "turn-1"}});
  const auto started = message(tandrel::AgentToolCallStarted::kType, {{"turn_id", "turn-1"},
                                                                      {"item_id", "call-1"},
                                                                      {"toolkit", "codex"},
                                                                      {"tool", "apply_patch"}});
  double first = 0;
  double last = 0;
  for (auto _ : state) {
    state.PauseTiming();
    AgentThreadMessageStatusStore store;
    (void)store.apply(*status);
    (void)store.apply(*started);
    state.ResumeTiming();
    for (std::size_t i = 0; i < deltas.size(); ++i) {
      const auto begin = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(store.apply(*deltas[i]));
      const double took = micros(std::chrono::steady_clock::now() - begin);
      if (i < kEnd) first += took;
      if (i >= deltas.size() - kEnd) last += took;
    }
    state.PauseTiming();
    const auto* stored = store.status(kThread);
    if (!stored || !stored->linesAdded || stored->totalBytes != std::int64_t(patch.size())) {
      state.SkipWithError("the streamed patch did not reach the status");
    }
    state.ResumeTiming();
  }
  const double runs = double(state.iterations()) * kEnd;
  state.counters["first_delta_us"] = first / runs;
  state.counters["last_delta_us"] = last / runs;
  state.counters["last_over_first"] = first > 0 ? last / first : 0;
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

// The rule the accumulator replaces: every delta rescans the text so far.
void BM_WholeTextRuleForContrast(benchmark::State& state) {
  const std::string patch = patchEnvelope(std::size_t(state.range(0)));
  for (auto _ : state) {
    for (std::size_t end = kDelta; end < patch.size() + kDelta; end += kDelta) {
      auto facts = tandrel::chat::patchTextFacts(std::string_view(patch).substr(0, std::min(end, patch.size())));
      benchmark::DoNotOptimize(facts);
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

void BM_RepeatedStatusReportsNoChange(benchmark::State& state) {
  const auto now = tandrel::Timestamp::systemNow();
  const auto status = message(tandrel::AgentThreadStatus::kType, {{"status", "Running tests"},
                                                                  {"mode", "Steerable"},
                                                                  {"started_at", now.toIso8601()},
                                                                  {"turn_id", "turn-1"},
                                                                  {"pending_item_id", "call-7"},
                                                                  {"total_bytes", 4096},
                                                                  {"lines_added", 12},
                                                                  {"lines_removed", 3}});
  AgentThreadMessageStatusStore store;
  (void)store.apply(*status);
  std::int64_t changes = 0;
  for (auto _ : state) changes += store.apply(*status) ? 1 : 0;
  if (changes != 0) state.SkipWithError("a repeated status reported a change");
  state.SetItemsProcessed(std::int64_t(state.iterations()));
}

}  // namespace

BENCHMARK(BM_StreamedPatchThroughTheStore)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeTextRuleForContrast)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepeatedStatusReportsNoChange)->Iterations(100000)->Unit(benchmark::kNanosecond);
