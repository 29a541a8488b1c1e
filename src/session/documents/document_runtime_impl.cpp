/*
 * Runs the document script in a JavaScript engine and keeps its calls in order while a large merge
 * occupies that engine on a worker thread. Small backend changes run directly; a large one becomes
 * a job that sets busy_, during which calls without a result are queued and calls that need one at
 * once throw. Messages the script sends during a job are recorded through the shared tap_ and
 * delivered to the documents once the job is back on the loop's thread. Then the merge's future
 * completes, the queues are drained and those waiting for the engine are woken.
 */
#include "session/documents/document_runtime_impl.h"

#include "core/errors.h"
#include "core/json_try_parse.h"
#include "core/logging.h"
#include "core/text_codec.h"
#include "engine/app_binding.h"
#include "session/documents/document_runtime_bridge.h"
#include "tandrel/documents/document.h"

#include <QFile>

#include <utility>

namespace tandrel::studio {

namespace {

constexpr const char* kScriptAsset = "js/entrypoint.txt";
constexpr const char* kBridgeName = "tandrelBridge";

// The script's calls, each the path of a function of the script.
constexpr const char* kRegisterDocument = "tandrel.registerDocument";
constexpr const char* kUnregisterDocument = "tandrel.unregisterDocument";
constexpr const char* kApplyChanges = "tandrel.applyChanges";
constexpr const char* kApplyBackendChanges = "tandrel.applyBackendChanges";
constexpr const char* kGetStateVector = "tandrel.getStateVector";
constexpr const char* kGetState = "tandrel.getState";

// Evaluated in front of the script, in the same program: the script's three
// ways of reaching the bridge.
constexpr const char* kGlue = R"js(
function onSendUpdateToBackend(msg) { tandrelBridge.onSendUpdateToBackend(JSON.stringify(msg)); }
function onSendUpdateToClient(msg) { tandrelBridge.onSendUpdateToClient(JSON.stringify(msg)); }
var crypto = {
  getRandomValues: function (v) {
    var values = tandrelBridge.getRandomValues(JSON.stringify([v.length, v.BYTES_PER_ELEMENT]));
    for (var i = 0; i < values.length; i++) v[i] = values[i];
    return v;
  }
};
)js";

}  // namespace

// Failures come back as a failed future rather than as an exception, so the caller has one error
// path.
async::Future<QString> loadDocumentRuntimeScript() {
  try {
    QFile file(engine::assetPath(QString::fromLatin1(kScriptAsset)));
    if (!file.open(QIODevice::ReadOnly)) {
      throw Error(std::string("Unable to load asset ") + kScriptAsset + ": " + file.errorString().toStdString());
    }
    return async::Future<QString>::value(decodeUtf8(file.readAll()));
  } catch (...) {
    return async::Future<QString>::failed(std::current_exception());
  }
}

// engine_ is a plain pointer into worker_, so the worker has to be created first and must outlive
// each use of it.
DocumentRuntimeImpl::DocumentRuntimeImpl(DocumentRuntimeScriptLoader loader)
    : loader_(std::move(loader)), worker_(std::make_unique<engine::JavascriptWorker>()),
      engine_(&worker_->engine()) {}

DocumentRuntimeImpl::~DocumentRuntimeImpl() {
  // Ended first, so that a job's listener finds its weak reference expired and leaves the members
  // alone.
  lifetime_.end();
  // The engine goes before the bridge its functions call; a job running on
  // the worker is stopped and its messages dropped.
  engine_ = nullptr;
  worker_.reset();
}

async::Future<void> DocumentRuntimeImpl::initialize() {
  // The first call's future is kept and shared, so the script is loaded once. A failed start is
  // kept as well: later calls on this object get the same failure.
  if (!initialization_) initialization_ = runInitialization();
  return *initialization_;
}

async::Task<void> DocumentRuntimeImpl::runInitialization() {
  co_await async::bind(lifetime_);
  auto loading = loader_();
  const QString script = co_await loading;
  // The glue comes first so that its functions and `crypto` exist when the script's own code runs.
  // The bridge functions are installed only afterwards, so the script must not send on them while
  // it is being evaluated.
  executeSafe(QString::fromLatin1(kGlue) + script);
  bridge_ = std::make_unique<DocumentRuntimeBridge>(*this);
  auto* bridge = bridge_.get();
  // On the worker the update channels only record; the documents get the
  // messages when the job is back on this thread.
  engine_->setFunction(kBridgeName, "onSendUpdateToClient", [bridge, tap = tap_](const std::string& message) {
    // tap->recording is set only during a job. The flag stored with the text tells the two
    // channels apart when the messages are replayed in their common order.
    if (tap->recording) tap->recording->push_back({true, message});
    else bridge->onSendUpdateToClient(message);
    return Json();
  });
  engine_->setFunction(kBridgeName, "onSendUpdateToBackend", [bridge, tap = tap_](const std::string& message) {
    if (tap->recording) tap->recording->push_back({false, message});
    else bridge->onSendUpdateToBackend(message);
    return Json();
  });
  // Reads only the system's generator: the same on either thread.
  engine_->setFunction(kBridgeName, "getRandomValues",
                       [](const std::string& message) { return DocumentRuntimeBridge::getRandomValues(message); });
  // Set last, once the script has run and all bridge functions are in place.
  ready_ = true;
}

void DocumentRuntimeImpl::requireEngineHere() const {
  // For calls that must return a result at once: they cannot be queued, and touching the engine
  // now would race with the worker.
  if (busy_) throw StateError("The document runtime is busy merging a document");
}

// Runs the call now when the engine is free, otherwise after the calls already waiting. A queued
// call runs after its caller has returned, so it must own what it captures.
void DocumentRuntimeImpl::inOrder(std::function<void()> call) {
  if (busy_) {
    waiting_.push_back(std::move(call));
    return;
  }
  call();
}

// Like inOrder, but the call goes to the queue that runWaitingCalls empties before the ordinary
// one.
void DocumentRuntimeImpl::runFirst(std::function<void()> call) {
  if (busy_) {
    first_.push_back(std::move(call));
    return;
  }
  call();
}

// Being woken does not reserve the engine: another waiter may have started a merge first, so
// callers have to check again.
async::Future<void> DocumentRuntimeImpl::whenFree() { return busy_ ? freed_.wait() : async::readyFuture(); }

Json DocumentRuntimeImpl::executeSafe(const QString& code) {
  requireEngineHere();
  return engine_->evaluate(code, "entrypoint");
}

std::shared_ptr<RuntimeDocument> DocumentRuntimeImpl::document(const std::string& documentId) const {
  auto it = documents_.find(documentId);
  // Documents are held weakly, so an entry may outlast its document; that gives null, just as an
  // unknown id does.
  return it == documents_.end() ? nullptr : it->second.lock();
}

void DocumentRuntimeImpl::registerDocument(const std::shared_ptr<RuntimeDocument>& document) {
  if (busy_) {
    // Queued with a weak reference, so that waiting does not keep the document alive; if it is
    // gone by then, nothing is registered.
    inOrder([this, weak = std::weak_ptr<RuntimeDocument>(document)] {
      if (auto kept = weak.lock()) registerDocument(kept);
    });
    return;
  }
  // Entered before the script is told, so that a message the script sends during the call already
  // finds its document.
  documents_[document->documentID()] = document;
  engine_->call(kRegisterDocument, {document->documentID()});
}

void DocumentRuntimeImpl::unregisterDocument(RuntimeDocument& document) {
  // By id: the document may be gone by the time a waiting call runs.
  inOrder([this, id = document.documentID()] {
    documents_.erase(id);
    engine_->call(kUnregisterDocument, {id});
  });
}

void DocumentRuntimeImpl::sendChanges(const Json& message) {
  inOrder([this, message] { engine_->call(kApplyChanges, {engine::ScriptArgument::json(message)}); });
}

void DocumentRuntimeImpl::applyBackendChanges(const std::string& payload, const std::string& documentId) {
  inOrder([this, payload, documentId] { engine_->call(kApplyBackendChanges, {documentId, payload}); });
}

async::Future<void> DocumentRuntimeImpl::applyBackendChangesLater(const std::string& payload,
                                                                  const std::string& documentId) {
  async::Completer<void> done;
  auto future = done.future();
  // Below the threshold the merge runs on this thread, in its turn. Its exception goes to the
  // completer, so the caller hears of it even when the call had to wait.
  if (payload.size() < kWorkerPayloadBytes) {
    inOrder([this, payload, documentId, done]() mutable {
      try {
        engine_->call(kApplyBackendChanges, {documentId, payload});
        done.tryComplete();
      } catch (...) {
        done.tryCompleteError(std::current_exception());
      }
    });
  } else if (busy_) {
    // Queued like any other call. When its turn comes, startWorkerJob sets busy_ again, and the
    // calls behind it go on waiting.
    waiting_.push_back([this, payload, documentId, done] { startWorkerJob(payload, documentId, done); });
  } else {
    startWorkerJob(payload, documentId, std::move(done));
  }
  return future;
}

namespace {

// What a job on the worker gives back: the channels' messages, then the
// failure that ended it, if one did.
struct DocumentRuntimeJobOutcome {
  std::vector<DocumentRuntimeImpl::ChannelMessage> messages;
  // Kept beside the messages because those sent before the failure are still delivered.
  std::exception_ptr failure;
};

}  // namespace

void DocumentRuntimeImpl::startWorkerJob(std::string payload, std::string documentId, async::Completer<void> done) {
  // Set before the job is handed over, so that no call from this thread can reach the engine while
  // the worker uses it.
  busy_ = true;
  // The job captures no `this`, only the shared tap and its own copies of the texts, so it does
  // not touch the runtime's members from the worker's thread.
  auto job = worker_->run<std::shared_ptr<DocumentRuntimeJobOutcome>>(
      [tap = tap_, payload = std::move(payload), documentId = std::move(documentId)](engine::JavaScriptEngine& engine) {
        auto outcome = std::make_shared<DocumentRuntimeJobOutcome>();
        tap->recording = &outcome->messages;
        try {
          engine.call(kApplyBackendChanges, {documentId, payload});
        } catch (...) {
          outcome->failure = std::current_exception();
        }
        // Reached after a failure too, since the exception was caught. Left set, it would point
        // into this job's outcome and later messages would be recorded instead of delivered.
        tap->recording = nullptr;
        // Parsed here: for a large document that is a good part of the
        // work left for the loop's thread.
        for (auto& message : outcome->messages) {
          if (!message.toClient) continue;
          // A text that does not parse to an object keeps its original form, and the bridge's text
          // overload then handles it and logs the failure. For an object the text is freed, as
          // only the parsed form is needed.
          message.parsed = json::tryParse(message.message).value_or(Json());
          if (message.parsed.is_object()) message.message.clear();
        }
        return outcome;
      });
  job.listen([this, alive = lifetime_.weak(), done](const async::Future<std::shared_ptr<DocumentRuntimeJobOutcome>>& ran) mutable {
    if (alive.expired()) return;
    // Cleared before the delivery, so that a document reacting to a message can call the engine
    // directly. Such a reaction may itself start a merge and set it again.
    busy_ = false;
    // The job itself gave no outcome, so there are no messages to deliver and only the error is
    // passed on.
    if (ran.hasError()) {
      done.tryCompleteError(ran.error());
    } else {
      const auto outcome = ran.get();
      for (const auto& message : outcome->messages) {
        if (message.toClient && message.parsed.is_object()) bridge_->onSendUpdateToClient(message.parsed);
        else if (message.toClient) bridge_->onSendUpdateToClient(message.message);
        else bridge_->onSendUpdateToBackend(message.message);
      }
      // Completed only after the delivery, so whoever awaits the merge finds the documents already
      // updated.
      if (outcome->failure) done.tryCompleteError(outcome->failure);
      else done.tryComplete();
    }
    runWaitingCalls();
  });
}

void DocumentRuntimeImpl::runWaitingCalls() {
  // busy_ is checked anew for each call, because a call may start a merge. With A, a large merge
  // and B waiting, A runs, the merge sets busy_ and the loop stops; B runs when that job's
  // listener comes back here.
  while (!busy_ && (!first_.empty() || !waiting_.empty())) {
    auto& queue = first_.empty() ? waiting_ : first_;
    // Moved out and removed before it runs, since the call may itself add to the queues.
    auto call = std::move(queue.front());
    queue.pop_front();
    // A waiting call's caller has returned: its failure can only be logged.
    async::runGuarded(call, "a document runtime call made while a document was merging");
  }
  if (busy_) return;
  // A waiter may start another merge; the others then see it as they check.
  freed_.notify();
}

// The name of the script function goes into the error, so a wrong result can be traced to its
// call.
std::string DocumentRuntimeImpl::textResult(const Json& result, const char* function) const {
  if (!result.is_string()) throw Error(std::string(function) + " returned an unexpected value");
  return result.get<std::string>();
}

QByteArray DocumentRuntimeImpl::getStateVector(const std::string& documentId) {
  requireEngineHere();
  const auto text = textResult(engine_->call(kGetStateVector, {documentId}), kGetStateVector);
  try {
    // The script hands the vector over as Base64 text. Text that does not decode is reported in
    // the same way as a result that is no string.
    return base64Decode(text);
  } catch (const FormatError&) {
    throw Error(std::string(kGetStateVector) + " returned an unexpected value");
  }
}

std::string DocumentRuntimeImpl::getState(const std::string& documentId, const std::string& vectorBase64) {
  requireEngineHere();
  return textResult(engine_->call(kGetState, {documentId, vectorBase64}), kGetState);
}

async::Future<void> initializeDocumentRuntime(DocumentRuntimeScriptLoader loader) {
  auto runtime = std::make_shared<DocumentRuntimeImpl>(std::move(loader));
  // Installed before the start has finished, so the shared runtime can be found while its script
  // is still loading.
  installDocumentRuntime(runtime);
  // Weak, so that the error handler does not keep alive a runtime that has been replaced.
  std::weak_ptr<DocumentRuntimeImpl> weak = runtime;
  return runtime->initialize().catchError([weak](std::exception_ptr error) {
    // A runtime that cannot start is taken out again, unless another one
    // has replaced it meanwhile.
    if (auto failed = weak.lock(); failed && sharedDocumentRuntime() == failed) installDocumentRuntime(nullptr);
    // Passed on after the clean-up, so the caller still learns why the start failed.
    std::rethrow_exception(error);
  });
}

}  // namespace tandrel::studio
