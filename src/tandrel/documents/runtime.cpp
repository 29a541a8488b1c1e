/*
 * Keeps the process's one runtime handle in a function-local static, which the lookups read and
 * installDocumentRuntime swaps.
 */
#include "tandrel/documents/runtime.h"

#include "core/errors.h"

namespace tandrel {

namespace {

std::shared_ptr<DocumentRuntime>& slot() {
  static std::shared_ptr<DocumentRuntime> installed;
  return installed;
}

}  // namespace

// The pointer does not keep the runtime alive; a caller that may outlast a swap needs
// sharedDocumentRuntime.
DocumentRuntime* documentRuntime() { return slot().get(); }

DocumentRuntime& requireDocumentRuntime() {
  auto* runtime = slot().get();
  if (!runtime) throw StateError("DocumentRuntime is not initialized");
  return *runtime;
}

std::shared_ptr<DocumentRuntime> sharedDocumentRuntime() { return slot(); }

std::shared_ptr<DocumentRuntime> installDocumentRuntime(std::shared_ptr<DocumentRuntime> runtime) {
  return std::exchange(slot(), std::move(runtime));
}

}  // namespace tandrel
