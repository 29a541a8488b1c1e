#pragma once

// A document runtime for tests, written in C++. It keeps, for each
// registered document, a grow-only log of operations, each an id and the
// change delta it makes. Merging is idempotent: a payload may be applied
// twice, and operations already known are skipped.
//
// - `sendChanges` turns each change of a local edit into a delta (an added
//   child goes to the end of its parent), reports it to the document's
//   `receiveChanges` and the payload carrying it to the document's sync
//   sender, both before it returns;
// - `applyBackendChanges` applies the operations of a room payload that the
//   document does not know yet;
// - the state vector is the JSON list of the ids of the known operations;
//   `getState(vector)` is a payload of the operations missing from it.
// Payloads are the JSON text {"ops": [{"id", "delta"}, ...]}; the empty text
// carries nothing. Like the application's bridge, an error of
// `receiveChanges` is caught and logged as a warning ("error: " and the
// error); a malformed payload or an unknown document fails the call.
//
// An operation whose every attribute a later one sets again keeps its id
// but loses its delta ({"id"} alone in a payload, known and not reported):
// a streamed text thus keeps its last value only, not every value it had.
//
// Every call is recorded; the arguments of the latest calls are kept up to
// `kKeptArgumentBytes` in all, older calls losing theirs first (a stream
// of long texts would otherwise keep every text it ever sent).
// `ScopedDocumentRuntime` installs one for a test.

#include "core/json.h"
#include "tandrel/documents/runtime.h"

#include <QByteArray>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::testing {

class TestDocumentRuntime final : public DocumentRuntime {
public:
  static constexpr std::size_t kKeptArgumentBytes = 16u << 20;

  struct Call {
    std::string operation;  // "registerDocument", "sendChanges", ...
    std::string documentId;
    std::string argument;  // the payload, the message's JSON, the vector
  };
  // Adds a payload to a log of payloads (a room's), as the log keeps it.
  using LogKeeper = std::function<void(std::vector<std::string>& log, std::string payload)>;

  void registerDocument(const std::shared_ptr<RuntimeDocument>& document) override;
  void unregisterDocument(RuntimeDocument& document) override;
  void sendChanges(const Json& message) override;
  void applyBackendChanges(const std::string& payload, const std::string& documentId) override;
  [[nodiscard]] QByteArray getStateVector(const std::string& documentId) override;
  [[nodiscard]] std::string getState(const std::string& documentId, const std::string& vectorBase64) override;

  [[nodiscard]] const std::vector<Call>& calls() const;
  [[nodiscard]] std::vector<Call> callsOf(std::string_view operation) const;
  [[nodiscard]] bool isRegistered(const std::string& documentId) const { return documents_.contains(documentId); }
  [[nodiscard]] std::size_t registeredCount() const { return documents_.size(); }
  // The ids of the operations the document knows, in the order it learnt them.
  [[nodiscard]] std::vector<std::string> operationIds(const std::string& documentId) const;

  // The next `applyBackendChanges` fails with this text.
  void failNextApply(std::string text) { failNextApply_ = std::move(text); }
  // Further sync payloads of local edits are not reported (a runtime that
  // only changes its own state).
  void setReportPayloads(bool report) { reportPayloads_ = report; }

  // A payload carrying these deltas as new operations.
  [[nodiscard]] static std::string payloadOf(const std::vector<Json>& deltas);
  // The deltas of a payload, in order (operations compacted away have none).
  [[nodiscard]] static std::vector<Json> deltasOf(const std::string& payload);
  // A log keeper for payloads of this runtime: a logged payload whose every
  // operation later payloads superseded is replaced by one carrying only
  // their ids. Each log needs a keeper of its own.
  [[nodiscard]] static LogKeeper compactingLog();

  // Deltas as the runtime reports them.
  [[nodiscard]] static Json insertDelta(const std::optional<std::string>& parentId, std::size_t at,
                                        const Json& nodes);
  [[nodiscard]] static Json attributeDelta(const std::optional<std::string>& targetId, const Json& set,
                                           const Json& deleted = Json::array());
  [[nodiscard]] static Json textDelta(const std::string& targetId, const Json& text);
  // Node JSON {"element": {"tagName", "attributes", "children"}}.
  [[nodiscard]] static Json elementNode(const std::string& tagName, const Json& attributes,
                                        const Json& children = Json::array());

private:
  struct Operation {
    std::string id;
    std::optional<Json> delta;  // none once superseded
    // The attributes it sets that no later operation set again.
    std::size_t liveAttributes = 0;
  };
  struct Document {
    std::weak_ptr<RuntimeDocument> document;
    std::vector<Operation> operations;  // in the order learnt
    std::set<std::string> known;
    // (target, attribute name) -> the operation that set it last.
    std::map<std::pair<std::string, std::string>, std::size_t> setters;
  };

  Document& documentOf(const std::string& documentId);
  [[nodiscard]] Json deltaOf(RuntimeDocument& document, const Json& change) const;
  // Records and reports one operation; false when it was already known.
  bool applyOperation(Document& entry, const Json& operation);
  void record(std::string operation, std::string documentId, std::string argument = {});
  // A message's text is written when the calls are read: a streamed text
  // is sent far more often than a test reads what was sent.
  void recordMessage(std::string operation, std::string documentId, const Json& message);
  void writeArguments() const;
  void forgetOldArguments();

  std::map<std::string, Document> documents_;
  mutable std::vector<Call> calls_;
  // The messages of calls whose argument is not written yet, by call index.
  mutable std::map<std::size_t, Json> unwritten_;
  // The (estimated) size of each call's argument.
  std::vector<std::size_t> argumentSizes_;
  // The calls before this one have lost their arguments.
  std::size_t firstArgued_ = 0;
  std::size_t argumentBytes_ = 0;
  std::optional<std::string> failNextApply_;
  bool reportPayloads_ = true;
};

// Installs a runtime for the scope and restores the previous one.
class ScopedDocumentRuntime final {
public:
  ScopedDocumentRuntime();
  ~ScopedDocumentRuntime();
  ScopedDocumentRuntime(const ScopedDocumentRuntime&) = delete;
  ScopedDocumentRuntime& operator=(const ScopedDocumentRuntime&) = delete;

  [[nodiscard]] TestDocumentRuntime& runtime() const { return *runtime_; }
  TestDocumentRuntime* operator->() const { return runtime_.get(); }

private:
  std::shared_ptr<TestDocumentRuntime> runtime_;
  std::shared_ptr<DocumentRuntime> previous_;
};

}  // namespace tandrel::testing
