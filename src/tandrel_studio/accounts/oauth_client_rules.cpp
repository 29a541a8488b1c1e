/*
 * Stateless functions that check and format what the OAuth client page takes in and shows. Typed
 * text is cut into addresses by splitMultiline, and redirectUriError judges one address at a time,
 * giving a message or nothing. The display helpers test a JSON value's presence and type before
 * taking a string, so an odd record yields a fallback text instead of an exception.
 */
#include "tandrel_studio/accounts/oauth_client_rules.h"

#include "tandrel_studio/accounts/webhook_rules.h"

#include <QRegularExpression>
#include <QUrl>

namespace tandrel::studio {
namespace {

QString oauthItemText(const Json& item) {
  return item.is_string() ? QString::fromStdString(item.get<std::string>()) : QString::fromStdString(json::dump(item));
}

}  // namespace

QStringList splitMultiline(const QString& text) {
  static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
  QStringList pieces;
  // "a\r\n b\n\nc" gives "a", "b", "c": a CRLF pair or a run of blank lines is one break, and a
  // break at either end leaves an empty piece that the test below drops.
  for (const QString& piece : text.split(lineBreaks)) {
    const QString trimmed = piece.trimmed();
    if (!trimmed.isEmpty()) pieces << trimmed;
  }
  return pieces;
}

std::optional<QString> redirectUriError(const QString& uri) {
  const QString message =
      QStringLiteral("Redirect URIs must use https, http to localhost, or an app's own scheme, without wildcards.");
  if (uri.contains('*')) return message;
  // Strict parsing rejects malformed text that QUrl's default tolerant mode would repair.
  // "example.org/cb" parses as a relative address and is refused for its empty scheme.
  const QUrl parsed(uri, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.scheme().isEmpty()) return message;
  const QString scheme = parsed.scheme().toLower();
  if (scheme == QLatin1String("https")) return parsed.host().isEmpty() ? std::optional(message) : std::nullopt;
  if (scheme == QLatin1String("http")) return isLoopbackHost(parsed.host()) ? std::nullopt : std::optional(message);
  // Script-running and file schemes are no app's callback.
  for (const char* refused : {"javascript", "data", "file", "vbscript"}) {
    if (scheme == QLatin1String(refused)) return message;
  }
  // An app's own scheme ends up here; "myapp:/callback" passes although it has no host.
  return std::nullopt;
}

QString clientDisplayName(const Json& client) {
  const auto metadata = client.find("metadata");
  if (metadata != client.end() && metadata->is_object()) {
    const auto name = metadata->find("name");
    if (name != metadata->end() && name->is_string()) {
      const QString trimmed = QString::fromStdString(name->get<std::string>()).trimmed();
      if (!trimmed.isEmpty()) return trimmed;
    }
  }
  const auto id = client.find("client_id");
  if (id != client.end() && id->is_string()) {
    const QString text = QString::fromStdString(id->get<std::string>());
    if (!text.trimmed().isEmpty()) return text;
  }
  return QStringLiteral("—");
}

QString fmtList(const Json& value) {
  if (!value.is_array()) return value.is_null() ? QStringLiteral("null") : oauthItemText(value);
  QStringList items;
  for (const auto& item : value) items << oauthItemText(item);
  return items.join(", ");
}

QString clientSecretSnippet(const QString& clientId, const std::optional<QString>& secret) {
  return "# Save these in your environment or secret store\nexport OAUTH_CLIENT_ID=" + clientId +
         "\nexport OAUTH_CLIENT_SECRET=" + secret.value_or(QStringLiteral("<redacted>")) + "\n";
}

Json oauthClientMap(const OAuthClient& client) { return client.toJson(); }

}  // namespace tandrel::studio
