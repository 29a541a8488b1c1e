#include "async/clock.h"
#include "plugin_channel.h"
#include "plugins/callback_url_relay.h"
#include "plugins/web_authentication_plugin.h"

#include <QDesktopServices>
#include <QLocalSocket>
#include <QObject>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

namespace tandrel::plugins {
namespace {

using namespace std::chrono_literals;
using testing::PluginChannel;

// Stands in for the browser: records what it was asked to open. A browser
// that the environment names would be asked first, so none is named here.
class Browser final : public QObject {
  Q_OBJECT
public:
  Browser() : browserVariable_(qgetenv("BROWSER")) {
    qunsetenv("BROWSER");
    QDesktopServices::setUrlHandler("https", this, "open");
    QDesktopServices::setUrlHandler("http", this, "open");
  }
  // Removes both handlers while the object still exists, so that addresses opened later are not
  // sent to a destroyed browser.
  ~Browser() override {
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
    // qgetenv gives an empty array for an unset variable as well as for an empty one, so only a
    // real value is put back.
    if (!browserVariable_.isEmpty()) qputenv("BROWSER", browserVariable_);
  }
  // QDesktopServices calls the handler by the name given at registration, so this has to stay
  // invokable and keep that name.
  Q_INVOKABLE void open(const QUrl& url) { opened.append(url); }
  QList<QUrl> opened;

private:
  QByteArray browserVariable_;
};

class WebAuthenticationPluginTest : public ::testing::Test {
protected:
  async::Future<Json> authenticate(const std::string& url = "https://accounts.example/oauth/authorize?x=1") {
    return channel_.app().invokeMethod(
        "authenticate", {{"url", url}, {"callbackUrlScheme", "tandrel-studio"}, {"timeoutSeconds", 300}});
  }
  // Delivers a redirect as the second program instance would, and waits
  // until the plugin has taken it: a later connection of the test's own,
  // with an empty line that is no address, is read after it and closed by
  // the receiver.
  void redirect(const char* url) {
    // A failed ASSERT_ leaves only this helper; the calling test goes on after it.
    ASSERT_TRUE(forwardCallbackUrl(QUrl(url), server_));
    QLocalSocket probe;
    probe.connectToServer(server_);
    ASSERT_TRUE(testing::pumpUntil([&] { return probe.state() == QLocalSocket::ConnectedState; }));
    probe.write("\n");
    ASSERT_TRUE(testing::pumpUntil([&] { return probe.state() == QLocalSocket::UnconnectedState; }));
    testing::runQueued();
  }

  // A fresh name for each test keeps runs in parallel off each other's socket. It is declared
  // before plugin_, whose initializer reads it.
  const QString server_ = "tandrel-test-" + QUuid::createUuid().toString(QUuid::Id128);
  Browser browser_;
  PluginChannel channel_{"tandrel/web_auth"};
  WebAuthenticationPlugin plugin_{channel_.platform(), server_};
};

TEST_F(WebAuthenticationPluginTest, ReturnsTheRedirectToTheAwaitedScheme) {
  auto result = authenticate();
  ASSERT_TRUE(testing::pumpUntil([&] { return !browser_.opened.isEmpty(); }));
  EXPECT_EQ(browser_.opened.first(), QUrl("https://accounts.example/oauth/authorize?x=1"));
  // The helper returns only after the plugin has taken the address, so a call that is still open
  // afterwards means the address was turned down, not that it is still on its way.
  redirect("other-app:/tauth/callback?code=wrong");
  EXPECT_FALSE(result.isDone()) << "another scheme is not ours";
  redirect("tandrel-studio:/tauth/callback?code=abc&state=xyz");
  EXPECT_EQ(testing::waitFor(result), "tandrel-studio:/tauth/callback?code=abc&state=xyz");
}

TEST_F(WebAuthenticationPluginTest, IgnoresRedirectsNobodyWaitsFor) {
  // An address that comes early must not be kept for the next sign-in: the call made after it
  // stays open until its own redirect arrives.
  redirect("tandrel-studio:/tauth/callback?code=unasked");
  auto result = authenticate();
  ASSERT_TRUE(testing::pumpUntil([&] { return !browser_.opened.isEmpty(); }));
  EXPECT_FALSE(result.isDone());
  redirect("tandrel-studio:/tauth/callback?code=asked");
  EXPECT_EQ(testing::waitFor(result), "tandrel-studio:/tauth/callback?code=asked");
}

TEST_F(WebAuthenticationPluginTest, CancelsOnANewSignInOnRequestAndOnTimeOut) {
  // The clock is replaced before the first call, so the 300 seconds of a sign-in pass only when
  // the test advances them.
  async::FakeClock clock;
  async::ScopedClock scoped(clock);
  auto first = authenticate();
  ASSERT_TRUE(testing::pumpUntil([&] { return browser_.opened.size() == 1; }));
  auto second = authenticate();
  EXPECT_EQ(testing::errorOf(first), "PlatformException(CANCELED, Another sign-in started, null)");

  channel_.call("cancel");
  EXPECT_EQ(testing::errorOf(second), "PlatformException(CANCELED, The sign-in was cancelled, null)");

  auto third = authenticate();
  // The list is never cleared, so the third sign-in shows up as its third entry.
  ASSERT_TRUE(testing::pumpUntil([&] { return browser_.opened.size() == 3; }));
  // 299 seconds stay below the limit of 300; the two added later make 301 and pass it.
  clock.advance(299s);
  testing::runQueued();
  EXPECT_FALSE(third.isDone());
  clock.advance(2s);
  EXPECT_EQ(testing::errorOf(third), "PlatformException(CANCELED, The sign-in timed out, null)");
}

TEST_F(WebAuthenticationPluginTest, OpensOnlyWebAddresses) {
  EXPECT_EQ(channel_.errorCode("authenticate", {{"url", "file:///etc/passwd"}, {"callbackUrlScheme", "x"}}),
            "invalid_arguments");
  EXPECT_EQ(channel_.errorCode("authenticate", {{"url", "javascript:alert(1)"}, {"callbackUrlScheme", "x"}}),
            "invalid_arguments");
  EXPECT_TRUE(browser_.opened.isEmpty());
}

TEST(CallbackUrlRelayTest, FindsOurUrlAmongTheArguments) {
  EXPECT_EQ(callbackUrlInArguments({"Tandrel_Studio", "--flag", "tandrel-studio:/tauth/callback?code=1"}),
            QUrl("tandrel-studio:/tauth/callback?code=1"));
  EXPECT_EQ(callbackUrlInArguments({"Tandrel_Studio", "https://example.com"}), std::nullopt);
  // The first argument is the program's own name and is skipped even when it looks like a callback
  // address.
  EXPECT_EQ(callbackUrlInArguments({"tandrel-studio:/ignored-program-name"}), std::nullopt);
  EXPECT_FALSE(forwardCallbackUrl(QUrl("tandrel-studio:/x"), "tandrel-test-nobody-listens"));
}

}  // namespace
}  // namespace tandrel::plugins

#include "web_authentication_plugin_test.moc"
