/*
 * Takes the script's JSON messages and routes them to the documents they name, or answers a
 * request for random numbers. Both update channels look up the target in the runtime by
 * "documentID" and log any exception instead of letting it out into the script or the loop that
 * delivers recorded messages. The client channel has two entries, one for text and one for a
 * message already parsed, and the first ends in the second.
 */
#include "session/documents/document_runtime_bridge.h"

#include "core/errors.h"
#include "core/json.h"
#include "core/logging.h"
#include "session/documents/document_runtime_impl.h"
#include "tandrel/documents/document.h"

#include <QRandomGenerator>

#include <cstdint>
#include <exception>

namespace tandrel::studio {

namespace {

// Web Crypto's limit for one request, in bytes.
constexpr std::int64_t kMaxRandomBytes = 65536;

void logFailure(const std::exception_ptr& error) {
  rootLogger().warning("error: " + describeError(error) + " ");
}

Json parseMessage(const std::string& message) { return json::parse(message); }

// The registered document named by the message's "documentID".
std::shared_ptr<RuntimeDocument> targetOf(const DocumentRuntimeImpl& runtime, const Json& message) {
  const auto id = json::reqString(message, "documentID");
  auto document = runtime.document(id);
  // The lookup gives null both for an id that was never registered and for a document that is
  // already gone.
  if (!document) throw Error("Document is not registered " + id);
  return document;
}

}  // namespace

DocumentRuntimeBridge::DocumentRuntimeBridge(DocumentRuntimeImpl& runtime) : runtime_(runtime) {}

void DocumentRuntimeBridge::onSendUpdateToClient(const std::string& message) {
  Json parsed;
  try {
    // Only the parsing is guarded here; the overload called below catches its own failures, so
    // each failure is logged once.
    parsed = parseMessage(message);
  } catch (...) {
    logFailure(std::current_exception());
    return;
  }
  onSendUpdateToClient(parsed);
}

void DocumentRuntimeBridge::onSendUpdateToClient(const Json& parsed) {
  try {
    const auto document = targetOf(runtime_, parsed);
    document->receiveChanges(json::reqObject(parsed, "data"));
  } catch (...) {
    logFailure(std::current_exception());
  }
}

void DocumentRuntimeBridge::onSendUpdateToBackend(const std::string& message) {
  try {
    const auto parsed = parseMessage(message);
    const auto document = targetOf(runtime_, parsed);
    document->onDocumentSync(json::reqString(parsed, "data"));
  } catch (...) {
    logFailure(std::current_exception());
  }
}

Json DocumentRuntimeBridge::getRandomValues(const std::string& message) {
  const auto parsed = parseMessage(message);
  if (!parsed.is_array() || parsed.size() != 2 || !parsed[0].is_number_integer() || !parsed[1].is_number_integer()) {
    throw TypeError("getRandomValues expects [count, width], got " + json::dump(parsed));
  }
  const auto count = parsed[0].get<std::int64_t>();
  const auto width = parsed[1].get<std::int64_t>();
  if (width != 1 && width != 2 && width != 4) throw Error("Unexpected width " + std::to_string(width));
  // The limit is in bytes, not elements: [16384, 4] is exactly 65536 and passes, while [16385, 4]
  // throws.
  if (count < 0 || count * width > kMaxRandomBytes) throw RangeError("Unexpected count " + std::to_string(count));
  // The number of values an element can hold, 256 for width 1 and 65536 for width 2. The bound is
  // exclusive, so width 1 yields 0 to 255. Width 4 takes a whole 32-bit draw instead.
  const std::uint64_t span = std::uint64_t(1) << (8 * width);
  auto* random = QRandomGenerator::system();
  Json values = Json::array();
  // Reserving is bounded, since the check above holds the count to 65536 at most.
  values.get_ref<Json::array_t&>().reserve(std::size_t(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const auto value = width == 4 ? random->generate() : quint32(random->bounded(quint64(span)));
    values.push_back(std::uint32_t(value));
  }
  return values;
}

}  // namespace tandrel::studio
