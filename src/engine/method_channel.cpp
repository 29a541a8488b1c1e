/*
 * Carries method calls as binary messages on a named channel. An outgoing call is encoded, sent,
 * and settled from the reply callback; an incoming one is decoded, passed to the handler, and
 * answered when the handler's future completes. An empty reply means "not handled" in both
 * directions, which works because every encoded reply holds at least one byte.
 */
#include "engine/method_channel.h"

#include "engine/app_binding.h"

namespace tandrel::engine {

namespace {

// Rethrows the stored exception so that the catch clauses can sort it by type; only
// PlatformException keeps its own code and details.
QByteArray encodeFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const PlatformException& e) {
    return encodeErrorReply(e.code(), e.message(), e.details());
  } catch (const ArgumentError& e) {
    return encodeErrorReply("invalid_arguments", e.what());
  } catch (const TypeError& e) {
    return encodeErrorReply("invalid_arguments", e.what());
  } catch (...) {
    return encodeErrorReply("error", describeError(error));
  }
}

bool isNotImplemented(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const MethodNotImplemented&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

MethodChannel::MethodChannel(QString name) : name_(std::move(name)) {}

MethodChannel::MethodChannel(QString name, BinaryMessenger& messenger)
    : name_(std::move(name)), messenger_(&messenger) {}

BinaryMessenger& MethodChannel::messenger() const { return messenger_ ? *messenger_ : defaultMessenger(); }

async::Future<Json> MethodChannel::invokeMethod(const std::string& method, Json arguments) const {
  async::Completer<Json> completer;
  auto future = completer.future();
  BinaryMessenger* target = nullptr;
  try {
    target = &messenger();
  } catch (...) {
    // A failed messenger lookup reaches the caller through the future, like a failed reply does.
    return async::Future<Json>::failed(std::current_exception());
  }
  // The reply callback may run after this channel object is gone, so it owns copies of the names
  // instead of reading `name_`.
  const std::string channel = name_.toStdString();
  target->send(name_, encodeMethodCall({method, std::move(arguments)}),
               [completer, method, channel](const QByteArray& reply) mutable {
                 // Must come before decoding: decodeReply would reject zero bytes with FormatError
                 // and hide the missing handler.
                 if (reply.isEmpty()) {
                   completer.tryCompleteError(std::make_exception_ptr(MissingPluginException(method, channel)));
                   return;
                 }
                 try {
                   completer.tryComplete(decodeReply(reply));
                 } catch (...) {
                   completer.tryCompleteError(std::current_exception());
                 }
               });
  return future;
}

void MethodChannel::setMethodCallHandler(Handler handler) const {
  if (!handler) {
    messenger().setMessageHandler(name_, {});
    return;
  }
  messenger().setMessageHandler(
      name_, [handler = std::move(handler)](const QByteArray& message, const BinaryReply& reply) {
        MethodCall call;
        try {
          call = decodeMethodCall(message);
        } catch (...) {
          reply(encodeFailure(std::current_exception()));
          return;
        }
        async::Future<Json> result;
        // A handler may throw at once or return a future that fails later; both paths give the
        // same reply.
        try {
          result = handler(call);
        } catch (...) {
          const auto error = std::current_exception();
          reply(isNotImplemented(error) ? QByteArray() : encodeFailure(error));
          return;
        }
        // `reply` is captured by value because the future may complete after this message handler
        // has returned.
        result.listen([reply](const async::Future<Json>& done) {
          if (done.hasError()) {
            const auto error = done.error();
            reply(isNotImplemented(error) ? QByteArray() : encodeFailure(error));
          } else {
            reply(encodeSuccessReply(done.get()));
          }
        });
      });
}

}  // namespace tandrel::engine
