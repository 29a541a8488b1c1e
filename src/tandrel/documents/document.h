#pragma once

// Synchronized documents. The replicated state of an open document lives in
// the document runtime (runtime.h); the client keeps a mirror tree of it for
// reading and rendering.
//
// RuntimeDocument is the mirror and its bridge to the runtime: the runtime
// reports change deltas to `receiveChanges` and hands the document's outgoing
// synchronization payloads to `onDocumentSync`, which passes them to the
// sync sender. VornDocument is the kind that the sync client opens and
// shares; creating one gives it a new id and registers it with the installed
// runtime.
//
// A change delta:
//   {"target": "$id" or null, "root": bool (the root is the target),
//    "elements": [{"retain": n}, {"insert": [node, ...]}, {"delete": n}, ...],
//    "text": [text delta items] or null,
//    "attributes": {"set": [{"name", "value"}, ...], "delete": [name, ...]}}
// with nodes {"element": {"tagName", "attributes"?, "children"?}} or
// {"text": {"delta": [runs]}}. An error while applying a delta stops it
// there: what was applied stays, and neither the document's listeners nor
// the change stream hear of it.
//
// Documents must be owned by a shared_ptr (their nodes refer back to them
// weakly). Everything runs on the event loop.

#include "async/future.h"
#include "core/change_emitter.h"
#include "core/json.h"
#include "core/subscription.h"
#include "tandrel/documents/document_node.h"
#include "tandrel/documents/schema.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tandrel {

class DocumentRuntime;

class RuntimeDocument : public ChangeEmitter, public std::enable_shared_from_this<RuntimeDocument> {
public:
  // Hands a change message {"documentID", "changes": [change]} to the runtime.
  using ChangeSender = std::function<void(const Json& message)>;
  // Sends an outgoing synchronization payload to the room.
  using SyncSender = std::function<void(const std::string& payload)>;
  using ChangeListener = std::function<void(const Json& delta)>;

  ~RuntimeDocument() override;

  [[nodiscard]] const std::string& documentID() const { return documentID_; }
  [[nodiscard]] const VornSchema& schema() const { return schema_; }
  // The root element, created on first use: the schema's root tag and type,
  // no attributes (so no "$id") and no parent.
  [[nodiscard]] const VornElementPtr& root();

  // Applies one change delta reported by the runtime; see above.
  void receiveChanges(const Json& delta);
  // Called by the runtime with each outgoing payload of this document.
  void onDocumentSync(const std::string& payload) const;
  // The change sender; local edits of the document's elements go through it.
  void sendChanges(const Json& message) const;

  // The document's state vector, and its state relative to a vector, from
  // the installed runtime; StateError "DocumentRuntime is not initialized"
  // without one.
  [[nodiscard]] QByteArray getStateVector() const;
  [[nodiscard]] std::string getState(const QByteArray& vector) const;

  // The change stream: every applied delta, delivered synchronously right
  // after the document's listeners were notified.
  [[nodiscard]] Subscription listenChanges(ChangeListener listener);

  // The number of elements in the tree that carry a text id.
  [[nodiscard]] std::size_t indexedElementCount() const { return index_.size(); }

protected:
  RuntimeDocument(std::string documentID, VornSchema schema, ChangeSender changeSender, SyncSender syncSender);

private:
  friend class VornElement;

  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  struct IndexEntry {
    VornElement* element;  // null when several elements share the id
    std::size_t count;
  };

  void applyElementDelta(VornElement& target, const Json& delta);
  void applyAttributeDelta(const VornElementPtr& target, const Json& attributes, std::string_view targetId);
  [[nodiscard]] VornNodePtr createNode(const VornElementPtr& parent, const Json& node);
  void attachSubtree(VornElement& top);
  void detachSubtree(VornNode& top);
  void index(VornElement& element);
  void unindex(VornElement& element);
  void writeAttribute(VornElement& element, const std::string& name, const Json& value);
  void eraseAttribute(VornElement& element, const std::string& name);
  // The indexed element with that id; `ambiguous` when the index cannot tell.
  [[nodiscard]] VornElement* lookup(std::string_view id, bool& ambiguous) const;
  void publish(const Json& delta);

  struct ChangeListeners;

  std::string documentID_;
  VornSchema schema_;
  ChangeSender changeSender_;
  SyncSender syncSender_;
  VornElementPtr root_;
  std::unordered_map<std::string, IndexEntry, StringHash, std::equal_to<>> index_;
  std::shared_ptr<ChangeListeners> changeListeners_;
};

class VornDocument final : public RuntimeDocument {
public:
  // A new document with a fresh id, registered with the installed runtime
  // (StateError "DocumentRuntime is not initialized" without one); its
  // change sender is that runtime's sendChanges.
  [[nodiscard]] static std::shared_ptr<VornDocument> create(VornSchema schema, SyncSender syncSender);

  // Completes when the first payload from the room has been applied.
  [[nodiscard]] async::Future<void> synced() const { return firstSync_.future(); }
  // Whether the document is in step with the room: its stream to the room is
  // attached and the room's state applied. False before the first payload,
  // while the connection is down and until the document is re-attached, and
  // once its stream failed or ended; edits made meanwhile stay local.
  [[nodiscard]] bool isSynced() const { return synced_; }
  // Set by the sync client; listeners are notified when it changes.
  void setSynced(bool synced);

  // The JSON text of {"initial_json": root.toJson(), "schema": schema JSON}.
  [[nodiscard]] std::string encode();

private:
  VornDocument(VornSchema schema, SyncSender syncSender, std::shared_ptr<DocumentRuntime> runtime);

  async::Completer<void> firstSync_;
  bool synced_ = false;
};

using VornDocumentPtr = std::shared_ptr<VornDocument>;

}  // namespace tandrel
