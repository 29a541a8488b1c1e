/*
 * Decides which web addresses count as network pictures and which may be fetched, and downloads
 * one into a record. isNetworkImageUrl is the wider test: plain http to a remote host passes it,
 * yet fetchThreadNetworkImage refuses that address before sending anything. Failures leave the
 * task as exceptions, not as an empty record.
 */
#include "conversation/media/thread_image_network.h"

#include "core/errors.h"
#include "tandrel/common/http_exchange.h"

#include <QHostAddress>

namespace tandrel::chat {
namespace {

using namespace std::chrono_literals;

bool isLoopbackHost(const QString& host) {
  if (host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

}  // namespace

bool isNetworkImageUrl(const QString& url) {
  const QUrl parsed(url.trimmed());
  return parsed.isValid() && (parsed.scheme() == "http" || parsed.scheme() == "https");
}

bool isFetchableNetworkImageUrl(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  if (url.scheme() == "https") return true;
  return url.scheme() == "http" && isLoopbackHost(url.host());
}

async::Task<ThreadImageRecord> fetchThreadNetworkImage(QUrl url) {
  if (!isFetchableNetworkImageUrl(url)) throw StateError("image addresses must use https");
  url.setUserInfo(QString());
  HttpExchangeRequest request;
  request.url = url;
  request.timeout = 60s;
  request.maxResponseBytes = kThreadNetworkImageMaxBytes;
  // From https only to https; a loopback http address follows no redirect.
  request.redirects = url.scheme() == "https" ? QNetworkRequest::NoLessSafeRedirectPolicy
                                              : QNetworkRequest::ManualRedirectPolicy;
  // The exchange's own manager starts with an empty cookie jar and answers
  // no authentication challenge.
  auto exchange = sendHttpExchange(std::move(request));
  const HttpExchangeResponse response = co_await exchange;
  if (response.status < 200 || response.status > 299) throw StateError("the image could not be fetched");
  ThreadImageRecord record;
  record.bytes = response.body;
  // The path of the requested address outranks the answer's type, so "/logo.svg" served as
  // text/plain is still SVG. Otherwise "image/gif; x=1" is cut to "image/gif", and an empty type
  // leaves the record's default.
  const QString path = url.path().toLower();
  const QString type = QString::fromLatin1(response.contentType).section(';', 0, 0).trimmed();
  if (path.endsWith(".svg") || path.endsWith(".svgz")) {
    record.mimeType = QStringLiteral("image/svg+xml");
  } else if (!type.isEmpty()) {
    record.mimeType = type;
  }
  co_return record;
}

}  // namespace tandrel::chat
