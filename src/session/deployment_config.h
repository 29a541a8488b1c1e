#pragma once

// The deployment configuration: the domain settings that the account server
// publishes at "/config" on the API address, overlaid onto the compiled-in
// configuration at start-up. Fetching it never fails: a refused or broken
// answer, a connection failure or the time-out all give the empty value,
// which changes nothing.

#include "async/clock.h"
#include "async/future.h"
#include "session/tandrel_config.h"

#include <QByteArray>

#include <chrono>
#include <optional>
#include <string>

namespace tandrel::studio {

struct DeploymentConfig {
  // "studio", "docs", "accounts" and "api" with "https://" in front unless they name
  // a scheme; the others trimmed. None when the server gave no text that is
  // blank after trimming.
  std::optional<std::string> studio;
  std::optional<std::string> docs;
  std::optional<std::string> accounts;
  std::optional<std::string> api;
  std::optional<std::string> mail;
  std::optional<std::string> pages;
  std::optional<std::string> registry;
  std::optional<std::string> sparkslates;

  [[nodiscard]] bool isEmpty() const;
};

inline constexpr std::chrono::seconds kDeploymentConfigTimeout{5};

// The answer of "/config": a 2xx status and a JSON object whose "domains" is
// an object; anything else gives the empty value.
[[nodiscard]] DeploymentConfig parseDeploymentConfig(int status, const QByteArray& body);

// GET of `apiUrl` with its whole path replaced by "/config", waiting at most
// `timeout` on the current clock.
[[nodiscard]] async::Future<DeploymentConfig> fetchDeploymentConfig(
    const std::string& apiUrl, async::Duration timeout = kDeploymentConfigTimeout);

// `config` with the present entries of `deployment` in place of its own. An
// "api" on plain http to a host other than loopback is ignored when `config`
// is on https, so that the answer cannot send the tokens in the clear.
[[nodiscard]] TandrelConfig applyDeploymentConfig(const TandrelConfig& config, const DeploymentConfig& deployment);

}  // namespace tandrel::studio
