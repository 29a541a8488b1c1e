/*
 * Drives the platform over HTTP in single calls that look synchronous. exchange() sends a request
 * and pumps the event loop until the reply has finished; the other requests are built on it. A
 * sign-in runs from authorize, which sends a challenge, through codeOf, which takes the code from
 * the redirect, to token, which trades the body made by codeGrant. The default arguments of these
 * steps fit together, so a test can change one to produce a mismatch.
 */
#pragma once

// Shared by the loopback platform's tests: plain HTTP exchanges that keep
// the answer's headers and never follow redirects, and a sign-in through the
// platform's OAuth endpoints as the application makes it.

#include "core/json.h"
#include "support/test_support.h"
#include "tools/loopback_platform/loopback_platform.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <string>

namespace tandrel::testing {

// The status stays 0 when no HTTP answer came, for instance on a refused connection.
struct PlainAnswer {
  int status = 0;
  QByteArray body;
  QByteArray location;
  QByteArray contentType;

  // A body that is not JSON gives a discarded value instead of an exception.
  [[nodiscard]] Json json() const { return Json::parse(body.begin(), body.end(), nullptr, false); }
};

// Each call has its own network manager, so no cookie or open connection carries over from one
// exchange to the next.
inline PlainAnswer exchange(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
                            const QByteArray& contentType = "application/json") {
  QNetworkAccessManager network;
  QNetworkRequest request(url);
  // Qt 6 follows redirects by default, which would hide the status and the Location header that
  // the tests look at.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  if (!body.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
  QNetworkReply* reply = network.sendCustomRequest(request, method, body);
  // A timeout is recorded as a failure but does not stop the function, since gtest's ASSERT macros
  // cannot be used where a value is returned.
  EXPECT_TRUE(pumpUntil([&] { return reply->isFinished(); })) << url.toString().toStdString();
  PlainAnswer answer;
  answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  answer.body = reply->readAll();
  answer.location = reply->rawHeader("Location");
  answer.contentType = reply->rawHeader("Content-Type");
  reply->deleteLater();
  return answer;
}

// The S256 challenge of PKCE: the SHA-256 of the verifier in base64url without padding, always 43
// characters.
inline std::string challengeFor(const std::string& verifier) {
  return QCryptographicHash::hash(QByteArray::fromStdString(verifier), QCryptographicHash::Sha256)
      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
      .toStdString();
}

// authorize sends the challenge of this verifier and codeGrant the verifier itself, so both
// defaults must keep using the same one.
inline constexpr const char* kTestVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
inline constexpr const char* kCallback = "tandrel-studio:/tauth/callback";

// GET /oauth/authorize as the application asks it.
inline PlainAnswer authorize(const loopback::LoopbackPlatform& platform, const std::string& state = "s",
                             const std::string& redirect = kCallback,
                             const std::string& challenge = challengeFor(kTestVerifier)) {
  QUrl url(platform.apiUrl() + "/oauth/authorize");
  QUrlQuery query;
  query.addQueryItem("state", QString::fromStdString(state));
  query.addQueryItem("client_id", "studio");
  query.addQueryItem("code_challenge", QString::fromStdString(challenge));
  query.addQueryItem("response_type", "code");
  query.addQueryItem("redirect_uri", QString::fromStdString(redirect));
  url.setQuery(query);
  return exchange("GET", url);
}

// The "code" of an authorization answer's redirect.
inline std::string codeOf(const PlainAnswer& answer) {
  return QUrlQuery(QUrl::fromEncoded(answer.location)).queryItemValue("code").toStdString();
}

// The body travels as JSON, the default content type of exchange, and not as a form.
inline PlainAnswer token(const loopback::LoopbackPlatform& platform, const Json& body) {
  return exchange("POST", QUrl(platform.apiUrl() + "/oauth/token"), QByteArray::fromStdString(body.dump()));
}

inline Json codeGrant(const std::string& code, const std::string& verifier = kTestVerifier,
                      const std::string& redirect = kCallback) {
  return {{"client_id", "studio"}, {"code_verifier", verifier}, {"code", code},
          {"grant_type", "authorization_code"}, {"redirect_uri", redirect}};
}

// A full sign-in; the token answer.
inline Json signInTo(const loopback::LoopbackPlatform& platform) {
  // A refused authorization has no redirect and so gives an empty code; the failure then shows up
  // here, in the token answer.
  const PlainAnswer answer = token(platform, codeGrant(codeOf(authorize(platform))));
  EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
  return answer.json();
}

}  // namespace tandrel::testing
