/*
 * Tests the studio's configuration value: how its addresses are derived, how copies change single
 * fields, and what the built-in defaults look like. Most tests start from one sample with made-up
 * hosts and compare a changed copy with it, so a field that changes by accident shows up. The last
 * test turns to the process-wide configuration, which is swapped as a whole and put back when a
 * scope ends.
 */
#include "session/tandrel_config.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <vector>

namespace tandrel::studio {
namespace {

TandrelConfig sample() {
  TandrelConfig::Values v;
  v.apiUrl = "https://api.example.test";
  v.billingUrl = "https://accounts.example.test";
  v.websocketUrl = "wss://rooms.example.test";
  v.studioUrl = "https://studio.example.test";
  v.callbackBaseUri = QUrl("tandrel-studio:/");
  v.imageRegistryPrefix = "registry.example.test/tandrel/images/";
  v.oauthClientId = "client";
  v.maildomains = {"mail.example.test"};
  v.tandrelMailDomain = "mail.example.test";
  v.domains = {"pages.example.test"};
  // The spaces are deliberate: the raw value keeps them, and the normalized host must come out
  // without them.
  v.registryHost = " registry.example.test ";
  return TandrelConfig(v);
}

TEST(TandrelConfig, TheApiAddressOverrideDerivesTheWebSocketAddress) {
  struct Case {
    const char* address;
    const char* apiUrl;
    const char* websocketUrl;
  };
  // Surrounding spaces and one trailing slash are removed, so an address ending in two slashes
  // keeps one. For the WebSocket address https becomes wss and http becomes ws, while port, path
  // and query stay. Another scheme such as ftp passes through unchanged.
  const std::vector<Case> cases = {
      {"  https://api.other.test:8443/base/ ", "https://api.other.test:8443/base", "wss://api.other.test:8443/base"},
      {"http://localhost:8080/", "http://localhost:8080", "ws://localhost:8080"},
      {"https://api.other.test//", "https://api.other.test/", "wss://api.other.test/"},
      {"https://api.other.test/v1?region=eu", "https://api.other.test/v1?region=eu",
       "wss://api.other.test/v1?region=eu"},
      {"ftp://files.other.test", "ftp://files.other.test", "ftp://files.other.test"},
  };
  const auto base = sample();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto config = base.withApiUrlOverride(c.address);
    EXPECT_EQ(config.apiUrl(), c.apiUrl);
    EXPECT_EQ(config.websocketUrl(), c.websocketUrl);
    // The override may touch only the API and WebSocket addresses; these three stand for the rest.
    EXPECT_EQ(config.studioUrl(), base.studioUrl());
    EXPECT_EQ(config.billingUrl(), base.billingUrl());
    EXPECT_EQ(config.registryHost(), base.registryHost());
  }
}

TEST(TandrelConfig, CopyWithKeepsOrReplacesEachField) {
  const auto base = sample();
  struct Case {
    const char* name;
    // A field left out of the changes keeps its old value, which is why clearing one needs an
    // explicit empty optional.
    TandrelConfig::Changes changes;
    std::function<void(const TandrelConfig&)> check;
  };
  // The first check captures base by reference, so base has to be declared before the cases and
  // outlive them.
  const std::vector<Case> cases = {
      {"nothing named keeps everything", {},
       [&](const TandrelConfig& c) {
         EXPECT_EQ(c.studioUrl(), base.studioUrl());
         EXPECT_EQ(c.registryHost(), base.registryHost());
         EXPECT_EQ(c.maildomains(), base.maildomains());
       }},
      {"an explicit none clears the registry host", {.registryHost = std::optional<std::string>()},
       [](const TandrelConfig& c) { EXPECT_EQ(c.registryHost(), std::nullopt); }},
      {"a value replaces it", {.studioUrl = "https://s2.test", .sparkslatesDomain = "slates.test"},
       [](const TandrelConfig& c) {
         EXPECT_EQ(c.studioUrl(), "https://s2.test");
         EXPECT_EQ(c.sparkslatesDomain(), "slates.test");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto copy = base.copyWith("https://a.test", "wss://a.test", c.changes);
    EXPECT_EQ(copy.apiUrl(), "https://a.test");
    EXPECT_EQ(copy.websocketUrl(), "wss://a.test");
    EXPECT_EQ(copy.oauthClientId(), base.oauthClientId());
    c.check(copy);
  }
}

TEST(TandrelConfig, DerivedAddressesAndNames) {
  auto config = sample();
  // The base has a scheme and a root path but no host, so the result has a single slash after the
  // colon.
  EXPECT_EQ(config.oauth2CallbackUrl().toString(), "tandrel-studio:/oauth2/callback");
  EXPECT_EQ(config.tauthCallbackUrl().toString(), "tandrel-studio:/tauth/callback");
  EXPECT_EQ(config.normalizedRegistryHost(), "registry.example.test");
  EXPECT_EQ(config.displayRegistryHost(), "registry.example.test");
  EXPECT_EQ(config.projectRepositoryRef("proj", "repo"), "registry.example.test/proj/repo");

  struct Case {
    std::optional<std::string> domain;
    std::optional<std::string> url;
  };
  // A blank domain gives no address, a bare one is trimmed and gets https, and one that already
  // names http or https is kept as written, path included.
  for (const auto& c : std::vector<Case>{{std::nullopt, std::nullopt},
                                         {"   ", std::nullopt},
                                         {" slates.test ", "https://slates.test"},
                                         {"http://slates.test", "http://slates.test"},
                                         {"https://slates.test/x", "https://slates.test/x"}}) {
    // A registry host of one space trims to nothing and must behave as if none were set: the
    // display text says so, and the repository reference loses its host part.
    auto withDomain = config.copyWith(config.apiUrl(), config.websocketUrl(), {.registryHost = std::optional<std::string>(" "), .sparkslatesDomain = c.domain});
    auto url = withDomain.sparkslatesUrl();
    // The optional QUrl is turned into an optional string so that both sides of the comparison
    // have the same type, with none staying none.
    EXPECT_EQ(url ? std::optional(url->toString().toStdString()) : std::nullopt, c.url);
    EXPECT_EQ(withDomain.normalizedRegistryHost(), std::nullopt);
    EXPECT_EQ(withDomain.displayRegistryHost(), "Unavailable");
    EXPECT_EQ(withDomain.projectRepositoryRef("proj", "repo"), "proj/repo");
  }
}

TEST(TandrelConfig, TheCompiledInDefaultsAreWhole) {
  auto config = TandrelConfig::fromEnvironment();
  EXPECT_TRUE(config.apiUrl().starts_with("https://"));
  EXPECT_TRUE(config.billingUrl().starts_with("https://"));
  EXPECT_TRUE(config.studioUrl().starts_with("https://"));
  EXPECT_TRUE(config.websocketUrl().starts_with("wss://"));
  EXPECT_EQ(config.callbackBaseUri().toString(), "tandrel-studio:/");
  EXPECT_TRUE(config.imageRegistryPrefix().ends_with("images/"));
  EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_]{32}$").match(QString::fromStdString(config.oauthClientId())).hasMatch());
  EXPECT_FALSE(config.maildomains().empty());
  // The mail domain setting may hold several names separated by commas, and the first must lead
  // the list. Without a comma, find gives npos and substr returns the whole text.
  EXPECT_EQ(config.maildomains().front(), config.tandrelMailDomain().substr(0, config.tandrelMailDomain().find(',')));
  EXPECT_FALSE(config.domains().empty());
  // These two have no built-in value, and none is a valid state for them.
  EXPECT_EQ(config.registryHost(), std::nullopt);
  EXPECT_EQ(config.sparkslatesDomain(), std::nullopt);
}

TEST(AppConfig, IsReplacedWhole) {
  ScopedAppConfig none(std::nullopt);
  EXPECT_EQ(appConfig(), std::nullopt);
  {
    ScopedAppConfig scoped(sample());
    EXPECT_EQ(appConfig()->apiUrl(), "https://api.example.test");
    // The replacement happens inside the inner scope, so leaving that scope must bring back none
    // and not the sample or this later value.
    setAppConfig(sample().withApiUrlOverride("https://b.test"));
    EXPECT_EQ(appConfig()->apiUrl(), "https://b.test");
  }
  EXPECT_EQ(appConfig(), std::nullopt);
}

}  // namespace
}  // namespace tandrel::studio
