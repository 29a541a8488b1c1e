// 10 000 change deltas on a document of 10 000 elements: a thread of 5 000
// messages, each with a "text" element, receiving the mix a streamed agent
// reply produces (text appended to random messages, attributes set, now and
// then a message added at the end and an old one deleted). Reports deltas per
// second and the slowest single delta.

#include "tandrel/documents/document.h"
#include "tandrel/documents/runtime.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

using tandrel::Json;

// Documents only need a runtime to be registered with.
class NullRuntime final : public tandrel::DocumentRuntime {
public:
  void registerDocument(const std::shared_ptr<tandrel::RuntimeDocument>&) override {}
  void unregisterDocument(tandrel::RuntimeDocument&) override {}
  void sendChanges(const Json&) override {}
  void applyBackendChanges(const std::string&, const std::string&) override {}
  QByteArray getStateVector(const std::string&) override { return {}; }
  std::string getState(const std::string&, const std::string&) override { return {}; }
};

tandrel::VornSchema threadSchema() {
  using namespace tandrel;
  return VornSchema(
      {
          ElementType("thread", {std::make_shared<ChildProperty>("messages", std::vector<std::string>{"message"})}),
          ElementType("message", {std::make_shared<ValueProperty>("author", SimpleValue::string),
                                  std::make_shared<ValueProperty>("state", SimpleValue::string),
                                  std::make_shared<ChildProperty>("content", std::vector<std::string>{"text"})}),
          ElementType("text", {}),
      },
      "thread");
}

constexpr int kMessages = 5000;  // plus one "text" each: 10 000 elements
constexpr int kDeltas = 10000;

Json emptyAttributes() { return Json{{"set", Json::array()}, {"delete", Json::array()}}; }

Json messageNode(int n) {
  const auto id = std::to_string(n);
  Json text{{"element", {{"tagName", "text"}, {"attributes", {{"$id", "t" + id}}},
                         {"children", Json::array({Json{{"text", {{"delta", Json::array()}}}}})}}}};
  return Json{{"element", {{"tagName", "message"}, {"attributes", {{"$id", "m" + id}, {"author", "agent"}}},
                           {"children", Json::array({text})}}}};
}

std::shared_ptr<tandrel::VornDocument> buildDocument() {
  auto document = tandrel::VornDocument::create(threadSchema(), {});
  Json nodes = Json::array();
  for (int i = 0; i < kMessages; ++i) nodes.push_back(messageNode(i));
  document->receiveChanges(Json{{"root", true}, {"elements", Json::array({Json{{"insert", nodes}}})},
                                {"attributes", emptyAttributes()}});
  return document;
}

// The deltas, made up front so that only applying them is measured. Text
// grows by appending to what is there; lengths are tracked per message.
std::vector<Json> makeDeltas() {
  std::mt19937 random(7);
  std::vector<int> live(kMessages);
  for (int i = 0; i < kMessages; ++i) live[i] = i;
  std::vector<std::size_t> textLength(kMessages + kDeltas, 0);
  int next = kMessages;
  std::vector<Json> deltas;
  deltas.reserve(kDeltas);
  for (int i = 0; deltas.size() < std::size_t(kDeltas); ++i) {
    const bool roomForTwo = deltas.size() + 2 <= std::size_t(kDeltas);
    const int kind = roomForTwo ? int(random() % 100) : int(random() % 98);
    const auto slot = random() % live.size();
    const int message = live[slot];
    const auto id = std::to_string(message);
    if (kind < 80) {
      Json text = Json::array();
      if (textLength[message] > 0) text.push_back(Json{{"retain", textLength[message]}});
      text.push_back(Json{{"insert", "token " + std::to_string(i) + " "}});
      textLength[message] += text.back()["insert"].get<std::string>().size();
      deltas.push_back(Json{{"target", "t" + id}, {"elements", Json::array()}, {"text", text},
                            {"attributes", emptyAttributes()}});
    } else if (kind < 98) {
      deltas.push_back(Json{{"target", "m" + id},
                            {"elements", Json::array()},
                            {"attributes", {{"set", Json::array({Json{{"name", "state"}, {"value", "streaming"}}})},
                                            {"delete", Json::array()}}}});
    } else {
      // Delete the message at `slot`, add a new one at the end.
      deltas.push_back(Json{{"root", true},
                            {"elements", Json::array({Json{{"retain", slot}}, Json{{"delete", 1}}})},
                            {"attributes", emptyAttributes()}});
      live.erase(live.begin() + std::ptrdiff_t(slot));
      deltas.push_back(Json{{"root", true},
                            {"elements", Json::array({Json{{"retain", live.size()}},
                                                      Json{{"insert", Json::array({messageNode(next)})}}})},
                            {"attributes", emptyAttributes()}});
      live.push_back(next++);
    }
  }
  return deltas;
}

void BM_ApplyDeltas(benchmark::State& state) {
  tandrel::installDocumentRuntime(std::make_shared<NullRuntime>());
  const auto deltas = makeDeltas();
  double slowest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto document = buildDocument();
    int notifications = 0;
    auto listener = document->addListener([&] { ++notifications; });
    state.ResumeTiming();
    for (const auto& delta : deltas) {
      const auto start = std::chrono::steady_clock::now();
      document->receiveChanges(delta);
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      if (took.count() > slowest) slowest = took.count();
    }
    benchmark::DoNotOptimize(notifications);
    state.PauseTiming();
    document.reset();  // tearing the tree down is not part of the figure
    state.ResumeTiming();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(deltas.size()));
  state.counters["deltas_per_second"] =
      benchmark::Counter(double(state.iterations()) * double(deltas.size()), benchmark::Counter::kIsRate);
  state.counters["slowest_delta_ms"] = slowest;
  tandrel::installDocumentRuntime(nullptr);
}

}  // namespace

BENCHMARK(BM_ApplyDeltas)->Unit(benchmark::kMillisecond);
