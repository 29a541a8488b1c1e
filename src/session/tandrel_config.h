#pragma once

// TandrelConfig: the one configuration of the process, an immutable value.
// Its defaults are build settings (fromEnvironment); start-up overrides them
// with the active shared profile's API address (withApiUrlOverride, which
// also derives the WebSocket address) and with the deployment configuration
// that the account server publishes (withDeploymentConfig). `appConfig()` is
// the current value: readers take it when they build a page, a request or a
// client; nothing subscribes to its changes.

#include "async/future.h"

#include <QUrl>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::studio {

class TandrelConfig final {
public:
  struct Values {
    std::string apiUrl;
    std::string billingUrl;
    std::string websocketUrl;
    std::string studioUrl;
    // The platform's documentation, behind "Learn how" and similar links.
    std::string docsUrl;
    QUrl callbackBaseUri;
    std::string imageRegistryPrefix;
    bool accountManagementEnabled = true;
    std::string oauthClientId;
    std::vector<std::string> maildomains;
    std::string tandrelMailDomain;
    std::vector<std::string> domains;
    std::optional<std::string> registryHost;
    std::optional<std::string> sparkslatesDomain;
  };

  // What copyWith changes. A none keeps the current value; for the two
  // optional fields the outer none keeps it and an inner none clears it.
  struct Changes {
    std::optional<std::string> billingUrl;
    std::optional<std::string> studioUrl;
    std::optional<std::string> docsUrl;
    std::optional<std::vector<std::string>> maildomains;
    std::optional<std::string> tandrelMailDomain;
    std::optional<std::vector<std::string>> domains;
    std::optional<std::optional<std::string>> registryHost;
    std::optional<std::optional<std::string>> sparkslatesDomain;
  };

  explicit TandrelConfig(Values values) : values_(std::move(values)) {}

  // The compiled-in defaults.
  [[nodiscard]] static TandrelConfig fromEnvironment();

  [[nodiscard]] const Values& values() const { return values_; }
  [[nodiscard]] const std::string& apiUrl() const { return values_.apiUrl; }
  [[nodiscard]] const std::string& billingUrl() const { return values_.billingUrl; }
  [[nodiscard]] const std::string& websocketUrl() const { return values_.websocketUrl; }
  [[nodiscard]] const std::string& studioUrl() const { return values_.studioUrl; }
  [[nodiscard]] const std::string& docsUrl() const { return values_.docsUrl; }
  [[nodiscard]] const QUrl& callbackBaseUri() const { return values_.callbackBaseUri; }
  [[nodiscard]] const std::string& imageRegistryPrefix() const { return values_.imageRegistryPrefix; }
  [[nodiscard]] bool accountManagementEnabled() const { return values_.accountManagementEnabled; }
  [[nodiscard]] const std::string& oauthClientId() const { return values_.oauthClientId; }
  [[nodiscard]] const std::vector<std::string>& maildomains() const { return values_.maildomains; }
  [[nodiscard]] const std::string& tandrelMailDomain() const { return values_.tandrelMailDomain; }
  [[nodiscard]] const std::vector<std::string>& domains() const { return values_.domains; }
  [[nodiscard]] const std::optional<std::string>& registryHost() const { return values_.registryHost; }
  [[nodiscard]] const std::optional<std::string>& sparkslatesDomain() const { return values_.sparkslatesDomain; }

  [[nodiscard]] TandrelConfig copyWith(std::string apiUrl, std::string websocketUrl,
                                       const Changes& changes = {}) const;
  // The address trimmed and without one trailing "/" as API address, and the
  // WebSocket address derived from it; everything else unchanged.
  [[nodiscard]] TandrelConfig withApiUrlOverride(std::string_view address) const;
  // Fetches the deployment configuration of `apiUrl` (deployment_config.h)
  // and overlays it; never fails (a failure keeps this configuration).
  [[nodiscard]] async::Future<TandrelConfig> withDeploymentConfig() const;

  // The callback base resolved against "/oauth2/callback" and "/tauth/callback".
  [[nodiscard]] QUrl oauth2CallbackUrl() const;
  [[nodiscard]] QUrl tauthCallbackUrl() const;
  // The registry host trimmed; none when absent or blank.
  [[nodiscard]] std::optional<std::string> normalizedRegistryHost() const;
  // The normalized registry host, or "Unavailable".
  [[nodiscard]] std::string displayRegistryHost() const;
  // "<host>/<key>/<repository>", or "<key>/<repository>" without a host.
  [[nodiscard]] std::string projectRepositoryRef(std::string_view projectKey, std::string_view repository) const;
  [[nodiscard]] std::optional<std::string> normalizedSparkslatesDomain() const;
  // The domain with "https://" in front unless it has "http://" or
  // "https://"; none without a domain.
  [[nodiscard]] std::optional<QUrl> sparkslatesUrl() const;

private:
  Values values_;
};

// Trims white space at both ends and drops one trailing "/".
[[nodiscard]] std::string normalizeApiUrl(std::string_view address);
// The address with the scheme "http" turned into "ws" and "https" into
// "wss"; any other scheme, the host, port, path and query stay.
[[nodiscard]] std::string websocketUrlForApiUrl(std::string_view address);
// "https://" put in front unless the text starts with "http://" or "https://".
[[nodiscard]] std::string httpsUrlForDomain(std::string_view domain);

// The process's configuration (a copy): none until start-up sets it.
[[nodiscard]] std::optional<TandrelConfig> appConfig();
// Replaces it whole.
void setAppConfig(std::optional<TandrelConfig> config);

// Sets the configuration while it lives and restores the previous one (tests).
class ScopedAppConfig final {
public:
  explicit ScopedAppConfig(std::optional<TandrelConfig> config);
  ~ScopedAppConfig();
  ScopedAppConfig(const ScopedAppConfig&) = delete;
  ScopedAppConfig& operator=(const ScopedAppConfig&) = delete;

private:
  std::optional<TandrelConfig> previous_;
};

}  // namespace tandrel::studio
