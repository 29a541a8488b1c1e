// Reading a 256 MiB IPC stream (int64, float64, utf8 and list<int64>
// columns): decoding alone, every cell as a value, every cell through the
// typed accessors a grid uses; beside a memcpy of the same bytes and beside
// apache-arrow in Node reading the same file.

#include "bench_streams.h"

#include "arrow/arrays.h"
#include "core/json.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace tandrel;

constexpr std::int64_t kTarget = std::int64_t(256) << 20;

const QByteArray& stream() {
  static const QByteArray bytes = bench::readBenchStream(kTarget);
  return bytes;
}

void processed(benchmark::State& state) {
  state.SetBytesProcessed(std::int64_t(state.iterations()) * stream().size());
}

void BM_Memcpy(benchmark::State& state) {
  const QByteArray& source = stream();
  std::vector<char> target(std::size_t(source.size()));
  for (auto _ : state) {
    std::memcpy(target.data(), source.constData(), target.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  processed(state);
}

// The same copy into memory the process has not touched yet: what any
// writer of new bytes pays on top (page faults are costly on some machines).
void BM_MemcpyToFreshMemory(benchmark::State& state) {
  const QByteArray& source = stream();
  for (auto _ : state) {
    std::unique_ptr<char[]> target(new char[std::size_t(source.size())]);
    std::memcpy(target.get(), source.constData(), std::size_t(source.size()));
    benchmark::DoNotOptimize(target.get());
    benchmark::ClobberMemory();
  }
  processed(state);
}

void BM_ArrowDecode(benchmark::State& state) {
  for (auto _ : state) {
    const auto batch = ArrowRecordBatch::fromIpcBytes(stream());
    benchmark::DoNotOptimize(batch.decodedTable().batches().size());
  }
  processed(state);
}

void BM_ArrowReadEveryCell(benchmark::State& state) {
  for (auto _ : state) {
    const auto batch = ArrowRecordBatch::fromIpcBytes(stream());
    std::size_t kinds = 0;
    for (const auto& b : batch.decodedTable().batches()) {
      for (const auto& column : b.columns()) {
        for (std::int64_t i = 0; i < column->length(); ++i) {
          const ArrowValue value = column->at(i);
          kinds += std::size_t(value.kind());
        }
      }
    }
    benchmark::DoNotOptimize(kinds);
  }
  processed(state);
}

void BM_ArrowReadTyped(benchmark::State& state) {
  for (auto _ : state) {
    const auto batch = ArrowRecordBatch::fromIpcBytes(stream());
    std::int64_t sum = 0;
    double total = 0;
    for (const auto& b : batch.decodedTable().batches()) {
      const auto& ids = static_cast<const ArrowBufferBackedArray&>(*b.columns()[0]);
      const auto& xs = *b.columns()[1];
      const auto& names = static_cast<const ArrowVariableBytesArray&>(*b.columns()[2]);
      const auto& tags = static_cast<const ArrowListArray&>(*b.columns()[3]);
      const auto& items = static_cast<const ArrowBufferBackedArray&>(*tags.child());
      for (std::int64_t i = 0; i < ids.length(); ++i) {
        sum += ids.integerAt(i).value_or(0);
        total += xs.at(i).floating();
        sum += std::int64_t(names.viewAt(i).size());
        const std::int64_t start = tags.start(i), size = tags.size(i);
        for (std::int64_t k = 0; k < size; ++k) sum += items.integerAt(start + k).value_or(0);
      }
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(total);
  }
  processed(state);
}

// apache-arrow in Node on the same file: tableFromIPC, then every cell
// (list cells and their items too). Process start is not timed.
void BM_NodeApacheArrow(benchmark::State& state, const char* phase) {
  static const std::string path = [] {
    const std::string file = "/tmp/tandrel-bench-arrow-read.arrows";
    QFile out(QString::fromStdString(file));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(stream());
    return file;
  }();
  for (auto _ : state) {
    const std::string command =
        "node " TANDREL_SOURCE_DIR "/tests/arrow/peer_bench_read.mjs " + path + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe)) output += buffer;
    if (!pipe || pclose(pipe) != 0 || output.empty()) {
      state.SkipWithError("node with apache-arrow is not available");
      return;
    }
    state.SetIterationTime(json::parse(output).at(phase).get<double>());
  }
  processed(state);
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyToFreshMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrowDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrowReadEveryCell)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrowReadTyped)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NodeApacheArrow, decode, "decodeSeconds")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NodeApacheArrow, every_cell, "cellsSeconds")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
