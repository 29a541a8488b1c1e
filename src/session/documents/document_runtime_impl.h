#pragma once

// DocumentRuntimeImpl: the room client's document runtime (runtime.h) over
// the document runtime script, run in one JavaScript engine for the whole
// process. Local edits, the room's updates and state queries become calls of
// the script's global object `tandrel`; the script answers through three
// channels, methods of a bridge object the engine is given:
//
//   "onSendUpdateToClient"   {"documentID", "data": change delta}: the
//                            registered document applies the delta;
//   "onSendUpdateToBackend"  {"documentID", "data": payload text}: the
//                            document's sync sender sends it to the room;
//   "getRandomValues"        [count, width]: count integers from the secure
//                            random source, each over the whole range of an
//                            unsigned integer of `width` bytes (1, 2 or 4;
//                            the engine has no 64-bit integers, so 8 fails
//                            with "Unexpected width 8" like any other width).
//
// Every call into the script calls its function with the arguments as
// values (texts as strings, change messages as objects), so no id or payload
// can change what runs. A call the engine reports as failed throws Error
// with the engine's text ("ReferenceError: tandrel is not defined" before
// the initialization).
// A channel message that cannot be handled (an unknown id, the wrong types, a
// failure of the document) is logged as a warning on the root logger,
// "error: " + the failure + " ", and changes nothing.
//
// State vectors travel as standard Base64 text inside the engine and as
// bytes outside it. Everything runs on the event loop that created the
// runtime; the engine (V8, engine/javascript) calls the channels from inside
// the calls made into it.
//
// A large payload given to `applyBackendChangesLater` (a document's whole
// state as it opens) is merged on the runtime's worker thread instead: the
// engine goes there for the job, the channels' messages are kept and handed
// to the documents when it comes back. Meanwhile the runtime's other calls
// wait in order and run after it (so a delta still reaches its document
// before the next one, only later); the calls that answer at once
// (`getStateVector`, `getState`, `executeSafe`) cannot wait and throw
// StateError "The document runtime is busy merging a document": their
// callers make them from `runFirst` or once `whenFree` has completed.

#include "async/future.h"
#include "async/waiting.h"
#include "core/json.h"
#include "engine/javascript/javascript_engine.h"
#include "engine/javascript/javascript_worker.h"
#include "tandrel/documents/runtime.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tandrel::studio {

class DocumentRuntimeBridge;

// Yields the script's text; the default reads the asset "js/entrypoint.txt".
using DocumentRuntimeScriptLoader = std::function<async::Future<QString>()>;

// Reads "js/entrypoint.txt" from App's assets; fails with the reader's text.
[[nodiscard]] async::Future<QString> loadDocumentRuntimeScript();

class DocumentRuntimeImpl final : public DocumentRuntime {
public:
  explicit DocumentRuntimeImpl(DocumentRuntimeScriptLoader loader = loadDocumentRuntimeScript);
  ~DocumentRuntimeImpl() override;
  DocumentRuntimeImpl(const DocumentRuntimeImpl&) = delete;
  DocumentRuntimeImpl& operator=(const DocumentRuntimeImpl&) = delete;

  // The one-time initialization: waits for the script, evaluates the glue
  // and the script as one program, then serves the channels. Every call
  // returns the same future; it fails with the loader's or the engine's text.
  [[nodiscard]] async::Future<void> initialize();
  [[nodiscard]] bool isReady() const { return ready_; }
  // A payload is merging on the worker; the runtime's calls wait for it.
  [[nodiscard]] bool isMerging() const { return busy_; }

  void registerDocument(const std::shared_ptr<RuntimeDocument>& document) override;
  void unregisterDocument(RuntimeDocument& document) override;
  void sendChanges(const Json& message) override;
  void applyBackendChanges(const std::string& payload, const std::string& documentId) override;
  [[nodiscard]] async::Future<void> applyBackendChangesLater(const std::string& payload,
                                                             const std::string& documentId) override;
  void runFirst(std::function<void()> call) override;
  [[nodiscard]] async::Future<void> whenFree() override;
  [[nodiscard]] QByteArray getStateVector(const std::string& documentId) override;
  [[nodiscard]] std::string getState(const std::string& documentId, const std::string& vectorBase64) override;

  // Evaluates `code`; its value as JSON (engine::JavaScriptEngine). Error
  // with the engine's text when it reports one.
  Json executeSafe(const QString& code);

  // The registered document with that id, or null.
  [[nodiscard]] std::shared_ptr<RuntimeDocument> document(const std::string& documentId) const;
  [[nodiscard]] std::size_t registeredCount() const { return documents_.size(); }
  // A payload of at least this many bytes is merged on the worker.
  static constexpr std::size_t kWorkerPayloadBytes = 64 * 1024;

  // What the channels said during a job on the worker, in order.
  struct ChannelMessage {
    bool toClient = false;  // else to the backend
    std::string message;
    // A delta for a document, parsed on the worker (null when it did not
    // parse: the message then fails here as it would have at once).
    Json parsed;
  };
  // Where the channels write while the engine runs on the worker; only the
  // thread running the engine touches it.
  struct ChannelTap {
    std::vector<ChannelMessage>* recording = nullptr;
  };

private:
  friend class DocumentRuntimeBridge;

  // Runs `call` now, or after the job on the worker and the calls waiting
  // for it.
  void inOrder(std::function<void()> call);
  // StateError while a job has the engine.
  void requireEngineHere() const;
  // Sends `payload` to the worker; the calls waiting run when it is back.
  void startWorkerJob(std::string payload, std::string documentId, async::Completer<void> done);
  void runWaitingCalls();

  async::Task<void> runInitialization();
  // The text that `tandrel.getStateVector` / `getState` returned.
  [[nodiscard]] std::string textResult(const Json& result, const char* call) const;

  DocumentRuntimeScriptLoader loader_;
  std::unique_ptr<engine::JavascriptWorker> worker_;
  // The worker's engine, used here while no job has it.
  engine::JavaScriptEngine* engine_ = nullptr;
  std::shared_ptr<ChannelTap> tap_ = std::make_shared<ChannelTap>();
  std::unique_ptr<DocumentRuntimeBridge> bridge_;
  // A job has the engine; `waiting_` holds the calls made since, in order.
  bool busy_ = false;
  std::deque<std::function<void()>> waiting_;
  // Calls given to runFirst meanwhile: they run before `waiting_`.
  std::deque<std::function<void()>> first_;
  // Notified once no job has the engine and nothing waits.
  async::Notifier freed_;
  std::unordered_map<std::string, std::weak_ptr<RuntimeDocument>> documents_;
  std::optional<async::Future<void>> initialization_;
  bool ready_ = false;
  async::Lifetime lifetime_;
};

// Makes a new DocumentRuntimeImpl the process's document runtime and starts
// its initialization; completes when the initialization has finished. When
// it fails, the runtime is taken out again (documents then fail to open with
// "DocumentRuntime is not initialized", and the next room connection tries
// anew) and the future fails with the loader's or the engine's text.
[[nodiscard]] async::Future<void> initializeDocumentRuntime(
    DocumentRuntimeScriptLoader loader = loadDocumentRuntimeScript);

}  // namespace tandrel::studio
