// The message feed over a long thread document, on the offscreen platform:
// opening a feed of 10 000 messages of mixed markdown (make, show, draw
// into an image), frames while the wheel scrolls it, and one agent answer
// streamed in 100 000 deltas with the feed rebuilt after each, as a thread
// view does on every document change. The streamed answer reports the cost
// of a delta around 8 k, 64 k and 512 k characters. A message of a 1 000
// message feed changing (its status line) reports the feed's cost of each
// change.
//
// BENCH_STREAMED_DELTAS=N streams N deltas instead of 100 000, and
// BENCH_STREAMED_FROM=C starts them on an answer of about C characters
// given whole (a run under callgrind at a length).

#include "components/chat/feed/chat_thread_messages.h"
#include "components/chat/thread/chat_thread_viewport_body.h"
#include "conversation/elements/thread_elements.h"
#include "support/bench_widgets.h"
#include "support/peers/test_document_runtime.h"
#include "support/peers/thread_document_schema.h"
#include "tandrel/documents/document.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWheelEvent>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

using namespace tandrel;
using namespace tandrel::chat;

constexpr int kMessages = 10'000;
int streamedDeltas() {
  const char* deltas = std::getenv("BENCH_STREAMED_DELTAS");
  return deltas ? std::atoi(deltas) : 100'000;
}
std::size_t streamedFrom() {
  const char* from = std::getenv("BENCH_STREAMED_FROM");
  return from ? std::size_t(std::atol(from)) : 0;
}
const QSize kFeed(1000, 800);

double millisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

const char* const kTexts[] = {
    "Short question?",
    "A paragraph with **bold**, `code` and a [link](https://example.com), long enough to wrap once or twice in a "
    "bubble of the thread column.",
    "Steps:\n\n1. Build\n2. Test\n3. Ship\n\n- one\n- two",
    "```cpp\nint main() {\n  return 0;\n}\n```",
    "| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |",
    "> A quote\n\nand a line after it.",
};

struct Thread {
  Thread() {
    // The document is in no room: its payloads would go nowhere, and
    // writing one carries the whole streamed text each time.
    runtime->setReportPayloads(false);
  }
  testing::ScopedDocumentRuntime runtime;
  VornDocumentPtr document = VornDocument::create(testing::threadDocumentSchema(), [](const std::string&) {});
  VornElementPtr list = document->root()->createChildElement("messages");

  [[nodiscard]] std::vector<VornElementPtr> entries() const {
    return threadEntryElements(*document->root());
  }
};

void fill(Thread& thread, int count) {
  for (int i = 0; i < count; ++i) {
    const bool agent = i % 2 == 1;
    thread.list->createChildElement("message", Json{{"id", "m" + std::to_string(i)},
                                                    {"author_name", agent ? "Assistant" : "Bob"},
                                                    {"role", agent ? "agent" : "user"},
                                                    {"text", kTexts[i % std::size(kTexts)]},
                                                    {"created_at", "2026-03-01T10:00:00Z"}});
  }
}

ChatThreadMessages::Params feedParams(const Thread& thread, ThreadScrollController& scroll) {
  ChatThreadMessages::Params params;
  params.path = "bench.thread";
  params.scrollController = &scroll;
  params.messages = thread.entries();
  return params;
}

void BM_OpenFeed(benchmark::State& state) {
  Thread thread;
  fill(thread, kMessages);
  ThreadScrollController scroll;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto feed = std::make_unique<ChatThreadMessages>(feedParams(thread, scroll));
    feed->resize(kFeed);
    feed->show();
    QApplication::processEvents();
    bench::drawOnce(*feed);
    state.SetIterationTime(millisSince(start) / 1000.0);
    state.PauseTiming();
    feed.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenFeed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScrollFrame(benchmark::State& state) {
  Thread thread;
  fill(thread, kMessages);
  ThreadScrollController scroll;
  ChatThreadMessages feed(feedParams(thread, scroll));
  feed.resize(kFeed);
  feed.show();
  QApplication::processEvents();
  auto* body = feed.body();
  double worst = 0;
  int direction = 1;
  for (auto _ : state) {
    if (body->scrollOffset() >= body->maxScrollExtent()) direction = -1;
    if (body->scrollOffset() <= 0) direction = 1;
    const QPointF at(kFeed.width() / 2.0, kFeed.height() / 2.0);
    QWheelEvent wheel(at, at, QPoint(), QPoint(0, 120 * direction), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    const auto start = std::chrono::steady_clock::now();
    QApplication::sendEvent(body, &wheel);
    QApplication::processEvents();
    bench::drawOnce(feed);
    const double took = millisSince(start);
    worst = std::max(worst, took);
    state.SetIterationTime(took / 1000.0);
  }
  state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_ScrollFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1000);

// The answer's new text, given to the feed as a thread view does. Called
// by name: callgrind's --toggle-collect=*streamDelta* counts one delta.
[[gnu::noinline]] void streamDelta(const Thread& thread, VornElement& answer, ChatThreadMessages& feed,
                                   ThreadScrollController& scroll, const std::string& text) {
  answer.setAttribute("text", Json(text));
  feed.setParams(feedParams(thread, scroll));
  QApplication::processEvents();
}

// 100 000 deltas (by default) of about five characters (words and, every
// so often, a new paragraph, list item or code span), the feed rebuilt after
// each and drawn after each of the deltas timed.
void BM_StreamedAnswer(benchmark::State& state) {
  const char* const pieces[] = {"word ", "text ", "more ", "bits ", "\n\nNew ", "- it ", "`x` ", "**b** "};
  for (auto _ : state) {
    Thread thread;
    fill(thread, 20);
    const auto answer = thread.list->createChildElement(
        "message", Json{{"id", "answer"}, {"author_name", "Assistant"}, {"role", "agent"}, {"text", ""}});
    ThreadScrollController scroll;
    ChatThreadMessages feed(feedParams(thread, scroll));
    feed.resize(kFeed);
    feed.show();
    QApplication::processEvents();
    std::string text;
    // Per-delta cost in the window of deltas ending at each mark.
    const std::map<std::size_t, const char*> marks = {{8'000, "ms_per_delta_8k"},
                                                      {64'000, "ms_per_delta_64k"},
                                                      {512'000, "ms_per_delta_512k"}};
    std::map<std::size_t, std::pair<double, int>> windows;
    const int deltas = streamedDeltas();
    int delta = 0;
    // The pieces the deltas before would have written, given at once.
    for (const std::size_t from = streamedFrom(); text.size() < from; ++delta) {
      text += pieces[(delta * 7 + delta / 13) % std::size(pieces)];
    }
    if (!text.empty()) streamDelta(thread, *answer, feed, scroll, text);
    for (const int last = delta + deltas; delta < last; ++delta) {
      text += pieces[(delta * 7 + delta / 13) % std::size(pieces)];
      // The deltas ending at a mark are timed with the feed drawn after
      // each; the others only rebuild it (the drawing of a screen does not
      // depend on the length of the answer).
      const std::size_t* window = nullptr;
      for (const auto& [mark, name] : marks) {
        if (text.size() <= mark && text.size() + 1'000 > mark) window = &mark;
      }
      const auto start = std::chrono::steady_clock::now();
      streamDelta(thread, *answer, feed, scroll, text);
      if (!window) continue;
      bench::drawOnce(feed);
      windows[*window].first += millisSince(start);
      windows[*window].second += 1;
    }
    for (const auto& [mark, name] : marks) {
      const auto& [sum, count] = windows[mark];
      state.counters[name] = count > 0 ? sum / count : -1;
    }
    state.counters["characters"] = double(text.size());
  }
}
BENCHMARK(BM_StreamedAnswer)->Unit(benchmark::kSecond)->Iterations(1);

// The last message of a 1 000-message feed takes a new status line, the
// feed is given the entries again and drawn, as the thread view does on
// each change.
void BM_LongFeedUpdate(benchmark::State& state) {
  Thread thread;
  fill(thread, 1'000);
  const auto last = thread.list->createChildElement(
      "message", Json{{"id", "last"}, {"author_name", "Assistant"}, {"role", "agent"}, {"text", "Working"}});
  ThreadScrollController scroll;
  ChatThreadMessages feed(feedParams(thread, scroll));
  feed.resize(kFeed);
  feed.show();
  QApplication::processEvents();
  double worst = 0;
  int n = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    last->setAttribute("text", Json("Working, step " + std::to_string(++n)));
    feed.setParams(feedParams(thread, scroll));
    QApplication::processEvents();
    const double took = millisSince(start);
    worst = std::max(worst, took);
    state.SetIterationTime(took / 1000.0);
  }
  state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_LongFeedUpdate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(500);

}  // namespace
