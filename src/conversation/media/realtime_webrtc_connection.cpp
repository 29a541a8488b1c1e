/*
 * Turns the agent's JSON description of a realtime endpoint into a record and vets its address
 * before use. fromJson only requires a non-empty protocol and url, so a record can hold an address
 * that is malformed or refused. That judgement falls to checkedEndpoint, which
 * RealtimeWebrtcSession::start calls before its first plugin call, while endpointHost merely reads
 * the host.
 */
#include "conversation/media/realtime_webrtc_connection.h"

#include "conversation/tool_calls/tool_call_summary_text.h"

#include "core/errors.h"
#include "tandrel/common/token_transport.h"

namespace tandrel::chat {

namespace {

// The value's text, trimmed; none when it is missing or null.
std::optional<std::string> trimmedTextOf(const Json& map, std::string_view key) {
  const auto field = json::field(map, key);
  if (!field.isPresent()) return std::nullopt;
  return std::string(trimWhiteSpace(json::textForm(*field.value)));
}

}  // namespace

std::optional<RealtimeConnectionInfo> RealtimeConnectionInfo::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto protocol = trimmedTextOf(value, "protocol");
  auto url = trimmedTextOf(value, "url");
  // A value of only spaces has been trimmed to an empty string, so it is rejected here like a
  // missing one.
  if (!protocol || protocol->empty() || !url || url->empty()) return std::nullopt;
  RealtimeConnectionInfo info{std::move(*protocol), std::move(*url), {}};
  if (const auto headers = json::field(value, "headers"); headers.isPresent() && headers.value->is_object()) {
    for (const auto& [key, entry] : headers.value->items()) {
      const std::string name(trimWhiteSpace(key));
      if (name.empty() || entry.is_null()) continue;
      info.headers.set(name, json::textForm(entry));
    }
  }
  return info;
}

QString RealtimeConnectionInfo::endpointHost() const {
  return QUrl(QString::fromStdString(url), QUrl::StrictMode).host();
}

QUrl RealtimeConnectionInfo::checkedEndpoint() const {
  const QUrl endpoint(QString::fromStdString(url), QUrl::StrictMode);
  const QString scheme = endpoint.scheme().toLower();
  if (!endpoint.isValid() || endpoint.host().isEmpty() ||
      (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
    // Only scheme and host are named: the rest of the address may carry data.
    QString host = endpoint.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
    const std::string where =
        scheme.isEmpty() ? std::string("a relative address") : (scheme + QStringLiteral("://") + host).toStdString();
    throw ArgumentError("url", "refusing to send the WebRTC offer to " + where + ": only https: addresses are used",
                        where);
  }
  // Plain http has passed the scheme test above, so limiting it to loopback hosts rests on this
  // call.
  requireSecureTokenTransport(endpoint, "the WebRTC offer");
  return endpoint;
}

}  // namespace tandrel::chat
