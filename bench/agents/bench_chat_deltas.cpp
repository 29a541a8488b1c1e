// One turn streamed as 100 000 text deltas of one item (a 1.2 MB answer)
// through a chat client into its thread session: each delta is decoded from
// its JSON form and routed as a received message, and folds into the one
// event of the answer. Reports deltas per second and the process's peak
// resident memory.

#include "async/async.h"
#include "tandrel_agents/chat/chat_client.h"
#include "tandrel_agents/messages/agent_message.h"
#include "tandrel_agents/messages/agent_message_kinds.h"


#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>

namespace {

using tandrel::Json;

constexpr int kDeltas = 100000;

// A transport that takes every send at once.
class SilentChatClient final : public tandrel::BaseChatClient {
public:
  tandrel::async::Task<void> start() override { co_return; }
  tandrel::async::Task<void> stop() override { co_return; }
  tandrel::async::Task<void> sendAgentMessage(tandrel::AgentMessagePtr, std::optional<QByteArray>) override {
    co_return;
  }

protected:
  std::optional<std::string> defaultSenderName() const override { return std::nullopt; }
};

double peakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_TurnOfTextDeltas(benchmark::State& state) {
  std::size_t answerLength = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SilentChatClient client;
    auto session = client.openThread("thread-1", false);
    tandrel::async::drainMicrotasks();
    Json delta = {{"type", "tandrel.agent.text_content.delta"}, {"thread_id", "thread-1"}, {"turn_id", "turn-1"},
                  {"item_id", "item-1"}, {"text", "twelve chars"}};
    state.ResumeTiming();
    for (int i = 0; i < kDeltas; ++i) {
      delta["message_id"] = "d-" + std::to_string(i);
      client.handleAgentMessage(tandrel::AgentMessage::fromJson(delta));
    }
    state.PauseTiming();
    const auto* answer = session->messages().back()->message()->as<tandrel::AgentTextContentDelta>();
    answerLength = answer->text().size();
    if (session->messageCount() != 1) state.SkipWithError("the deltas did not fold into one event");
    tandrel::async::drainMicrotasks();
    state.ResumeTiming();
  }
  state.counters["deltas_per_s"] =
      benchmark::Counter(double(kDeltas) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["answer_bytes"] = double(answerLength);
  state.counters["peak_rss_MiB"] = peakResidentMiB();
}
BENCHMARK(BM_TurnOfTextDeltas)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
