/*
 * Sends a request and settles a future with the answer or the reason there was none.
 * sendHttpExchange() starts a heap-allocated Exchange that nobody else holds. The reply's signals
 * fill body_, while the size checks and the time-out go through abortWith(). Success, network
 * error and abort all meet in finish(), which settles the completer and frees the object.
 */
#include "auth/http_exchange.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>

#include <memory>

namespace tandrel::auth {

namespace {

// Owns the manager and the reply of one exchange; deletes itself once the
// reply has finished.
class Exchange final : public QObject {
public:
  Exchange(HttpExchangeRequest request, async::Completer<HttpExchangeResponse> completer)
      : request_(std::move(request)), completer_(std::move(completer)) {}

  void start() {
    QNetworkRequest request(request_.url);
    for (const auto& [name, value] : request_.headers) request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         request_.method == "GET" ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                  : QNetworkRequest::ManualRedirectPolicy);
    reply_ = manager_.sendCustomRequest(request, request_.method, request_.body);
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { checkDeclaredSize(); });
    connect(reply_, &QNetworkReply::readyRead, this, [this] { readAvailable(); });
    connect(reply_, &QNetworkReply::finished, this, [this] { finish(); });
    if (request_.timeout) {
      // Runs from the start to the end of the whole exchange; steady progress does not extend it.
      timeout_ = async::clock().schedule(*request_.timeout, [this] {
        abortWith("no answer within " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                             *request_.timeout).count()) +
                  " ms");
      });
    }
  }

private:
  void checkDeclaredSize() {
    auto declared = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (declared.isValid() && declared.toLongLong() > request_.maxResponseBytes) abortWith(tooLarge());
  }

  void readAvailable() {
    // Counts before reading: with a limit of 100, 90 bytes kept and 11 waiting abort, while 10
    // waiting are taken.
    if (reply_->bytesAvailable() + body_.size() > request_.maxResponseBytes) {
      abortWith(tooLarge());
      return;
    }
    body_ += reply_->readAll();
  }

  [[nodiscard]] std::string tooLarge() const {
    return "the answer is larger than " + std::to_string(request_.maxResponseBytes) + " bytes";
  }

  // The first reason wins. It must be stored before abort(), which emits finished() and so can run
  // finish() before returning.
  void abortWith(std::string reason) {
    if (failure_) return;
    failure_ = std::move(reason);
    reply_->abort();
  }

  void finish() {
    timeout_.cancel();
    auto url = request_.url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toStdString();
    // Takes the bytes left since the last readyRead(); this can still exceed the limit and set
    // failure_, so the test comes after it.
    if (!failure_) readAvailable();
    auto status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (failure_) {
      completer_.tryCompleteError(std::make_exception_ptr(HttpTransportError(*failure_ + ", uri=" + url)));
    } else if (!status.isValid()) {
      // Chosen by the missing status, not by the reply's error: a 404 sets an error too, yet
      // completes normally below.
      completer_.tryCompleteError(
          std::make_exception_ptr(HttpTransportError(reply_->errorString().toStdString() + ", uri=" + url)));
    } else {
      completer_.tryComplete(HttpExchangeResponse{status.toInt(), body_});
    }
    // Not a plain delete: finish() can be running inside a signal of the reply, which is destroyed
    // along with manager_.
    deleteLater();
  }

  HttpExchangeRequest request_;
  async::Completer<HttpExchangeResponse> completer_;
  QNetworkAccessManager manager_;
  QNetworkReply* reply_ = nullptr;
  Subscription timeout_;
  QByteArray body_;
  std::optional<std::string> failure_;
};

}  // namespace

async::Future<HttpExchangeResponse> sendHttpExchange(HttpExchangeRequest request) {
  async::Completer<HttpExchangeResponse> completer;
  auto future = completer.future();
  auto* exchange = new Exchange(std::move(request), std::move(completer));
  exchange->start();
  return future;
}

}  // namespace tandrel::auth
