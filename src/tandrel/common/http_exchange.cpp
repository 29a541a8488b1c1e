/*
 * Runs one HTTP request on Qt's network classes and reports its outcome through a future. An
 * `Exchange` lives on the heap, is driven by the reply's signals and the time-out, and deletes
 * itself in `finish()`, the one place where the future is completed. A time-out, an oversized
 * answer or a throwing sink only records its failure and aborts the reply; the resulting
 * `finished` signal then leads to `finish()`. The failure must therefore be stored before
 * `abort()` is called.
 */
#include "tandrel/common/http_exchange.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>

#include <chrono>
#include <memory>

namespace tandrel {

TransportException::TransportException(const std::string& message, std::string url)
    : Error(message + ", uri=" + url), url_(std::move(url)) {}

namespace {

// Owns the reply of one exchange (and the manager when it has its own);
// deletes itself once the reply has finished.
class Exchange final : public QObject {
public:
  Exchange(HttpExchangeRequest request, async::Completer<HttpExchangeResponse> completer,
           QNetworkAccessManager* manager)
      : request_(std::move(request)), completer_(std::move(completer)) {
    if (manager) {
      manager_ = manager;
    } else {
      ownManager_ = std::make_unique<QNetworkAccessManager>();
      manager_ = ownManager_.get();
    }
  }

  void start() {
    QNetworkRequest request(request_.url);
    for (const auto& [name, value] : request_.headers) request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         request_.redirects.value_or(request_.method == "GET"
                                                         ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                         : QNetworkRequest::ManualRedirectPolicy));
    reply_ = manager_->sendCustomRequest(request, request_.method, request_.body);
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { checkDeclaredSize(); });
    connect(reply_, &QNetworkReply::readyRead, this, [this] { readAvailable(); });
    connect(reply_, &QNetworkReply::finished, this, [this] { finish(); });
    if (request_.timeout) {
      timeout_ = async::clock().schedule(*request_.timeout, [this] { abortWith(timeoutText()); });
    }
  }

private:
  [[nodiscard]] std::string timeoutText() const {
    if (!request_.timeoutText.empty()) return request_.timeoutText;
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(*request_.timeout).count();
    return "no answer within " + std::to_string(millis) + " ms";
  }

  // Refuses an oversized answer from its headers, before the body is read. An answer that declares
  // no length passes here and is caught by the running count in `readAvailable()`.
  void checkDeclaredSize() {
    auto declared = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (declared.isValid() && declared.toLongLong() > request_.maxResponseBytes) abortWith(tooLarge());
  }

  // Counts the waiting bytes before reading them: with a limit of 1048576, 1048000 received and
  // 600 waiting make 1048600, so the exchange stops without reading those 600. Once a failure is
  // recorded, later pieces are ignored.
  void readAvailable() {
    if (failure_ || sinkFailure_) return;
    if (reply_->bytesAvailable() + received_ > request_.maxResponseBytes) {
      abortWith(tooLarge());
      return;
    }
    const QByteArray piece = reply_->readAll();
    // Counted apart from `body_`, which stays empty when a sink takes the pieces.
    received_ += piece.size();
    if (!request_.bodySink) {
      body_ += piece;
      return;
    }
    try {
      request_.bodySink(piece);
    } catch (...) {
      // The exception is held rather than let out, because Qt does not support exceptions thrown
      // through signal handlers.
      sinkFailure_ = std::current_exception();
      reply_->abort();
    }
  }

  [[nodiscard]] std::string tooLarge() const {
    return "the answer is larger than " + std::to_string(request_.maxResponseBytes) + " bytes";
  }

  // The first reason wins; a time-out after an oversized answer does not replace its text.
  void abortWith(std::string reason) {
    if (failure_) return;
    failure_ = std::move(reason);
    reply_->abort();
  }

  // A network fault after the status line (the connection cut mid-body) is
  // no answer either; an HTTP error status is an answer.
  [[nodiscard]] bool cutOff() const {
    // Relies on the order of Qt's error codes: RemoteHostClosedError lies within this range and
    // counts as cut off, while ContentNotFoundError, which Qt reports for a 404, lies above it and
    // remains an answer.
    const auto error = reply_->error();
    return error >= QNetworkReply::ConnectionRefusedError && error < QNetworkReply::ProxyConnectionRefusedError;
  }

  // Settles the outcome in order of precedence: the sink's exception, the recorded failure, a
  // missing status or cut connection, and only then success.
  void finish() {
    timeout_.cancel();
    auto url = request_.url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toStdString();
    // Picks up bytes still buffered at the end. This may itself record a failure, so it has to
    // come before the branches below.
    if (!failure_) readAvailable();
    auto status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (sinkFailure_) {
      completer_.tryCompleteError(sinkFailure_);
    } else if (failure_) {
      completer_.tryCompleteError(std::make_exception_ptr(TransportException(*failure_, url)));
    } else if (!status.isValid() || cutOff()) {
      completer_.tryCompleteError(
          std::make_exception_ptr(TransportException(reply_->errorString().toStdString(), url)));
    } else {
      completer_.tryComplete(HttpExchangeResponse{status.toInt(), reply_->rawHeader("Content-Type"), body_});
    }
    // Both deletions are deferred because this runs inside a signal of the reply. The reply is
    // queued first, so it goes before a manager owned by this exchange.
    reply_->deleteLater();
    deleteLater();
  }

  HttpExchangeRequest request_;
  async::Completer<HttpExchangeResponse> completer_;
  std::unique_ptr<QNetworkAccessManager> ownManager_;
  QNetworkAccessManager* manager_ = nullptr;
  QNetworkReply* reply_ = nullptr;
  Subscription timeout_;
  QByteArray body_;
  qint64 received_ = 0;
  std::optional<std::string> failure_;
  std::exception_ptr sinkFailure_;
};

}  // namespace

async::Future<HttpExchangeResponse> sendHttpExchange(HttpExchangeRequest request, QNetworkAccessManager* manager) {
  async::Completer<HttpExchangeResponse> completer;
  // The future is taken before the completer is moved into the exchange.
  auto future = completer.future();
  auto* exchange = new Exchange(std::move(request), std::move(completer), manager);
  exchange->start();
  return future;
}

}  // namespace tandrel
