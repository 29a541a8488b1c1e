// Fuzzes the room protocol's frame reader and the packed content of the
// messages it completes: any frames must be taken apart or refused with the
// reader's own errors (to the uncaught-error sink), never crash. Round trip:
// content that unpacks packs again to content with the same header and tail.
//
// Input: frames, each a 2-byte big-endian length and that many bytes (the
// last one takes what is left).

#include "async/async.h"
#include "core/errors.h"
#include "fuzz_support.h"
#include "tandrel/wire/content.h"
#include "tandrel/wire/protocol.h"

#include <memory>

namespace {

using namespace tandrel;

class SilentChannel final : public ProtocolChannel {
public:
  void start(DataCallback, DoneCallback, ErrorCallback) override {}
  void sendData(const QByteArray&) override {}
  void dispose() override {}
};

void checkContent(const QByteArray& payload) {
  ContentPtr content;
  try {
    content = unpackContent(payload);
  } catch (const Error&) {
    return;
  }
  (void)content->toString();
  const auto again = unpackContent(content->pack());
  fuzz::expectSame("content header", json::dump(content->header()), json::dump(again->header()));
  fuzz::expectSame("content tail", content->tail().toHex().toStdString(), again->tail().toHex().toStdString());
}

async::Task<void> checkMessage(Protocol&, std::uint64_t, std::string, QByteArray payload) {
  checkContent(payload);
  co_return;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Refused frames are reported as uncaught errors; here they are expected.
  async::UncaughtErrorCapture refused;
  ProtocolLimits limits;
  limits.maxMessageSize = 1 << 20;
  Protocol protocol(std::make_unique<SilentChannel>(), limits);
  protocol.setHandler("*", makeProtocolHandler(checkMessage));
  std::size_t at = 0;
  while (at < size) {
    std::size_t length = size - at;
    if (length >= 2) {
      length = std::min<std::size_t>((std::size_t(data[at]) << 8) | data[at + 1], size - at - 2);
      at += 2;
    }
    protocol.onDataReceived(fuzz::bytes(data + at, length));
    at += length;
    async::drainMicrotasks();
  }
  protocol.close();
  async::drainMicrotasks();
  return 0;
}
