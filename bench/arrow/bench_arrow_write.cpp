// Writing 256 MiB of mixed columns (int64, float64, utf8, bool, timestamp,
// nullable int32, dictionary, list and struct) as IPC streams, beside a
// memcpy of the same number of bytes.

#include "bench_streams.h"
#include "support/bench_ratios.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace tandrel;

constexpr std::int64_t kTarget = std::int64_t(256) << 20;

// Batches whose streams add up to at least 256 MiB.
const std::vector<ArrowRecordBatch>& batches() {
  static const std::vector<ArrowRecordBatch> all = [] {
    std::vector<ArrowRecordBatch> out;
    const ArrowRecordBatch one = bench::mixedBatch(1 << 18);
    const std::int64_t size = one.ipcBytes().size();
    for (std::int64_t total = 0; total < kTarget; total += size) out.push_back(one);
    return out;
  }();
  return all;
}

std::int64_t totalBytes() {
  static const std::int64_t total = [] {
    std::int64_t sum = 0;
    for (const auto& batch : batches()) sum += batch.ipcBytes().size();
    return sum;
  }();
  return total;
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<char> source(std::size_t(totalBytes()), 'x');
  std::vector<char> target(source.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), target.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * totalBytes());
}

// The same copy into memory the process has not touched yet: the writer
// returns new bytes, so it pays these page faults too.
void BM_MemcpyToFreshMemory(benchmark::State& state) {
  std::vector<char> source(std::size_t(totalBytes()), 'x');
  for (auto _ : state) {
    std::unique_ptr<char[]> target(new char[source.size()]);
    std::memcpy(target.get(), source.data(), source.size());
    benchmark::DoNotOptimize(target.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * totalBytes());
}

// What the writer's own allocations look like: one new block per batch, the
// size of that batch's stream, filled and let go before the next. This is
// the yardstick of the decoded-column writer, which copies buffers into
// exactly such blocks.
void BM_MemcpyBatchByBatch(benchmark::State& state) {
  std::vector<std::size_t> sizes;
  for (const auto& batch : batches()) sizes.push_back(std::size_t(batch.ipcBytes().size()));
  std::vector<char> source(*std::max_element(sizes.begin(), sizes.end()), 'x');
  for (auto _ : state) {
    for (const std::size_t size : sizes) {
      std::unique_ptr<char[]> target(new char[size]);
      std::memcpy(target.get(), source.data(), size);
      benchmark::DoNotOptimize(target.get());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * totalBytes());
}

void BM_ArrowWrite(benchmark::State& state) {
  const auto& all = batches();
  for (auto _ : state) {
    std::int64_t written = 0;
    for (const auto& batch : all) written += batch.ipcBytes().size();
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * totalBytes());
}

// The same batches decoded from their streams and written again from the
// decoded columns (a caller forwarding or regrouping columns it read): the
// writer copies their buffers instead of reading cells.
void BM_ArrowWriteDecodedColumns(benchmark::State& state) {
  static const std::vector<ArrowRecordBatch> decoded = [] {
    std::vector<ArrowRecordBatch> out;
    const auto read = ArrowRecordBatch::fromIpcBytes(batches().front().ipcBytes());
    const ArrowRecordBatch columns(read.schema(), read.columns());
    for (std::size_t i = 0; i < batches().size(); ++i) out.push_back(columns);
    return out;
  }();
  for (auto _ : state) {
    std::int64_t written = 0;
    for (const auto& batch : decoded) written += batch.ipcBytes().size();
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * totalBytes());
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyToFreshMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyBatchByBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrowWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrowWriteDecodedColumns)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::runBenchmarksWithRatios(argc, argv, {{"BM_ArrowWrite", "BM_MemcpyToFreshMemory"},
                                                   {"BM_ArrowWriteDecodedColumns", "BM_MemcpyBatchByBatch"}});
}
