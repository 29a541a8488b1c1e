// What a dataset-backed thread of 10 000 stored rows shows while one text
// item streams: the message list, the feed items and the debug rows with
// their signature check, after every delta; once kept (only what the delta
// touched is folded again) and once as a full recompute of every row. Then
// all three built from nothing, a 100 KB patch streamed in 1 KB argument
// deltas into the live rows with the three rebuilt after each, and the
// stored rows of a 100 KB patch or JSON object folded after each 1 KB delta.
//
// Goals: under 2 ms per delta for the three together; under 100 ms from
// nothing for 10 000 rows; under 2 ms per patch delta, and per delta of
// arguments folded.
//
// Each measured step is a function of its own, so that callgrind counts it
// alone: valgrind --tool=callgrind --toggle-collect='*keptDeltaStep*' (or
// fullRecomputeStep, storeStep, buildFromNothingStep, releaseStep,
// patchDeltaStep, foldArgumentsStep).

#include "conversation/dataset_threads/dataset_chat_thread_state.h"
#include "conversation/dataset_threads/dataset_thread_debug_rows.h"
#include "conversation/dataset_threads/dataset_thread_feed.h"
#include "conversation/dataset_threads/dataset_thread_fold.h"
#include "conversation/dataset_threads/dataset_thread_message_list.h"
#include "conversation/dataset_threads/dataset_thread_values.h"
#include "dataset_thread_bench_rows.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using tandrel::ArrowValue;
using tandrel::bench::kStart;
using tandrel::bench::storedThread;
using tandrel::Json;
using tandrel::Timestamp;
using namespace tandrel::chat;

struct StreamingThread {
  StreamingThread() {
    DatasetThreadRows::RowMap map;
    rows.applyRowsToMap(storedThread(10'000), map);
    rows.installStoredRows(std::move(map));
    rows.advanceNextAgentSequencePastDatasetRows();
    context.agentName = "Analyst";
    context.expandedKeys = &expanded;
    context.activeTurnId = "turn-live";
  }
  // The next delta of the live answer: its row and its raw debug row grow.
  void delta() {
    text += " word";
    const auto time = Timestamp::fromMicros(kStart + 20'000'000);
    rows.upsertAgentRow(tandrel::chat::arrowValueFromJson({{"kind", "message"}, {"role", "assistant"},
                                                           {"status", "in_progress"}, {"text", text}}),
                        "live-answer", time, "turn-live");
    DatasetThreadDebugRow debug;
    debug.itemId = "live-answer";
    debug.type = "tandrel.agent.text_content.delta";
    debug.sequence = 20'000;
    debug.timestamp = time;
    debug.data = tandrel::chat::arrowValueFromJson(
        {{"type", debug.type}, {"message_id", "m-live"}, {"item_id", "live-answer"}, {"text", text}});
    agentDebug.insert_or_assign("message:m-live", std::move(debug));
    context.now = Timestamp::fromMicros(context.now.micros() + 1000);
  }

  DatasetThreadRows rows;
  std::map<std::string, DatasetThreadDebugRow> agentDebug;
  std::set<std::string> expanded;
  DatasetThreadFeedContext context;
  std::string text = "Hello";
};

struct KeptViews {
  DatasetThreadMessageList list;
  DatasetThreadFeed feed;
  DatasetChatDebugRowList debugRows;
};

std::size_t keptDelta(StreamingThread& thread, KeptViews& views, DatasetChatDebugRowsNotifier& notifier,
                      const DatasetChatDebugRowsNotifier::Callback& delivered) {
  thread.delta();
  const auto messages = views.list.messages(thread.rows);
  const auto items = views.feed.items(messages, thread.context);
  notifier.notifyDebugRowsChanged(views.debugRows.rows(thread.rows, thread.agentDebug), delivered);
  return items.size();
}

[[gnu::noinline]] std::size_t keptDeltaStep(StreamingThread& thread, KeptViews& views,
                                            DatasetChatDebugRowsNotifier& notifier,
                                            const DatasetChatDebugRowsNotifier::Callback& delivered) {
  return keptDelta(thread, views, notifier, delivered);
}

void BM_DeltaKept(benchmark::State& state) {
  StreamingThread thread;
  tandrel::async::FrameScheduler frames;
  DatasetChatDebugRowsNotifier notifier(frames);
  std::size_t deliveries = 0;
  const DatasetChatDebugRowsNotifier::Callback delivered = [&](const auto&) { ++deliveries; };
  KeptViews views;
  // The thread as shown before the answer streams: every view built and
  // delivered once (the first delivery signs every row).
  std::size_t shown = keptDelta(thread, views, notifier, delivered);
  QCoreApplication::processEvents();
  deliveries = 0;
  for (auto _ : state) {
    shown += keptDeltaStep(thread, views, notifier, delivered);
    state.PauseTiming();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(shown);
  state.counters["deliveries"] = double(deliveries);
}

// The Part's rule: every row copied, sorted and folded, every debug row and
// signature made again, the signatures joined and compared.
[[gnu::noinline]] std::size_t fullRecomputeStep(StreamingThread& thread, std::string& lastSignature) {
  thread.delta();
  const auto messages = datasetThreadMessages(thread.rows);
  const auto items = buildDatasetThreadFeedItems(messages, thread.context);
  std::vector<DatasetChatDebugRow> debug;
  std::string signature;
  for (const auto& row : datasetChatDebugRows(thread.rows, thread.agentDebug)) {
    debug.push_back(DatasetChatDebugRow::of(row->row));  // made again, signature too
    signature += debug.back().signature();
    signature += '\n';
  }
  if (signature != lastSignature) lastSignature = std::move(signature);
  return items.size() + debug.size();
}

void BM_DeltaFullRecompute(benchmark::State& state) {
  StreamingThread thread;
  std::string lastSignature;
  std::size_t shown = 0;
  for (auto _ : state) shown += fullRecomputeStep(thread, lastSignature);
  benchmark::DoNotOptimize(shown);
}

// The three from rows just installed (each row decoded and converted
// once, nothing built from them yet), and with that storing counted; every
// signature made, or (as a first delivery needs none) left until compared.
[[gnu::noinline]] std::unique_ptr<DatasetThreadRows> storeStep(std::vector<tandrel::chat::DatasetThreadRow> batch) {
  auto rows = std::make_unique<DatasetThreadRows>();
  DatasetThreadRows::RowMap map;
  rows->applyRowsToMap(std::move(batch), map);
  rows->installStoredRows(std::move(map));
  return rows;
}

[[gnu::noinline]] void releaseStep(std::unique_ptr<DatasetThreadRows> rows) { rows.reset(); }

[[gnu::noinline]] std::size_t buildFromNothingStep(const DatasetThreadRows& rows, bool signing) {
  DatasetThreadMessageList list;
  DatasetThreadFeed feed;
  const auto items = feed.items(list.messages(rows), {});
  DatasetChatDebugRowList debugRows;
  std::size_t signatures = 0;
  for (const auto& row : debugRows.rows(rows, {})) signatures += signing ? row->signature().size() : 1;
  return items.size() + signatures;
}

void BM_BuildFromNothing(benchmark::State& state) {
  const bool storing = state.range(0) != 0;
  const bool signing = state.range(1) != 0;
  const auto table = storedThread(10'000);
  std::size_t shown = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto batch = table;
    state.ResumeTiming();
    if (!storing) state.PauseTiming();
    auto rows = storeStep(std::move(batch));
    if (!storing) state.ResumeTiming();
    shown += buildFromNothingStep(*rows, signing);
    // Letting the rows go is part of a reload.
    releaseStep(std::move(rows));
  }
  benchmark::DoNotOptimize(shown);
}

// The agent writes a 100 KB patch in 1 KB argument deltas; each goes into
// the live rows as the thread state takes it, then the three are rebuilt.
[[gnu::noinline]] std::size_t patchDeltaStep(DatasetChatThreadState& thread, DatasetThreadMessageList& list,
                                             DatasetThreadFeed& feed, const std::string& chunk,
                                             const std::string& itemId) {
  thread.appendAgentToolArgumentDelta(chunk, itemId, std::nullopt, Timestamp(), "t");
  const auto messages = list.messages(thread.rows());
  const auto items = feed.items(messages, {});
  const auto debug = thread.debugRowList();
  return items.size() + debug.size();
}

void BM_PatchDelta(benchmark::State& state) {
  tandrel::async::FrameScheduler frames;
  DatasetChatThread config;
  config.threadPath = "tmp://bench";
  DatasetChatThreadState thread(config, nullptr, frames);
  DatasetThreadMessageList list;
  DatasetThreadFeed feed;
  std::string chunk = "+";
  chunk += std::string(1022, 'p');
  chunk += "\n";
  const std::string head = "*** Begin Patch\n*** Add File: big.txt\n";
  std::size_t shown = 0;
  int delta = 0;
  for (auto _ : state) {
    if (delta % 100 == 0) {
      state.PauseTiming();
      thread.startWatch();
      thread.appendAgentToolArgumentDelta(head, "patch-" + std::to_string(delta), std::nullopt, Timestamp(), "t");
      state.ResumeTiming();
    }
    shown += patchDeltaStep(thread, list, feed, chunk, "patch-" + std::to_string(delta - delta % 100));
    ++delta;
  }
  benchmark::DoNotOptimize(shown);
}

// A call's rows as the table stores them, 100 KB of arguments in 1 KB delta
// rows: at each delta the call's rows so far are folded, as the message list
// folds the rows after its kept history. Each piece of the JSON object ends
// on a closing brace (code in a string), so a fold that decodes every text
// that ends like an object decodes the whole text at every delta.
[[gnu::noinline]] std::size_t foldArgumentsStep(const std::vector<DatasetThreadRows::EntryPtr>& rows) {
  return messagesForRows(rows).size();
}

void BM_FoldArgumentDeltas(benchmark::State& state) {
  const bool patch = state.range(0) != 0;
  const auto row = [](int i, const Json& data) {
    auto stored = tandrel::bench::benchRow(i, data);
    stored.itemId = tandrel::ArrowValue("call");  // the rows of one call
    return DatasetThreadRows::entryFor(std::move(stored));
  };
  std::vector<DatasetThreadRows::EntryPtr> rows;
  rows.push_back(row(0, {{"type", "tandrel.agent.tool_call.started"}, {"tool", patch ? "apply_patch" : "write_file"}}));
  std::vector<std::string> pieces;
  if (patch) {
    pieces.push_back("*** Begin Patch\n*** Add File: big.txt\n");
    for (int i = 0; i < 100; ++i) pieces.push_back("+" + std::string(1022, 'p') + "\n");
  } else {
    pieces.push_back("{\"path\":\"big.c\",\"content\":\"");
    for (int i = 0; i < 100; ++i) pieces.push_back("int f" + std::to_string(i) + "() {" + std::string(1000, ' ') + "}");
    pieces.push_back("\"}");
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    rows.push_back(row(int(i) + 1, {{"type", "tandrel.agent.tool_call.arguments_delta"}, {"delta", pieces[i]}}));
  }
  std::vector<DatasetThreadRows::EntryPtr> shown;
  std::size_t folded = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    if (next == rows.size()) {
      state.PauseTiming();
      shown.clear();
      next = 0;
      state.ResumeTiming();
    }
    shown.push_back(rows[next++]);
    folded += foldArgumentsStep(shown);
  }
  benchmark::DoNotOptimize(folded);
}

}  // namespace

BENCHMARK(BM_DeltaKept)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeltaFullRecompute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildFromNothing)
    ->ArgNames({"storing", "signing"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatchDelta)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FoldArgumentDeltas)->ArgName("patch")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
