/*
 * Answers App's clipboard calls and turns drops on the engine view into calls to App. Channel
 * calls arrive in handle(), which reads or replaces the desktop clipboard at once; drag events
 * arrive in eventFilter(), which reports dropped URLs with onDrop and waits for no answer. The
 * constructor connects both paths and the destructor disconnects both.
 */
#include "plugins/native_extensions_plugin.h"

#include "core/errors.h"
#include "plugins/plugin_support.h"

#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QWidget>

namespace tandrel::plugins {

namespace {

// Decides whether readClipboard answers a string or bytes: "text/html" gives a string, "image/png"
// gives bytes. The comparison is case-sensitive.
bool isTextFormat(const QString& format) {
  return format.startsWith(QLatin1String("text/")) || format == QLatin1String("application/json");
}

QByteArray bytesOf(const Json& binary) {
  const auto& bytes = binary.get_binary();
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

QMimeData* mimeDataOf(const Json& items) {
  auto data = std::make_unique<QMimeData>();
  for (const Json& item : items) {
    for (const Json& representation : json::reqArray(item, "representations")) {
      const QString format = textArgument(representation, "format");
      // A repeated format is skipped before its content is looked at, so a second "text/plain"
      // entry does not throw even when it has neither text nor data.
      if (data->hasFormat(format)) continue;
      const auto text = json::optString(representation, "text");
      const auto bytes = json::field(representation, "data");
      // Text takes precedence when a representation carries both text and data.
      if (text) {
        data->setData(format, QByteArray::fromStdString(*text));
      } else if (bytes.isPresent() && bytes.value->is_binary()) {
        data->setData(format, bytesOf(*bytes.value));
      } else {
        throw ArgumentError("representations", "A representation needs text or data");
      }
    }
  }
  // QClipboard::setMimeData() takes ownership; until here the unique_ptr frees the object if a bad
  // representation throws.
  return data.release();
}

}  // namespace

void NativeExtensionsPlugin::registerWith(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<NativeExtensionsPlugin>(registrar.messenger(), registrar.view()));
}

NativeExtensionsPlugin::NativeExtensionsPlugin(engine::BinaryMessenger& messenger, QWidget* dropTarget)
    : channel_(kChannel, messenger), dropTarget_(dropTarget) {
  channel_.setMethodCallHandler([this](const engine::MethodCall& call) { return handle(call); });
  // Without a view the clipboard calls still work and only drops are missing.
  if (dropTarget_) {
    dropTarget_->setAcceptDrops(true);
    dropTarget_->installEventFilter(this);
  }
}

NativeExtensionsPlugin::~NativeExtensionsPlugin() {
  channel_.setMethodCallHandler({});
  // The QPointer is null by now if the view was destroyed first.
  if (dropTarget_) dropTarget_->removeEventFilter(this);
}

async::Future<Json> NativeExtensionsPlugin::handle(const engine::MethodCall& call) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (call.method == "writeClipboard") {
    clipboard->setMimeData(mimeDataOf(json::reqArray(argumentMap(call), "items")));
    return answer();
  }
  if (call.method == "readClipboardFormats") {
    Json formats = Json::array();
    if (const QMimeData* data = clipboard->mimeData()) {
      for (const QString& format : data->formats()) formats.push_back(format.toStdString());
    }
    return answer(std::move(formats));
  }
  if (call.method == "readClipboard") {
    const QString format = textArgument(argumentMap(call), "format");
    const QMimeData* data = clipboard->mimeData();
    // Null means that the format is missing; a format that is present but empty gives an empty
    // string or empty bytes instead.
    if (!data || !data->hasFormat(format)) return answer();
    const QByteArray bytes = data->data(format);
    if (isTextFormat(format)) return answer(bytes.toStdString());
    return answer(Json::binary({bytes.begin(), bytes.end()}));
  }
  throw engine::MethodNotImplemented();
}

bool NativeExtensionsPlugin::eventFilter(QObject* watched, QEvent* event) {
  if (watched != dropTarget_) return false;
  switch (event->type()) {
    case QEvent::DragEnter:
    // Qt delivers a drop only after the drag was accepted, so drags with URLs are accepted on
    // entering and on each move. Returning false leaves other drags to the widget itself.
    case QEvent::DragMove: {
      auto* drag = static_cast<QDropEvent*>(event);
      if (!drag->mimeData()->hasUrls()) return false;
      drag->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (!drop->mimeData()->hasUrls()) return false;
      Json paths = Json::array();
      Json uris = Json::array();
      for (const QUrl& url : drop->mimeData()->urls()) {
        // A file URL for /tmp/a.txt goes into paths as "/tmp/a.txt", while a web link goes into
        // uris whole.
        if (url.isLocalFile()) {
          paths.push_back(url.toLocalFile().toStdString());
        } else {
          uris.push_back(url.toString().toStdString());
        }
      }
      // Relative to the view's top left corner, in Qt's device-independent pixels.
      const QPointF at = drop->position();
      channel_.invokeMethod("onDrop", {{"x", at.x()}, {"y", at.y()}, {"paths", paths}, {"uris", uris}}).ignore();
      drop->acceptProposedAction();
      return true;
    }
    default: return false;
  }
}

}  // namespace tandrel::plugins
