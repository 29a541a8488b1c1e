// Fuzzes the WebSocket codec's readers of server bytes: the upgrade answer,
// the frame reader and close payloads. Checks: the frames read do not depend
// on how the bytes arrive (all at once or in small pieces), and a close
// payload that reads back is written again byte for byte.

#include "fuzz_support.h"
#include "tandrel/wire/websocket_channel_codec.h"

#include <vector>

namespace {

using namespace tandrel::websocket;

struct Read {
  std::vector<Frame> frames;
  std::optional<Violation> violation;
};

Read readFrames(const QByteArray& bytes, qsizetype piece) {
  FrameReader reader(64 * 1024);
  Read out;
  for (qsizetype at = 0; at < bytes.size() && !out.violation; at += piece) {
    reader.append(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
    while (auto frame = reader.next(out.violation)) out.frames.push_back(std::move(*frame));
  }
  return out;
}

std::string describe(const Read& read) {
  std::string out;
  for (const auto& frame : read.frames) {
    out += std::to_string(int(frame.opcode)) + (frame.fin ? "F" : "-") + frame.payload.toHex().toStdString() + " ";
  }
  if (read.violation) out += "violation " + std::to_string(read.violation->closeCode) + " " + read.violation->message;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const QByteArray bytes = tandrel::fuzz::bytes(data + 1, size - 1);
  // The first byte picks the piece size of the second reading.
  const qsizetype piece = 1 + data[0] % 7;

  (void)readUpgradeAnswer(bytes, "dGhlIHNhbXBsZSBub25jZQ==", {"chat", "v2"});

  const Read whole = readFrames(bytes, std::max<qsizetype>(bytes.size(), 1));
  const Read pieces = readFrames(bytes, piece);
  tandrel::fuzz::expectSame("frames read whole and in pieces", describe(whole), describe(pieces));

  for (const auto& frame : whole.frames) {
    if (frame.opcode != Opcode::close) continue;
    const auto [info, violation] = readClosePayload(frame.payload);
    if (violation || !info.code) continue;
    tandrel::fuzz::expectSame("close payload", frame.payload.toHex().toStdString(),
                              closePayload(*info.code, info.reason).toHex().toStdString());
  }
  return 0;
}
