/*
 * Runs the crash reporting plugin against a small HTTP endpoint in the same process and checks
 * what arrives there and which error codes come back. A test gives the plugin a DSN with "init"
 * and then sends envelopes with "captureEnvelope"; the reverse order is an error. The endpoint
 * lives on the test's own thread, so it answers while that thread's event loop turns during the
 * call. Its status code decides whether the plugin reports success or a failed send.
 */
#include "plugin_channel.h"
#include "plugins/crash_reporting_plugin.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace tandrel::plugins {
namespace {

using testing::PluginChannel;

// A one-request HTTP endpoint on the loopback that keeps what it was sent.
class Endpoint {
public:
  // Listening without a port lets the system pick a free one, so the tests read port() to build
  // their DSN.
  explicit Endpoint(int status) : status_(status) {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      QTcpSocket* socket = server_.nextPendingConnection();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        // A request may arrive in several pieces, so they are collected and the length is checked
        // again after each one.
        request_ += socket->readAll();
        const auto end = request_.indexOf("\r\n\r\n");
        if (end < 0) return;
        // Lowering the case keeps positions unchanged, so the index also fits the original bytes;
        // 16 is the length of the searched text.
        const auto lengthAt = request_.toLower().indexOf("content-length: ");
        const qsizetype length = lengthAt < 0 ? 0 : request_.mid(lengthAt + 16).split('\r').first().toLongLong();
        // The 4 counts the blank line's bytes. With the headers ending at 100 and a 3-byte body,
        // the answer waits for 107 bytes.
        if (request_.size() < end + 4 + length) return;
        socket->write("HTTP/1.1 " + QByteArray::number(status_) + " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
      });
    });
  }
  [[nodiscard]] quint16 port() const { return server_.serverPort(); }
  [[nodiscard]] const QByteArray& request() const { return request_; }

private:
  int status_;
  QTcpServer server_;
  QByteArray request_;
};

TEST(CrashReportingPluginTest, SendsEnvelopesToTheProjectsEndpoint) {
  Endpoint endpoint(200);
  PluginChannel channel("tandrel/crash_reporting");
  CrashReportingPlugin plugin(channel.platform());
  EXPECT_EQ(channel.errorCode("captureEnvelope", {{"envelope", Json::binary({'{', '}'})}}), "not_initialized");
  channel.call("init", {{"dsn", "http://0123abcd@127.0.0.1:" + std::to_string(endpoint.port()) + "/42"}});
  EXPECT_EQ(channel.call("captureEnvelope", {{"envelope", Json::binary({'{', '}', '\n'})}}), nullptr);
  const QByteArray& request = endpoint.request();
  // The DSN's path "/42" becomes the project in the request path, and its user part becomes the
  // key.
  EXPECT_TRUE(request.startsWith("POST /api/42/envelope/ HTTP/1.1\r\n")) << request.toStdString();
  EXPECT_TRUE(request.contains("sentry_key=0123abcd")) << request.toStdString();
  EXPECT_TRUE(request.contains("application/x-sentry-envelope"));
  EXPECT_TRUE(request.endsWith("\r\n\r\n{}\n"));
}

TEST(CrashReportingPluginTest, ReportsARefusedEnvelope) {
  Endpoint endpoint(429);
  PluginChannel channel("tandrel/crash_reporting");
  CrashReportingPlugin plugin(channel.platform());
  channel.call("init", {{"dsn", "http://key@localhost:" + std::to_string(endpoint.port()) + "/7"}});
  EXPECT_EQ(channel.errorCode("captureEnvelope", {{"envelope", Json::binary({'x'})}}), "send_failed");
}

TEST(CrashReportingPluginTest, TakesOnlySecureDsns) {
  PluginChannel channel("tandrel/crash_reporting");
  CrashReportingPlugin plugin(channel.platform());
  for (const char* dsn : {"http://key@reports.example/1", "https://reports.example/1", "https://key@reports.example/",
                          "not a url"}) {
    EXPECT_EQ(channel.errorCode("init", {{"dsn", dsn}}), "invalid_arguments") << dsn;
  }
  EXPECT_EQ(channel.call("init", {{"dsn", "https://key@reports.example/1"}}), nullptr);
}

}  // namespace
}  // namespace tandrel::plugins
