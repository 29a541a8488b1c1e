// Framing throughput: messages cut into frames (out), frames reassembled into
// messages (in), the WebSocket client framing under them, and content packing
// — each against memcpy of the same sizes as the ceiling.

#include "async/event_loop.h"
#include "tandrel/wire/content.h"
#include "tandrel/wire/protocol.h"
#include "tandrel/wire/websocket_channel_codec.h"
#include "support/bench_ratios.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tandrel;

// Fills the buffer with a repeating, non-constant pattern: byte i is i * 31 + 7 cut to its low
// eight bits, so the first bytes are 7, 38 and 69, and the sequence repeats after 256. The buffer
// starts uninitialized, which is fine because the loop writes it from end to end.
QByteArray patterned(qsizetype size) {
  QByteArray out(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) out[i] = char(i * 31 + 7);
  return out;
}

// A channel that keeps nothing: it only counts, so that the measure is the
// framing itself.
class CountingChannel final : public ProtocolChannel {
public:
  void start(DataCallback, DoneCallback, ErrorCallback) override {}
  void sendData(const QByteArray& frame) override {
    bytes += frame.size();
    benchmark::DoNotOptimize(frame.constData());
  }
  void dispose() override {}
  std::int64_t bytes = 0;
};

// Keeps every frame, to feed them back in.
class CapturingChannel final : public ProtocolChannel {
public:
  void start(DataCallback, DoneCallback, ErrorCallback) override {}
  // Stores a QByteArray that shares the sender's buffer through Qt's reference count, so capturing
  // a frame need not copy its bytes.
  void sendData(const QByteArray& frame) override { frames.push_back(frame); }
  void dispose() override {}
  std::vector<QByteArray> frames;
};

// With a multiplier of 16, Range adds both ends and the powers of 16 between them, so the sizes
// are 1024, 4096, 65536, 1048576 and 16777216. They are not 1024 times powers of 16. The names
// listed in main depend on this: changing the range can remove a size that a ratio refers to.
void setSizeArgs(benchmark::internal::Benchmark* b) { b->RangeMultiplier(16)->Range(1 << 10, 1 << 24); }

void BM_Memcpy(benchmark::State& state) {
  const auto size = qsizetype(state.range(0));
  auto source = patterned(size);
  // Allocated once outside the loop, so after the first pass the copy goes into pages that are
  // already mapped.
  QByteArray target(size, Qt::Uninitialized);
  for (auto _ : state) {
    std::memcpy(target.data(), source.constData(), size_t(size));
    // The two calls make the compiler treat the copied bytes as read, otherwise it could drop a
    // memcpy whose result nobody uses.
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_Memcpy)->Apply(setSizeArgs);

// The same into a buffer allocated for each copy, as a received message
// needs: the ceiling once fresh pages have to be mapped.
void BM_MemcpyFresh(benchmark::State& state) {
  const auto size = qsizetype(state.range(0));
  auto source = patterned(size);
  for (auto _ : state) {
    // Declared inside the loop on purpose, so that allocating and freeing the buffer count towards
    // the measured time.
    QByteArray target(size, Qt::Uninitialized);
    std::memcpy(target.data(), source.constData(), size_t(size));
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_MemcpyFresh)->Apply(setSizeArgs);

void BM_FramesOut(benchmark::State& state) {
  const auto size = qsizetype(state.range(0));
  auto payload = patterned(size);
  auto owned = std::make_unique<CountingChannel>();
  Protocol protocol(std::move(owned));
  protocol.start();
  for (auto _ : state) {
    protocol.sendNowait("bench", payload);
    // Runs what sendNowait left on the microtask queue within the same iteration, so that queued
    // sending is timed and doesn't pile up across iterations.
    async::drainMicrotasks();
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_FramesOut)->Apply(setSizeArgs);

// Produces the input of the receiving benchmarks by sending one message through a real Protocol
// and collecting what reaches its channel. The frames are complete once the microtasks have been
// drained.
std::vector<QByteArray> framesOf(const QByteArray& payload) {
  auto capture = std::make_unique<CapturingChannel>();
  // Taken before the move, since capture is null afterwards. The pointer is usable while writer
  // owns the channel, and the return copies the vector before writer is destroyed.
  auto* channel = capture.get();
  Protocol writer(std::move(capture));
  writer.start();
  writer.sendNowait("bench", payload);
  async::drainMicrotasks();
  return channel->frames;
}

// Frames in, reassembled and handed to a handler that is done when it
// returns, as the room connection's own handlers are.
void BM_ReassemblyIn(benchmark::State& state) {
  const auto size = qsizetype(state.range(0));
  const std::vector<QByteArray> frames = framesOf(patterned(size));
  Protocol reader(std::make_unique<CountingChannel>());
  std::int64_t received = 0;
  reader.setHandler("*", makeImmediateProtocolHandler([&](Protocol&, std::uint64_t, const std::string&, QByteArray payload) {
    received += payload.size();
    benchmark::DoNotOptimize(payload.constData());
  }));
  for (auto _ : state) {
    // Frames go straight into the reader, which is never started here. They must stay in captured
    // order, and the same set is replayed as a new message in each iteration.
    for (const auto& frame : frames) reader.onDataReceived(frame);
  }
  // Guards the figure: three iterations at 1024 bytes must deliver 3072, and any other total marks
  // the run as failed.
  if (received != std::int64_t(state.iterations()) * size) state.SkipWithError("lost data");
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_ReassemblyIn)->Apply(setSizeArgs);

// The same with a coroutine handler, as the services' clients register.
void BM_ReassemblyInCoroutineHandler(benchmark::State& state) {
  const auto size = qsizetype(state.range(0));
  const std::vector<QByteArray> frames = framesOf(patterned(size));
  Protocol reader(std::make_unique<CountingChannel>());
  std::int64_t received = 0;
  // The string and payload are taken by value so that they live in the coroutine's frame; a
  // reference parameter could dangle if the body ran after the caller had returned.
  reader.setHandler("*", makeProtocolHandler([&](Protocol&, std::uint64_t, std::string, QByteArray payload) -> async::Task<void> {
    received += payload.size();
    co_return;
  }));
  for (auto _ : state) {
    for (const auto& frame : frames) reader.onDataReceived(frame);
    // Lets handler coroutines that wait on the microtask queue finish inside the timed iteration,
    // before the total is checked.
    async::drainMicrotasks();
  }
  if (received != std::int64_t(state.iterations()) * size) state.SkipWithError("lost data");
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_ReassemblyInCoroutineHandler)->Apply(setSizeArgs);

// The WebSocket client framing of one message's room frames (masked copies).
void BM_WebSocketMaskedFramesOut(benchmark::State& state) {
  const auto size = qsizetype(state.range(0));
  auto payload = patterned(size);
  QByteArray out;
  for (auto _ : state) {
    for (qsizetype offset = 0; offset < size; offset += Protocol::kChunkSize) {
      // Empties the buffer but keeps its capacity, so later frames reuse the allocation and the
      // loop measures framing and masking.
      out.resize(0);
      websocket::appendClientFrame(out, websocket::Opcode::binary,
                                   QByteArrayView(payload).sliced(offset, std::min(Protocol::kChunkSize, size - offset)),
                                   0x12345678u);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_WebSocketMaskedFramesOut)->Apply(setSizeArgs);

// Reading server WebSocket frames that each carry one room frame.
void BM_WebSocketFramesIn(benchmark::State& state) {
  const auto size = qsizetype(state.range(0));
  auto payload = patterned(size);
  QByteArray wire;
  for (qsizetype offset = 0; offset < size; offset += Protocol::kChunkSize) {
    auto n = std::min(Protocol::kChunkSize, size - offset);
    // A final binary frame, then 126 to announce a 16-bit big-endian length; the mask bit is
    // clear, as in frames from a server. For n = 1024 the length bytes are 4 and 0. This form
    // holds at most 65535, so kChunkSize must not exceed that.
    wire.append(char(0x82));
    wire.append(char(126)).append(char(n >> 8)).append(char(n & 0xff));
    wire.append(payload.constData() + offset, n);
  }
  websocket::FrameReader reader(std::int64_t(1) << 30);
  std::int64_t received = 0;
  for (auto _ : state) {
    // Arriving in 64 KiB reads, as from a socket.
    for (qsizetype offset = 0; offset < wire.size(); offset += 65536) {
      reader.append(QByteArrayView(wire).sliced(offset, std::min<qsizetype>(65536, wire.size() - offset)));
      std::optional<websocket::Violation> violation;
      while (auto frame = reader.next(violation)) received += frame->payload.size();
    }
  }
  if (received != std::int64_t(state.iterations()) * size) state.SkipWithError("lost data");
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_WebSocketFramesIn)->Apply(setSizeArgs);

void BM_PackBinaryContent(benchmark::State& state) {
  const auto size = qsizetype(state.range(0));
  Json headers = Json::object();
  headers["chunk"] = 3;
  BinaryContent content(patterned(size), headers);
  for (auto _ : state) {
    auto packed = content.pack();
    benchmark::DoNotOptimize(packed.constData());
  }
  // Counts the content's data only; the headers are packed too but left out of the rate.
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_PackBinaryContent)->Apply(setSizeArgs);

// The receive path of a content: frames reassembled, then unpacked by the
// handler from the buffer the reader hands over (the tail keeps it).
void BM_ReceiveBinaryContent(benchmark::State& state) {
  const auto size = qsizetype(state.range(0));
  Json headers = Json::object();
  headers["chunk"] = 3;
  const std::vector<QByteArray> frames = framesOf(BinaryContent(patterned(size), headers).pack());
  Protocol reader(std::make_unique<CountingChannel>());
  std::int64_t received = 0;
  reader.setHandler("*", makeProtocolHandler([&](Protocol&, std::uint64_t, std::string, QByteArray payload) -> async::Task<void> {
    // The move gives up the handler's own reference to the buffer, which lets the unpacked content
    // keep the bytes instead of copying them.
    auto content = unpackContent(std::move(payload));
    received += contentAs<BinaryContent>(content)->data().size();
    co_return;
  }));
  for (auto _ : state) {
    for (const auto& frame : frames) reader.onDataReceived(frame);
    async::drainMicrotasks();
  }
  if (received != std::int64_t(state.iterations()) * size) state.SkipWithError("lost data");
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_ReceiveBinaryContent)->Apply(setSizeArgs);

// Unpacking bytes that are still shared elsewhere: the tail is copied.
void BM_UnpackSharedBinaryContent(benchmark::State& state) {
  const auto size = qsizetype(state.range(0));
  const auto packed = BinaryContent(patterned(size)).pack();
  for (auto _ : state) {
    // packed stays alive across the loop and is passed without a move, so its buffer is still
    // referenced during the call.
    auto content = unpackContent(packed);
    benchmark::DoNotOptimize(content.get());
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_UnpackSharedBinaryContent)->Apply(setSizeArgs);

void BM_PackUnpackJsonContent(benchmark::State& state) {
  Json object = Json::object();
  for (int i = 0; i < int(state.range(0)); ++i) object["key" + std::to_string(i)] = "value " + std::to_string(i);
  JsonContent content(object);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    auto packed = content.pack();
    // Read before the move on the next line. The packed size depends on the keys and values, so
    // the bytes are summed here and not derived from the argument, which is a number of entries.
    bytes += packed.size();
    auto back = unpackContent(std::move(packed));
    benchmark::DoNotOptimize(back.get());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PackUnpackJsonContent)->Arg(10)->Arg(1000);

}  // namespace

// Replaces the library's stock main so that a QCoreApplication exists while the benchmarks run and
// ratios can be passed along. The loops build nine pairs, such as BM_FramesOut/1024 against
// BM_MemcpyFresh/1024. Names and sizes must match registered benchmarks exactly. The fresh copy is
// the yardstick because receiving a message also needs a new buffer.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<tandrel::bench::Ratio> ratios;
  for (const char* size : {"1024", "65536", "1048576"}) {
    for (const char* ours : {"BM_FramesOut", "BM_ReassemblyIn", "BM_ReassemblyInCoroutineHandler"}) {
      ratios.push_back({std::string(ours) + "/" + size, std::string("BM_MemcpyFresh/") + size});
    }
  }
  return tandrel::bench::runBenchmarksWithRatios(argc, argv, ratios);
}
