// The thread builder over a thread document of 10 000 messages, opened
// through the test room server's document sync on loopback:
// - BM_DocumentChangeRebuild: the last message's text changes (as an agent
//   streaming its answer 50 times a second writes it), or a message is
//   added; timed from the edit until the builder's snapshot is out, beside
//   the same edit with no builder listening. BM_RebuildShare gives the
//   builder's share of one edit (rebuild_us). Goal: under 1 ms; an edit
//   inside a message hands the same shared element list on.
// - BM_RepeatedStatus: the agent sends the same status again and again;
//   goal: no snapshot at all (snapshots counter 0).

#include "conversation/chat_room_fixture.h"
#include "conversation/threads/chat_thread_builder.h"
#include "conversation/threads/chat_thread_controller.h"
#include "support/bench_main.h"
#include "support/chat_scripted_room_agent.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_document_runtime.h"
#include "support/peers/test_messaging_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_sync_toolkit.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"
#include "tandrel/documents/sync_client.h"
#include "tandrel/services/messaging_client.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using namespace tandrel;
using namespace tandrel::testing;

constexpr const char* kThread = ".threads/Agent/main.thread";
constexpr int kMessages = 10'000;

template <class F>
auto waitOrThrow(F future, const char* what) {
  if (!pumpUntil([&] { return future.isDone(); }, std::chrono::minutes(2)) || future.hasError()) {
    throw std::runtime_error(what);
  }
  return future.get();
}

struct Room {
  Room() {
    server.setKeepMessages(false);
    server.answer("test.ping", std::make_shared<EmptyContent>());
    server.setOnConnection([](RoomServerConnection& connection) { greetRoomClient(connection); });
    sync.setDefaultSchema(threadTestSchema().toJson());
    client = std::make_unique<RoomClient>(
        [this] { return std::make_shared<WebSocketClientProtocol>(server.url(), "token"); });
    auto started = client->start();
    if (!pumpUntil([&] { return started.isDone(); }, std::chrono::minutes(2)) || started.hasError()) {
      throw std::runtime_error("the room client did not start");
    }
    client->messaging().enable();
    pumpUntil([&] { return client->messaging().isOnline() && !client->messaging().remoteParticipants().empty(); });
    document = waitOrThrow(client->sync().open(kThread, threadTestSchema()), "the thread did not open");
    messages = document->root()->createChildElement("messages");
    auto members = document->root()->createChildElement("members");
    members->createChildElement("member", Json{{"name", "Ann"}});
    members->createChildElement("member", Json{{"name", "Agent"}});
    for (int i = 0; i < kMessages; ++i) addMessage(i);
    controller = std::make_unique<chat::ChatThreadController>(client.get());
    edited = messages->getElementsByTagName("message").back();
  }

  void edit(bool append) {
    if (append) {
      addMessage(next++);
    } else {
      change();
    }
  }

  // One change of the document: the last message's text, as an agent
  // streaming its answer writes it.
  void change() { edited->setAttribute("text", "streamed " + std::to_string(++edits)); }

  void addMessage(int i) {
    messages->createChildElement("message", Json{{"id", "m-" + std::to_string(i)},
                                                 {"text", "message number " + std::to_string(i)},
                                                 {"created_at", "2026-01-01T00:00:00Z"},
                                                 {"author_name", i % 2 ? "Agent" : "Ann"},
                                                 {"role", i % 2 ? "agent" : "user"}});
  }

  ScopedDocumentRuntime runtime;
  TestRoomServer server;
  RoomToolHost host{server};
  TestMessagingToolkit messaging{host};
  TestSyncToolkit sync{host};
  ScriptedRoomAgent agent{messaging};
  std::unique_ptr<RoomClient> client;
  VornDocumentPtr document;
  VornElementPtr messages;
  VornElementPtr edited;
  int edits = 0;
  int next = kMessages;
  std::unique_ptr<chat::ChatThreadController> controller;
};

// Made on first use, after the application object; destroyed before it.
std::unique_ptr<Room> gRoom;

Room& room() {
  if (!gRoom) gRoom = std::make_unique<Room>();
  return *gRoom;
}

std::unique_ptr<chat::ChatThreadBuilder> makeBuilder(Room& r, int& snapshots) {
  return std::make_unique<chat::ChatThreadBuilder>(
      chat::ChatThreadBuilder::Inputs{"Agent", kThread, r.document, r.client.get(), r.controller.get()},
      [&snapshots](const chat::ChatThreadSnapshotPtr&) { ++snapshots; });
}

double micros(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void BM_DocumentChangeRebuild(benchmark::State& state) {
  auto& r = room();
  const bool withBuilder = state.range(0) != 0;
  const bool append = state.range(1) != 0;
  int snapshots = 0;
  auto builder = withBuilder ? makeBuilder(r, snapshots) : nullptr;
  async::drainMicrotasks();
  snapshots = 0;
  for (auto _ : state) {
    r.edit(append);
    async::drainMicrotasks();
  }
  if (withBuilder) {
    state.counters["snapshots_per_change"] = double(snapshots) / double(state.iterations());
    state.counters["elements"] = double(builder->snapshot()->messages->size());
  }
}
// Appends are few (500) so that the thread stays near 10 000 messages.
BENCHMARK(BM_DocumentChangeRebuild)
    ->ArgsProduct({{0, 1}, {0}})
    ->ArgNames({"builder", "append"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocumentChangeRebuild)
    ->ArgsProduct({{0, 1}, {1}})
    ->ArgNames({"builder", "append"})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(500);

// The builder's own share of one change: the edit with the builder minus the
// edit alone, measured alternately so that load swings hit both.
void BM_RebuildShare(benchmark::State& state) {
  auto& r = room();
  const bool append = state.range(0) != 0;
  int snapshots = 0;
  double with = 0;
  double without = 0;
  for (auto _ : state) {
    auto builder = makeBuilder(r, snapshots);
    async::drainMicrotasks();
    auto start = std::chrono::steady_clock::now();
    r.edit(append);
    async::drainMicrotasks();
    with += micros(std::chrono::steady_clock::now() - start);
    builder.reset();
    start = std::chrono::steady_clock::now();
    r.edit(append);
    async::drainMicrotasks();
    without += micros(std::chrono::steady_clock::now() - start);
  }
  state.counters["rebuild_us"] = (with - without) / double(state.iterations());
}
BENCHMARK(BM_RebuildShare)->Arg(0)->Arg(1)->ArgName("append")->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_RepeatedStatus(benchmark::State& state) {
  auto& r = room();
  int snapshots = 0;
  auto builder = makeBuilder(r, snapshots);
  auto& connection = *r.server.connection(0);
  const Json status = {{"type", "tandrel.agent.thread.status"}, {"thread_id", kThread}, {"status", "Working"}};
  r.agent.push(status, &connection);
  pumpUntil([&] { return builder->snapshot()->statusText.has_value(); });
  // The agent's answers to the thread's opening are in before counting.
  (void)waitOrThrow(r.client->sendRequest("test.ping", Json::object()), "no ping answer");
  async::drainMicrotasks();
  snapshots = 0;
  constexpr int kBatch = 100;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) r.agent.push(status, &connection);
    // The ping's answer follows the pushed messages on the same socket.
    auto ping = r.client->sendRequest("test.ping", Json::object());
    (void)waitOrThrow(std::move(ping), "no ping answer");
    async::drainMicrotasks();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["snapshots"] = snapshots;
}
BENCHMARK(BM_RepeatedStatus)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int result = tandrel::bench::runBenchmarks(argc, argv);
  gRoom.reset();
  return result;
}
