#pragma once

// DocumentRuntime: the process-wide engine that keeps the replicated state of
// every open synchronized document. The application shell installs one at
// the first room connection and keeps it for the process; documents and the
// sync client reach it only through the slot below.
//
// What callers rely on:
// - `sendChanges` reports the resulting change delta to the document's
//   `receiveChanges`, and the resulting synchronization payload to the
//   document's sync sender (`onDocumentSync`), before it returns;
// - `applyBackendChanges` merges a payload from the room and reports the
//   resulting deltas to `receiveChanges`;
// - payloads and state vectors are opaque: they are passed through as they
//   are (payloads as text, state vectors as bytes);
// - while a payload given to `applyBackendChangesLater` merges, a runtime
//   may hold the other calls and report their results after it, in the
//   order they were made; `runFirst` runs a call ahead of those, and
//   `whenFree` tells when no merge runs, for the calls that answer at once.
// Failures are thrown as errors carrying the engine's text.

#include "async/future.h"
#include "core/json.h"

#include <QByteArray>

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace tandrel {

class RuntimeDocument;

class DocumentRuntime {
public:
  virtual ~DocumentRuntime() = default;

  // Enters the document under its id; the runtime may keep a weak reference.
  virtual void registerDocument(const std::shared_ptr<RuntimeDocument>& document) = 0;
  virtual void unregisterDocument(RuntimeDocument& document) = 0;
  // A change message {"documentID", "changes": [...]} of a local edit.
  virtual void sendChanges(const Json& message) = 0;
  // A payload received from the room for the document with that id.
  virtual void applyBackendChanges(const std::string& payload, const std::string& documentId) = 0;
  // The same for a payload that may take long to merge (a document's whole
  // state as it opens): the runtime may merge it away from the event loop.
  // The future completes once its deltas have been reported, in order with
  // the calls made before and after it; it fails as applyBackendChanges throws.
  [[nodiscard]] virtual async::Future<void> applyBackendChangesLater(const std::string& payload,
                                                                     const std::string& documentId) {
    try {
      applyBackendChanges(payload, documentId);
      return async::readyFuture();
    } catch (...) {
      return async::Future<void>::failed(std::current_exception());
    }
  }
  // Runs `call` as soon as the engine is free: at once, or right after the
  // merge that holds the calls, before the calls held meanwhile (in the order
  // of the runFirst calls). What it sees is then the state as the merge left
  // it, without the calls made since. A failure of a held call is logged.
  virtual void runFirst(std::function<void()> call) { call(); }
  // Completes once no payload merges: at once when none does, else after the
  // merge and the calls it held. Another merge may have started by the time
  // a waiter runs, so a caller that needs the engine checks again.
  [[nodiscard]] virtual async::Future<void> whenFree() { return async::readyFuture(); }
  // The document's current state vector.
  [[nodiscard]] virtual QByteArray getStateVector(const std::string& documentId) = 0;
  // The document's state relative to a state vector given as standard
  // Base64 text: a payload that brings a peer at that vector up to date.
  [[nodiscard]] virtual std::string getState(const std::string& documentId, const std::string& vectorBase64) = 0;

protected:
  DocumentRuntime() = default;
};

// The installed runtime, or null.
[[nodiscard]] DocumentRuntime* documentRuntime();
// The installed runtime; StateError "DocumentRuntime is not initialized"
// when there is none.
[[nodiscard]] DocumentRuntime& requireDocumentRuntime();
// The installed runtime as a shared handle (null when none).
[[nodiscard]] std::shared_ptr<DocumentRuntime> sharedDocumentRuntime();
// Installs the runtime for the process (null uninstalls) and returns the
// previous one.
std::shared_ptr<DocumentRuntime> installDocumentRuntime(std::shared_ptr<DocumentRuntime> runtime);

}  // namespace tandrel
