#pragma once

// A named channel of method calls between App and a plugin: either end calls
// methods on the other (`invokeMethod`) and answers the other's calls
// (`setMethodCallHandler`). Arguments and results are JSON values (bytes as
// binary values).
//
// A call's future fails with PlatformException when the other end answers
// with an error, and with MissingPluginException when nobody handles the
// channel or the handler does not know the method. A handler answers with a
// future; throwing MethodNotImplemented gives the caller a missing plugin,
// throwing PlatformException an error with its code, an ArgumentError or
// TypeError (such as the JSON readers throw for bad arguments) the code
// "invalid_arguments", anything else the code "error".

#include "async/future.h"
#include "core/json.h"
#include "engine/binary_messenger.h"
#include "engine/method_codec.h"
#include "engine/platform_exception.h"

#include <QString>

#include <functional>
#include <string>

namespace tandrel::engine {

// Thrown by a handler for a method it does not offer.
struct MethodNotImplemented {};

class MethodChannel final {
public:
  using Handler = std::function<async::Future<Json>(const MethodCall& call)>;

  // A channel on App's end of the engine this module is bound to
  // (defaultMessenger(), looked up at each use).
  explicit MethodChannel(QString name);
  // A channel on the given end (plugins pass their registrar's messenger).
  MethodChannel(QString name, BinaryMessenger& messenger);

  [[nodiscard]] const QString& name() const { return name_; }

  [[nodiscard]] async::Future<Json> invokeMethod(const std::string& method, Json arguments = nullptr) const;

  // Answers the other end's calls on this channel; an empty handler stops.
  void setMethodCallHandler(Handler handler) const;

private:
  [[nodiscard]] BinaryMessenger& messenger() const;

  QString name_;
  BinaryMessenger* messenger_ = nullptr;
};

}  // namespace tandrel::engine
