#include "session/documents/document_runtime_impl.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/text_codec.h"
#include "engine/app_binding.h"
#include "session/documents/document_runtime_bridge.h"
#include "tandrel/documents/document.h"

#include <QFile>
#include <QJSEngine>
#include <QJSValue>
#include <QLoggingCategory>
#include <QStringList>

#include <string_view>

namespace tandrel::studio {

namespace {

constexpr const char* kScriptAsset = "js/entrypoint.txt";
constexpr const char* kBridgeName = "tandrelBridge";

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

// A JSON value as a JavaScript literal. JSON allows U+2028 and U+2029 raw
// inside strings, where the engine's JavaScript would end the line.
std::string jsLiteral(const Json& value) {
  std::string text = value.dump();
  static constexpr std::string_view kSeparators[] = {"\xE2\x80\xA8", "\xE2\x80\xA9"};
  static constexpr std::string_view kEscapes[] = {"\\u2028", "\\u2029"};
  for (int i = 0; i < 2; ++i) {
    for (auto at = text.find(kSeparators[i]); at != std::string::npos; at = text.find(kSeparators[i], at)) {
      text.replace(at, kSeparators[i].size(), kEscapes[i]);
      at += kEscapes[i].size();
    }
  }
  return text;
}

QString call(const char* function, std::initializer_list<Json> arguments) {
  std::string code = "tandrel.";
  code += function;
  code += '(';
  bool first = true;
  for (const auto& argument : arguments) {
    if (!first) code += ',';
    first = false;
    code += jsLiteral(argument);
  }
  code += ')';
  return toQString(code);
}

// The engine's compiler warns about every variable that a closure uses
// before its declaration, a form the bundled library is full of; those
// warnings are silenced while the script is compiled.
QLoggingCategory::CategoryFilter previousFilter = nullptr;

void withoutCompilerWarnings(QLoggingCategory* category) {
  if (previousFilter) previousFilter(category);
  if (qstrcmp(category->categoryName(), "qt.qml.compiler") == 0) category->setEnabled(QtWarningMsg, false);
}

class CompilerWarningsSilenced final {
public:
  CompilerWarningsSilenced() { previousFilter = QLoggingCategory::installFilter(withoutCompilerWarnings); }
  ~CompilerWarningsSilenced() {
    QLoggingCategory::installFilter(previousFilter);
    previousFilter = nullptr;
  }
  CompilerWarningsSilenced(const CompilerWarningsSilenced&) = delete;
  CompilerWarningsSilenced& operator=(const CompilerWarningsSilenced&) = delete;
};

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
    : loader_(std::move(loader)), engine_(std::make_unique<QJSEngine>()) {
  // The engine has no name for its global object; the script expects one.
  auto global = engine_->globalObject();
  global.setProperty(QStringLiteral("globalThis"), global);
}

DocumentRuntimeImpl::~DocumentRuntimeImpl() {
  lifetime_.end();
  // The engine goes before the bridge it holds.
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
  {
    CompilerWarningsSilenced silenced;
    executeSafe(QString::fromLatin1(kGlue) + script);
  }
  bridge_ = std::make_unique<DocumentRuntimeBridge>(*this);
  QJSEngine::setObjectOwnership(bridge_.get(), QJSEngine::CppOwnership);
  engine_->globalObject().setProperty(QString::fromLatin1(kBridgeName), engine_->newQObject(bridge_.get()));
  ready_ = true;
}

QJSValue DocumentRuntimeImpl::executeSafe(const QString& code) {
  QStringList stack;
  QJSValue result = engine_->evaluate(code, QStringLiteral("entrypoint"), 1, &stack);
  // A thrown value that is not an Error object leaves only the stack behind.
  if (!stack.isEmpty() || result.isError()) throw Error(result.toString().toStdString());
  return result;
}

std::shared_ptr<RuntimeDocument> DocumentRuntimeImpl::document(const std::string& documentId) const {
  auto it = documents_.find(documentId);
  return it == documents_.end() ? nullptr : it->second.lock();
}

void DocumentRuntimeImpl::registerDocument(const std::shared_ptr<RuntimeDocument>& document) {
  documents_[document->documentID()] = document;
  executeSafe(call("registerDocument", {document->documentID()}));
}

void DocumentRuntimeImpl::unregisterDocument(RuntimeDocument& document) {
  documents_.erase(document.documentID());
  executeSafe(call("unregisterDocument", {document.documentID()}));
}

void DocumentRuntimeImpl::sendChanges(const Json& message) { executeSafe(call("applyChanges", {message})); }

void DocumentRuntimeImpl::applyBackendChanges(const std::string& payload, const std::string& documentId) {
  executeSafe(call("applyBackendChanges", {documentId, payload}));
}

std::string DocumentRuntimeImpl::textResult(const QJSValue& result, const char* function) const {
  if (!result.isString()) throw Error(std::string("tandrel.") + function + " returned an unexpected value");
  return result.toString().toStdString();
}

QByteArray DocumentRuntimeImpl::getStateVector(const std::string& documentId) {
  const auto text = textResult(executeSafe(call("getStateVector", {documentId})), "getStateVector");
  try {
    return base64Decode(text);
  } catch (const FormatError&) {
    throw Error("tandrel.getStateVector returned an unexpected value");
  }
}

std::string DocumentRuntimeImpl::getState(const std::string& documentId, const std::string& vectorBase64) {
  return textResult(executeSafe(call("getState", {documentId, vectorBase64})), "getState");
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
