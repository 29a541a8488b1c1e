/*
 * Builds configuration values and keeps the process's current one. Every change makes a new value:
 * copyWith copies all fields, replaces some and leaves the original as it was. An address override
 * goes through normalizeApiUrl and websocketUrlForApiUrl, so the API and WebSocket addresses
 * change together. Nothing takes effect for the process until the result is given to setAppConfig
 * or a ScopedAppConfig.
 */
#include "session/tandrel_config.h"

#include "session/build_settings.h"
#include "session/deployment_config.h"

#include <QString>

namespace tandrel::studio {

namespace {

// Keeps empty parts and does not trim: "a,,b" gives "a", "" and "b", and an empty text gives one
// empty part, so the result is never an empty list.
std::vector<std::string> splitAtCommas(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    auto comma = text.find(',', start);
    parts.emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

// Blank text counts as absent, so callers have a single case to test: " " gives none and " a "
// gives "a".
std::optional<std::string> trimmedOrNone(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = QString::fromStdString(*text).trimmed().toStdString();
  if (t.empty()) return std::nullopt;
  return t;
}

// The one slot behind appConfig, setAppConfig and ScopedAppConfig, created empty at first use. No
// lock guards it, so readers and writers must share a thread.
std::optional<TandrelConfig>& current() {
  static std::optional<TandrelConfig> config;
  return config;
}

}  // namespace

TandrelConfig TandrelConfig::fromEnvironment() {
  namespace b = build_settings;
  // The registry host and the sparkslates domain have no build setting here and stay none until a
  // later copy sets them.
  Values v;
  v.apiUrl = b::kApiUrl;
  v.billingUrl = b::kBillingUrl;
  v.websocketUrl = b::kWebsocketUrl;
  v.studioUrl = b::kStudioUrl;
  v.docsUrl = b::kDocsUrl;
  v.callbackBaseUri = QUrl(QString::fromUtf8(b::kCallbackBaseUri));
  v.imageRegistryPrefix = b::kImageRegistryPrefix;
  v.accountManagementEnabled = b::kAccountManagementEnabled;
  v.oauthClientId = b::kOauthClientId;
  v.maildomains = splitAtCommas(b::kMailDomains);
  v.tandrelMailDomain = b::kMailDomains;
  v.domains = splitAtCommas(b::kPagesDomains);
  return TandrelConfig(std::move(v));
}

// Both addresses are required, so a caller cannot change one and forget the other. Fields missing
// from Changes, such as the client id and the callback base, carry over unchanged.
TandrelConfig TandrelConfig::copyWith(std::string apiUrl, std::string websocketUrl, const Changes& changes) const {
  Values v = values_;
  v.apiUrl = std::move(apiUrl);
  v.websocketUrl = std::move(websocketUrl);
  if (changes.billingUrl) v.billingUrl = *changes.billingUrl;
  if (changes.studioUrl) v.studioUrl = *changes.studioUrl;
  if (changes.docsUrl) v.docsUrl = *changes.docsUrl;
  if (changes.maildomains) v.maildomains = *changes.maildomains;
  if (changes.tandrelMailDomain) v.tandrelMailDomain = *changes.tandrelMailDomain;
  if (changes.domains) v.domains = *changes.domains;
  // One dereference removes only the outer optional; the inner one is assigned as it is, so an
  // inner none clears the host.
  if (changes.registryHost) v.registryHost = *changes.registryHost;
  if (changes.sparkslatesDomain) v.sparkslatesDomain = *changes.sparkslatesDomain;
  return TandrelConfig(std::move(v));
}

TandrelConfig TandrelConfig::withApiUrlOverride(std::string_view address) const {
  auto normalized = normalizeApiUrl(address);
  auto websocket = websocketUrlForApiUrl(normalized);
  return copyWith(std::move(normalized), std::move(websocket));
}

async::Future<TandrelConfig> TandrelConfig::withDeploymentConfig() const {
  // The continuation gets its own copy, because this object may be gone when the fetch completes.
  auto base = *this;
  return fetchDeploymentConfig(apiUrl()).then(
      [base](const DeploymentConfig& deployment) { return applyDeploymentConfig(base, deployment); });
}

// The leading "/" makes the path absolute, so it replaces any path of the base: "host/app" gives
// "host/oauth2/callback".
QUrl TandrelConfig::oauth2CallbackUrl() const { return values_.callbackBaseUri.resolved(QUrl("/oauth2/callback")); }

QUrl TandrelConfig::tauthCallbackUrl() const { return values_.callbackBaseUri.resolved(QUrl("/tauth/callback")); }

std::optional<std::string> TandrelConfig::normalizedRegistryHost() const { return trimmedOrNone(values_.registryHost); }

std::string TandrelConfig::displayRegistryHost() const { return normalizedRegistryHost().value_or("Unavailable"); }

std::string TandrelConfig::projectRepositoryRef(std::string_view projectKey, std::string_view repository) const {
  std::string ref;
  // The "/" is added only together with a host, so a blank host leaves no leading slash.
  if (auto host = normalizedRegistryHost()) ref = *host + "/";
  ref.append(projectKey);
  ref += '/';
  ref.append(repository);
  return ref;
}

std::optional<std::string> TandrelConfig::normalizedSparkslatesDomain() const {
  return trimmedOrNone(values_.sparkslatesDomain);
}

std::optional<QUrl> TandrelConfig::sparkslatesUrl() const {
  auto domain = normalizedSparkslatesDomain();
  if (!domain) return std::nullopt;
  return QUrl(QString::fromStdString(httpsUrlForDomain(*domain)));
}

std::string normalizeApiUrl(std::string_view address) {
  auto text = QString::fromUtf8(address.data(), qsizetype(address.size())).trimmed();
  // Trimming comes first, so a "/" followed by spaces is found too. Only one is dropped: "host//"
  // becomes "host/".
  if (text.endsWith('/')) text.chop(1);
  return text.toStdString();
}

std::string websocketUrlForApiUrl(std::string_view address) {
  QUrl url(QString::fromUtf8(address.data(), qsizetype(address.size())));
  // QUrl keeps schemes in lower case, so "HTTPS" matches as well.
  if (url.scheme() == "http") {
    url.setScheme("ws");
  } else if (url.scheme() == "https") {
    url.setScheme("wss");
  }
  return url.toString().toStdString();
}

std::string httpsUrlForDomain(std::string_view domain) {
  if (domain.starts_with("http://") || domain.starts_with("https://")) return std::string(domain);
  return "https://" + std::string(domain);
}

std::optional<TandrelConfig> appConfig() { return current(); }

void setAppConfig(std::optional<TandrelConfig> config) { current() = std::move(config); }

// The initializer copies the current value before the body replaces it. Nested scopes must end in
// reverse order, or an outer value would be restored too early.
ScopedAppConfig::ScopedAppConfig(std::optional<TandrelConfig> config) : previous_(current()) {
  current() = std::move(config);
}

ScopedAppConfig::~ScopedAppConfig() { current() = std::move(previous_); }

}  // namespace tandrel::studio
