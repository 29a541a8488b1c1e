// loopback_browser: the system browser's stand-in for sign-ins against the
// loopback platform. Given an address (as the "BROWSER" convention passes
// it), it follows the http(s) redirects and hands the first address of
// another scheme — the application's callback — to the application the way
// the desktop does: it starts the program named by --app with that address
// as its argument (the .desktop entry's "Exec=... %u"), which passes it on
// to the running instance. A page that does not redirect ends it with the
// page's status on stderr and exit status 1.
//
//   loopback_browser --app /path/to/Tandrel_Studio URL

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>

#include <iostream>
#include <memory>

namespace {

constexpr int kMaxRedirects = 10;

class Browser final {
public:
  Browser(QString app, QCoreApplication& loop) : app_(std::move(app)), loop_(loop) {}

  void open(const QUrl& url, int hops = 0) {
    if (url.scheme() != "http" && url.scheme() != "https") {
      handOver(url);
      return;
    }
    if (hops > kMaxRedirects) {
      fail("too many redirects");
      return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(30'000);
    QNetworkReply* reply = network_.get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, url, hops] {
      reply->deleteLater();
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      const QByteArray location = reply->rawHeader("Location");
      if (status >= 300 && status < 400 && !location.isEmpty()) {
        open(url.resolved(QUrl::fromEncoded(location, QUrl::StrictMode)), hops + 1);
        return;
      }
      fail("the page at " + url.toString(QUrl::RemoveQuery).toStdString() + " answered " + std::to_string(status) +
           " without a redirect: " + reply->readAll().left(500).toStdString());
    });
  }

private:
  void handOver(const QUrl& url) {
    if (app_.isEmpty()) {
      std::cout << url.toString(QUrl::FullyEncoded).toStdString() << std::endl;
      loop_.exit(0);
      return;
    }
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(app_, {url.toString(QUrl::FullyEncoded)});
    if (!program.waitForFinished(120'000) || program.exitStatus() != QProcess::NormalExit) {
      fail("the application did not take the callback: " + program.errorString().toStdString());
      return;
    }
    loop_.exit(program.exitCode());
  }

  void fail(const std::string& why) {
    std::cerr << "loopback_browser: " << why << std::endl;
    loop_.exit(1);
  }

  QString app_;
  QCoreApplication& loop_;
  QNetworkAccessManager network_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription("Follows a sign-in's redirects and hands the callback to the application.");
  parser.addHelpOption();
  const QCommandLineOption appOption("app", "The application program that takes the callback address.", "PROGRAM");
  parser.addOption(appOption);
  parser.addPositionalArgument("url", "The address to open.");
  parser.process(app);
  if (parser.positionalArguments().size() != 1) parser.showHelp(2);
  const QUrl url(parser.positionalArguments().first(), QUrl::StrictMode);
  if (!url.isValid()) {
    std::cerr << "loopback_browser: not an address: " << parser.positionalArguments().first().toStdString() << "\n";
    return 2;
  }
  Browser browser(parser.value(appOption), app);
  QMetaObject::invokeMethod(&app, [&] { browser.open(url); }, Qt::QueuedConnection);
  return app.exec();
}
