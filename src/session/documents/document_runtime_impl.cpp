#include "session/documents/document_runtime_impl.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/text_codec.h"
#include "engine/app_binding.h"
#include "session/documents/document_runtime_bridge.h"
#include "tandrel/documents/document.h"

#include <QFile>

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

DocumentRuntimeImpl::DocumentRuntimeImpl(DocumentRuntimeScriptLoader loader)
    : loader_(std::move(loader)), engine_(std::make_unique<engine::JavaScriptEngine>()) {}

DocumentRuntimeImpl::~DocumentRuntimeImpl() {
  lifetime_.end();
  // The engine goes before the bridge its functions call.
  engine_.reset();
}

async::Future<void> DocumentRuntimeImpl::initialize() {
  if (!initialization_) initialization_ = runInitialization();
  return *initialization_;
}

async::Task<void> DocumentRuntimeImpl::runInitialization() {
  co_await async::bind(lifetime_);
  auto loading = loader_();
  const QString script = co_await loading;
  executeSafe(QString::fromLatin1(kGlue) + script);
  bridge_ = std::make_unique<DocumentRuntimeBridge>(*this);
  auto* bridge = bridge_.get();
  engine_->setFunction(kBridgeName, "onSendUpdateToClient", [bridge](const std::string& message) {
    bridge->onSendUpdateToClient(message);
    return Json();
  });
  engine_->setFunction(kBridgeName, "onSendUpdateToBackend", [bridge](const std::string& message) {
    bridge->onSendUpdateToBackend(message);
    return Json();
  });
  engine_->setFunction(kBridgeName, "getRandomValues",
                       [bridge](const std::string& message) { return bridge->getRandomValues(message); });
  ready_ = true;
}

Json DocumentRuntimeImpl::executeSafe(const QString& code) { return engine_->evaluate(code, "entrypoint"); }

std::shared_ptr<RuntimeDocument> DocumentRuntimeImpl::document(const std::string& documentId) const {
  auto it = documents_.find(documentId);
  return it == documents_.end() ? nullptr : it->second.lock();
}

void DocumentRuntimeImpl::registerDocument(const std::shared_ptr<RuntimeDocument>& document) {
  documents_[document->documentID()] = document;
  engine_->call(kRegisterDocument, {document->documentID()});
}

void DocumentRuntimeImpl::unregisterDocument(RuntimeDocument& document) {
  documents_.erase(document.documentID());
  engine_->call(kUnregisterDocument, {document.documentID()});
}

void DocumentRuntimeImpl::sendChanges(const Json& message) {
  engine_->call(kApplyChanges, {engine::ScriptArgument::json(message)});
}

void DocumentRuntimeImpl::applyBackendChanges(const std::string& payload, const std::string& documentId) {
  engine_->call(kApplyBackendChanges, {documentId, payload});
}

std::string DocumentRuntimeImpl::textResult(const Json& result, const char* function) const {
  if (!result.is_string()) throw Error(std::string(function) + " returned an unexpected value");
  return result.get<std::string>();
}

QByteArray DocumentRuntimeImpl::getStateVector(const std::string& documentId) {
  const auto text = textResult(engine_->call(kGetStateVector, {documentId}), kGetStateVector);
  try {
    return base64Decode(text);
  } catch (const FormatError&) {
    throw Error(std::string(kGetStateVector) + " returned an unexpected value");
  }
}

std::string DocumentRuntimeImpl::getState(const std::string& documentId, const std::string& vectorBase64) {
  return textResult(engine_->call(kGetState, {documentId, vectorBase64}), kGetState);
}

async::Future<void> initializeDocumentRuntime(DocumentRuntimeScriptLoader loader) {
  auto runtime = std::make_shared<DocumentRuntimeImpl>(std::move(loader));
  installDocumentRuntime(runtime);
  std::weak_ptr<DocumentRuntimeImpl> weak = runtime;
  return runtime->initialize().catchError([weak](std::exception_ptr error) {
    // A runtime that cannot start is taken out again, unless another one
    // has replaced it meanwhile.
    if (auto failed = weak.lock(); failed && sharedDocumentRuntime() == failed) installDocumentRuntime(nullptr);
    std::rethrow_exception(error);
  });
}

}  // namespace tandrel::studio
