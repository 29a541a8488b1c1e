#pragma once

// The bridge the document runtime script sends on: one host function per
// channel (the engine's `tandrelBridge` object), each taking the message as
// JSON text. A failure of the two update channels is logged and changes
// nothing; `getRandomValues`, whose caller expects an answer, throws, and
// the engine throws that into the script as an Error.

#include "core/json.h"

#include <string>

namespace tandrel::studio {

class DocumentRuntimeImpl;

class DocumentRuntimeBridge final {
public:
  explicit DocumentRuntimeBridge(DocumentRuntimeImpl& runtime);

  // {"documentID", "data": change delta}: the document applies the delta.
  void onSendUpdateToClient(const std::string& message);
  // The same, parsed already (on the worker that recorded it).
  void onSendUpdateToClient(const Json& message);
  // {"documentID", "data": text}: the document's sync sender sends it.
  void onSendUpdateToBackend(const std::string& message);
  // [count, width]: an array of count random integers (on any thread).
  [[nodiscard]] static Json getRandomValues(const std::string& message);

private:
  DocumentRuntimeImpl& runtime_;
};

}  // namespace tandrel::studio
