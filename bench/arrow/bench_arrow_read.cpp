// Reading a 256 MiB IPC stream (int64, float64, utf8, list<int64> and a
// float64 column with nulls): decoding alone, every cell as a value, every
// cell through the typed accessors a grid uses, and typed scans of single
// numeric columns; beside a memcpy of the same bytes and beside apache-arrow
// in Node reading the same file.

#include "bench_streams.h"

#include "arrow/arrays.h"
#include "core/json.h"
#include "support/bench_ratios.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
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

const ArrowBufferBackedArray& leaf(const ArrowRecordBatch& batch, int column) {
  return static_cast<const ArrowBufferBackedArray&>(*batch.columns()[std::size_t(column)]);
}

void BM_ArrowReadTyped(benchmark::State& state) {
  for (auto _ : state) {
    const auto batch = ArrowRecordBatch::fromIpcBytes(stream());
    std::int64_t sum = 0;
    double total = 0;
    for (const auto& b : batch.decodedTable().batches()) {
      const auto ids = leaf(b, 0).valuesAs<std::int64_t>();
      const auto xs = leaf(b, 1).valuesAs<double>();
      const auto& names = static_cast<const ArrowVariableBytesArray&>(*b.columns()[2]);
      const auto& tags = static_cast<const ArrowListArray&>(*b.columns()[3]);
      const auto items = static_cast<const ArrowBufferBackedArray&>(*tags.child()).valuesAs<std::int64_t>();
      for (std::int64_t i = 0; i < b.length(); ++i) {
        sum += ids[std::size_t(i)];
        total += xs[std::size_t(i)];
        sum += std::int64_t(names.viewAt(i).size());
        const std::int64_t start = tags.start(i), size = tags.size(i);
        if (start < 0 || size < 0 || std::size_t(start + size) > items.size()) continue;
        for (std::int64_t k = 0; k < size; ++k) sum += items[std::size_t(start + k)];
      }
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(total);
  }
  processed(state);
}

// The scans read a table decoded once: decoding is timed on its own above.
const ArrowTable& decoded() {
  static const ArrowRecordBatch batch = [] {
    ArrowRecordBatch bytes = ArrowRecordBatch::fromIpcBytes(stream());
    (void)bytes.decodedTable();
    return bytes;
  }();
  return batch.decodedTable();
}

// What a scan of the column reads: its values, and its validity bitmap
// when it has nulls.
std::int64_t columnBytes(int column) {
  std::int64_t total = 0;
  for (const auto& batch : decoded().batches()) {
    const auto& array = leaf(batch, column);
    total += array.length() * 8;
    if (array.nullCount() > 0) total += (array.length() + 7) / 8;
  }
  return total;
}

void BM_MemcpyColumn(benchmark::State& state, int column) {
  std::vector<char> target(std::size_t(columnBytes(column)));
  for (auto _ : state) {
    char* at = target.data();
    for (const auto& batch : decoded().batches()) {
      const auto& array = leaf(batch, column);
      std::memcpy(at, array.valuesBuffer().data(), std::size_t(array.length()) * 8);
      at += array.length() * 8;
      if (array.nullCount() > 0) {
        std::memcpy(at, array.validityBuffer().data(), std::size_t(array.length() + 7) / 8);
        at += (array.length() + 7) / 8;
      }
    }
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * columnBytes(column));
}

// A caller's scan of a column that may have nulls: the stored values as a
// span, looped over within each range of valid slots.
void BM_ArrowScanInt64(benchmark::State& state, int column) {
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const auto& batch : decoded().batches()) {
      const auto& array = leaf(batch, column);
      const auto values = array.valuesAs<std::int64_t>();
      array.validity().forEachValidRange(array.length(), [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) sum += values[std::size_t(i)];
      });
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * columnBytes(column));
}

// Four partial sums: one would time the adder's latency (floating-point
// sums are not reordered by the compiler), not the reading.
void BM_ArrowScanFloat64(benchmark::State& state, int column) {
  for (auto _ : state) {
    double lanes[4] = {};
    for (const auto& batch : decoded().batches()) {
      const auto& array = leaf(batch, column);
      const double* values = array.valuesAs<double>().data();
      array.validity().forEachValidRange(array.length(), [&](std::int64_t i, std::int64_t end) {
        for (; i + 4 <= end; i += 4) {
          for (int k = 0; k < 4; ++k) lanes[k] += values[i + k];
        }
        for (; i < end; ++i) lanes[0] += values[i];
      });
    }
    benchmark::DoNotOptimize(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * columnBytes(column));
}

// apache-arrow in Node on the same file, run once (it takes the best of
// three runs of each phase itself); process start is not timed. `phase` is
// a key of its output, or "scan:" and a column name.
const Json* nodeTimes() {
  static const std::optional<Json> times = []() -> std::optional<Json> {
    const std::string file = "/tmp/tandrel-bench-arrow-read.arrows";
    QFile out(QString::fromStdString(file));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(stream()) != stream().size()) {
      return std::nullopt;
    }
    out.close();
    const std::string command =
        "node " TANDREL_SOURCE_DIR "/tests/arrow/peer_bench_read.mjs " + file + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe)) output += buffer;
    if (!pipe || pclose(pipe) != 0 || output.empty()) return std::nullopt;
    return json::parse(output);
  }();
  return times ? &*times : nullptr;
}

void BM_NodeApacheArrow(benchmark::State& state, std::string phase, std::int64_t bytes) {
  const Json* times = nodeTimes();
  if (!times) {
    state.SkipWithError("node with apache-arrow is not available");
    return;
  }
  const Json& seconds =
      phase.starts_with("scan:") ? times->at("scanSeconds").at(phase.substr(5)) : times->at(phase);
  for (auto _ : state) state.SetIterationTime(seconds.get<double>());
  state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes);
}

void registerNode(const char* name, std::string phase, std::int64_t (*bytes)()) {
  benchmark::RegisterBenchmark(name, [phase, bytes](benchmark::State& state) {
    BM_NodeApacheArrow(state, phase, bytes());
  })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyToFreshMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrowDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrowReadEveryCell)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrowReadTyped)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MemcpyColumn, id, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MemcpyColumn, x, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MemcpyColumn, score, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ArrowScanInt64, id, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ArrowScanFloat64, x, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ArrowScanFloat64, score, 4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Generated before any timing, whichever benchmarks are selected.
  (void)stream();
  auto whole = [] { return std::int64_t(stream().size()); };
  registerNode("BM_NodeApacheArrow/decode", "decodeSeconds", whole);
  registerNode("BM_NodeApacheArrow/every_cell", "cellsSeconds", whole);
  registerNode("BM_NodeApacheArrow/scan_id", "scan:id", [] { return columnBytes(0); });
  registerNode("BM_NodeApacheArrow/scan_x", "scan:x", [] { return columnBytes(1); });
  registerNode("BM_NodeApacheArrow/scan_score", "scan:score", [] { return columnBytes(4); });
  return bench::runBenchmarksWithRatios(
      argc, argv,
      {{"BM_ArrowReadEveryCell", "BM_NodeApacheArrow/every_cell"},
       {"BM_ArrowScanInt64/id", "BM_MemcpyColumn/id"},
       {"BM_ArrowScanFloat64/x", "BM_MemcpyColumn/x"},
       {"BM_ArrowScanFloat64/score", "BM_MemcpyColumn/score"},
       {"BM_ArrowScanInt64/id", "BM_NodeApacheArrow/scan_id"},
       {"BM_ArrowScanFloat64/x", "BM_NodeApacheArrow/scan_x"},
       {"BM_ArrowScanFloat64/score", "BM_NodeApacheArrow/scan_score"}});
}
