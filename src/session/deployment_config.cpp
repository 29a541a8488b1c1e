/*
 * Fetches the account server's domain settings and lays them over a configuration.
 * fetchDeploymentConfig sends the request and passes the answer to parseDeploymentConfig, which
 * reduces it to optional texts and addresses. A failure on the way becomes the empty value, so
 * callers need no error path. applyDeploymentConfig then copies the configuration with the entries
 * that are present, after checking that a new API address does not weaken the transport.
 */
#include "session/deployment_config.h"

#include "core/json.h"
#include "core/logging.h"
#include "tandrel/common/http_exchange.h"
#include "tandrel/common/token_transport.h"

#include <QString>
#include <QUrl>

namespace tandrel::studio {

namespace {

const Logger& deploymentLog() {
  static const Logger logger("tandrel.studio.config");
  return logger;
}

// Missing, non-string and blank entries all count as absent, so a blank one cannot erase a
// compiled-in setting. For instance "  docs.test " gives "docs.test", and "   " gives none.
std::optional<std::string> domainText(const Json& domains, const char* key) {
  auto f = json::field(domains, key);
  if (!f.isPresent() || !f.value->is_string()) return std::nullopt;
  auto text = QString::fromStdString(f.value->get<std::string>()).trimmed().toStdString();
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> domainUrl(const Json& domains, const char* key) {
  auto text = domainText(domains, key);
  if (!text) return std::nullopt;
  return httpsUrlForDomain(*text);
}

// An unsigned answer must not send bearer tokens in the clear: it may move
// the API elsewhere, but not from https down to plain http beyond loopback.
bool downgradesTransport(const std::string& current, const std::string& next) {
  QUrl from(QString::fromStdString(current));
  QUrl to(QString::fromStdString(next));
  // Only the step from https to http is refused: a configuration already on http may move to
  // another http host, and http to a loopback host passes.
  return from.scheme() == "https" && to.scheme() == "http" && !isLoopbackHost(to.host());
}

}  // namespace

bool DeploymentConfig::isEmpty() const {
  return !studio && !docs && !accounts && !api && !mail && !pages && !registry && !sparkslates;
}

DeploymentConfig parseDeploymentConfig(int status, const QByteArray& body) {
  if (status < 200 || status > 299) return {};
  Json answer;
  try {
    answer = json::parse(std::string_view(body.constData(), std::size_t(body.size())));
  } catch (const std::exception&) {
    return {};
  }
  // Null when the answer has no such entry. The pointer reaches into `answer`, which has to
  // outlive the reads below.
  const Json* domains = json::field(answer, "domains").value;
  if (!domains || !domains->is_object()) return {};
  DeploymentConfig config;
  config.studio = domainUrl(*domains, "studio");
  config.docs = domainUrl(*domains, "docs");
  config.accounts = domainUrl(*domains, "accounts");
  config.api = domainUrl(*domains, "api");
  // From here on the entries are bare domain names, not addresses, so no scheme is put in front.
  config.mail = domainText(*domains, "mail");
  config.pages = domainText(*domains, "pages");
  config.registry = domainText(*domains, "registry");
  config.sparkslates = domainText(*domains, "sparkslates");
  return config;
}

async::Future<DeploymentConfig> fetchDeploymentConfig(const std::string& apiUrl, async::Duration timeout) {
  QUrl url(QString::fromStdString(apiUrl));
  // An address without a host could not be asked, so the empty value is returned with no request
  // sent.
  if (!url.isValid() || url.host().isEmpty()) return async::Future<DeploymentConfig>::value({});
  url.setPath("/config");
  HttpExchangeRequest request;
  request.url = url;
  request.headers = {{"Accept", "application/json"}};
  request.timeout = timeout;
  return sendHttpExchange(std::move(request))
      .then([](const HttpExchangeResponse& response) { return parseDeploymentConfig(response.status, response.body); })
      .catchError([](std::exception_ptr error) {
        deploymentLog().fine("No deployment configuration: " + describeError(error));
        return DeploymentConfig{};
      });
}

TandrelConfig applyDeploymentConfig(const TandrelConfig& config, const DeploymentConfig& deployment) {
  TandrelConfig::Changes changes;
  // The server's "accounts" entry feeds the billing address; the names differ between the two
  // sides.
  changes.billingUrl = deployment.accounts;
  changes.studioUrl = deployment.studio;
  changes.docsUrl = deployment.docs;
  if (deployment.mail) {
    // The list and the single mail domain are set together so that they stay in step.
    changes.maildomains = std::vector<std::string>{*deployment.mail};
    changes.tandrelMailDomain = deployment.mail;
  }
  if (deployment.pages) {
    // One suffix, or several separated by commas (as the build's own list).
    std::vector<std::string> suffixes;
    for (const QString& part : QString::fromStdString(*deployment.pages).split(QLatin1Char(','))) {
      // Blank parts are dropped: "a.test, ,b.test" gives two suffixes.
      if (!part.trimmed().isEmpty()) suffixes.push_back(part.trimmed().toStdString());
    }
    // A text of commas alone leaves no suffix, and the configuration then keeps its own list
    // instead of getting an empty one.
    if (!suffixes.empty()) changes.domains = std::move(suffixes);
  }
  if (deployment.registry) changes.registryHost = deployment.registry;
  if (deployment.sparkslates) changes.sparkslatesDomain = deployment.sparkslates;
  // A copy, so that a refused address can be dropped while `deployment` stays as it was.
  auto api = deployment.api;
  if (api && downgradesTransport(config.apiUrl(), *api)) {
    deploymentLog().warning("Ignoring the deployment's API address: it would move from https to plain http");
    api.reset();
  }
  auto apiUrl = api.value_or(config.apiUrl());
  // Derived only from an API address that passed the check. Otherwise the configuration's own
  // websocket address is kept as it is, so the two addresses always come from the same source.
  auto websocketUrl = api ? websocketUrlForApiUrl(*api) : config.websocketUrl();
  return config.copyWith(std::move(apiUrl), std::move(websocketUrl), changes);
}

}  // namespace tandrel::studio
