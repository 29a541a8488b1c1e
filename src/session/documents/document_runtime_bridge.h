#pragma once

// The bridge object the document runtime script sends on: one invokable
// method per channel, each taking the message as JSON text. Nothing may
// leave these methods as a C++ exception (it would unwind through the
// engine): a failure is logged, or thrown into the script as a JavaScript
// error where the script expects an answer.

#include <QJSValue>
#include <QObject>
#include <QString>

namespace tandrel::studio {

class DocumentRuntimeImpl;

class DocumentRuntimeBridge final : public QObject {
  Q_OBJECT

public:
  explicit DocumentRuntimeBridge(DocumentRuntimeImpl& runtime);

  // {"documentID", "data": change delta}: the document applies the delta.
  Q_INVOKABLE void onSendUpdateToClient(const QString& message);
  // {"documentID", "data": text}: the document's sync sender sends it.
  Q_INVOKABLE void onSendUpdateToBackend(const QString& message);
  // [count, width]: an array of count random integers.
  Q_INVOKABLE QJSValue getRandomValues(const QString& message);

private:
  DocumentRuntimeImpl& runtime_;
};

}  // namespace tandrel::studio
