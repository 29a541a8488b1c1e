// The chat thread screen end to end on loopback: a test room server in this
// process, the screen's room client and the agent's own room client, both
// with the tests' document runtime. The agent grows one reply in the thread
// document a few characters at a time; every update travels through the
// room to the screen's document, its thread snapshot, the feed row and the
// bubble's layout. Reported: the screen's cost per update (from the change
// reaching its document until the screen has settled) around 8 k, 64 k and
// 256 k characters, and the cost per update of a 1 000-message thread
// while one message changes 50 times a second.
//
//   bench_thread_view [--updates=N] (default 100 000) [benchmark options]

#include "components/chat/thread/chat_thread.h"
#include "conversation/threads/chat_thread_controller.h"
#include "support/bench_main.h"
#include "support/chat_scripted_room_agent.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_document_runtime.h"
#include "support/peers/test_messaging_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_sync_toolkit.h"
#include "support/peers/thread_document_schema.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"
#include "tandrel/documents/sync_client.h"
#include "tandrel/services/messaging_client.h"
#include "tandrel/wire/protocol.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace tandrel;
using namespace tandrel::chat;
using Clock = std::chrono::steady_clock;

int gUpdates = 100'000;

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Loopback {
  Loopback() {
    server.setOnConnection([](testing::RoomServerConnection& connection) {
      testing::RoomGreeting greeting;
      greeting.attributes = Json{{"name", "Ann"}};
      testing::greetRoomClient(connection, greeting);
    });
    sync.setDefaultSchema(testing::threadDocumentSchema().toJson());
    // A streamed answer sends its whole text with every update: kept whole,
    // a hundred thousand of them would fill the memory.
    server.setKeepMessages(false);
    sync.setLogKeeper(testing::TestDocumentRuntime::compactingLog);
    view = start();
    agentClient = start();
    view->messaging().enable();
    testing::pumpUntil([this] { return !view->messaging().remoteParticipants().empty(); });
  }
  std::unique_ptr<RoomClient> start() {
    const QUrl url = server.url();
    auto client =
        std::make_unique<RoomClient>([url] { return std::make_shared<WebSocketClientProtocol>(url, "token"); });
    testing::waitFor(client->start([] {}, [](std::exception_ptr) {}));
    return client;
  }

  testing::ScopedDocumentRuntime runtime;
  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestMessagingToolkit messaging{host};
  testing::TestSyncToolkit sync{host};
  testing::ScriptedRoomAgent agent{messaging, {"agent-1", "Assistant", "agent", Json::object()}};
  std::unique_ptr<RoomClient> view;
  std::unique_ptr<RoomClient> agentClient;
};

// The agent's side of a thread: its messages element, filled with `count`
// messages, and the screen showing it.
struct ThreadOnScreen {
  ThreadOnScreen(Loopback& room, const std::string& path, int count) : room(room) {
    agentDocument = testing::waitFor(room.agentClient->sync().open(path));
    auto root = agentDocument->root();
    list = root->createChildElement("messages");
    auto members = root->createChildElement("members");
    members->createChildElement("member", Json{{"name", "Ann"}});
    members->createChildElement("member", Json{{"name", "Assistant"}});
    for (int i = 0; i < count; ++i) {
      const bool agent = i % 2 == 1;
      list->createChildElement("message", Json{{"id", "m" + std::to_string(i)},
                                               {"author_name", agent ? "Assistant" : "Ann"},
                                               {"role", agent ? "agent" : "user"},
                                               {"text", agent ? "An answer with `code` and **bold** words." : "A question?"},
                                               {"created_at", "2026-03-01T10:00:00Z"}});
    }
    reply = list->createChildElement("message", Json{{"id", "reply"},
                                                     {"author_name", "Assistant"},
                                                     {"role", "agent"},
                                                     {"text", ""},
                                                     {"created_at", "2026-03-01T10:00:01Z"}});
    ChatThreadParams params;
    params.path = path;
    params.room = room.view.get();
    params.agentName = "Assistant";
    params.showUsageFooter = true;
    screen = std::make_unique<ChatThread>(std::move(params));
    screen->resize(1000, 800);
    screen->show();
    // Every message shown: the document may show the reply before the
    // messages written ahead of it.
    testing::pumpUntil(
        [&] { return screen->screen() == ChatThread::Screen::resolved && shownReply() && shownCount() == std::size_t(count) + 1; },
        std::chrono::minutes(5));
    watch = screen->document()->addListener([this] {
      if (!arrived) arrived = Clock::now();
    });
  }

  [[nodiscard]] VornElementPtr shownReply() const {
    const auto& document = screen->document();
    return document ? document->root()->getNodeByID(reply->id().value_or("")) : nullptr;
  }
  [[nodiscard]] std::size_t shownCount() const {
    const auto& document = screen->document();
    const auto lists = document ? document->root()->getElementsByTagName("messages") : std::vector<VornElementPtr>{};
    return lists.empty() ? 0 : lists.front()->children().size();
  }
  [[nodiscard]] bool shows(const std::string& written) const {
    const auto element = shownReply();
    const Json* text = element ? element->getAttribute("text") : nullptr;
    return text && text->is_string() && text->get_ref<const std::string&>() == written;
  }

  // Writes the text on the agent's side; the screen's cost of taking it.
  double update(const std::string& text) {
    arrived.reset();
    reply->setAttribute("text", Json(text));
    // The whole text, not its length: successive status lines are often
    // as long as each other.
    while (!shows(text)) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The snapshot and the screen's refresh follow on microtasks, the
    // layout on posted events.
    async::drainMicrotasks();
    QApplication::processEvents();
    return arrived ? millisSince(*arrived) : 0;
  }

  Loopback& room;
  VornDocumentPtr agentDocument;
  VornElementPtr list;
  VornElementPtr reply;
  std::unique_ptr<ChatThread> screen;
  Subscription watch;
  std::optional<Clock::time_point> arrived;
};

Loopback& loopback() {
  static auto* room = new Loopback;
  return *room;
}

void BM_StreamedReply(benchmark::State& state) {
  const char* const pieces[] = {"word ", "text ", "more ", "bits ", "\n\nNew ", "- it ", "`x` ", "**b** "};
  for (auto _ : state) {
    ThreadOnScreen thread(loopback(), "bench/stream.thread", 20);
    const std::map<std::size_t, const char*> marks = {
        {8'000, "ms_per_update_8k"}, {64'000, "ms_per_update_64k"}, {256'000, "ms_per_update_256k"}};
    std::map<std::size_t, std::pair<double, int>> windows;
    std::string text;
    double total = 0;
    for (int update = 0; update < gUpdates; ++update) {
      text += pieces[(update * 7 + update / 13) % std::size(pieces)];
      const double took = thread.update(text);
      total += took;
      for (const auto& [mark, name] : marks) {
        if (text.size() <= mark && text.size() + 1'000 > mark) {
          windows[mark].first += took;
          windows[mark].second += 1;
        }
      }
    }
    for (const auto& [mark, name] : marks) {
      const auto& [sum, count] = windows[mark];
      state.counters[name] = count > 0 ? sum / count : -1;
    }
    state.counters["ms_per_update_mean"] = total / gUpdates;
    state.counters["characters"] = double(text.size());
  }
}
BENCHMARK(BM_StreamedReply)->Unit(benchmark::kSecond)->Iterations(1);

// A message of a 1 000-message thread changing 50 times a second: the
// screen's cost of each change (the agent writes a new status line into
// the last message; the clock between changes is not counted).
void BM_LongThreadUpdate(benchmark::State& state) {
  ThreadOnScreen thread(loopback(), "bench/long.thread", 1'000);
  double worst = 0;
  int worstAt = 0;
  double first = 0;
  int n = 0;
  for (auto _ : state) {
    const double took = thread.update("Working, step " + std::to_string(++n));
    if (n == 1) first = took;
    if (took > worst) {
      worst = took;
      worstAt = n;
    }
    state.SetIterationTime(took / 1000.0);
  }
  state.counters["worst_ms"] = worst;
  // Which change it was: the first text of the empty reply makes its
  // bubble, and meets what opening the thread left to do.
  state.counters["worst_update"] = worstAt;
  state.counters["first_ms"] = first;
}
BENCHMARK(BM_LongThreadUpdate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  tandrel::bench::useOffscreenPlatformByDefault();
  // "--updates=N" is ours; the benchmark library refuses flags it does not know.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--updates=", 10) == 0) {
      gUpdates = std::atoi(argv[i] + 10);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  QApplication app(argc, argv);
  return tandrel::bench::runBenchmarks(argc, argv);
}
