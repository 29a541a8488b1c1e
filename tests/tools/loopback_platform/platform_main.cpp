// loopback_platform: serves the account server and the rooms of one
// organisation on 127.0.0.1 until SIGINT, SIGTERM or its time limit; see
// loopback_platform.h. It prints its addresses, then "ready".

#include "tools/loopback_platform/loopback_platform.h"
#include "tools/loopback_platform/platform_options.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <iostream>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler writes to end 1 and the event loop watches end 0, which carries a signal out of the
// handler and into ordinary Qt code.
int signalPipe[2] = {-1, -1};

// A signal can interrupt the program anywhere, even inside an allocation, so the handler calls
// nothing but write(), which is async-signal-safe. Quitting and printing are left to the notifier
// in main.
void onSignal(int) {
  const char byte = 1;
  (void)!::write(signalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
  // The platform draws its sample image and PDF but never shows a window.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The constructor picks the platform plugin, so the variable above has to be set first.
  QGuiApplication app(argc, argv);
  app.setApplicationName("loopback_platform");

  auto parsed = tandrel::loopback::parsePlatformOptions(app.arguments());
  if (auto* message = std::get_if<tandrel::loopback::OptionsMessage>(&parsed)) {
    (message->error ? std::cerr : std::cout) << message->text << "\n";
    return message->error ? 2 : 0;
  }
  const auto& options = std::get<tandrel::loopback::PlatformOptions>(parsed);

  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
    std::cerr << "loopback_platform: no signal pipe\n";
    return 1;
  }
  QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
    std::cout << "stopping: signal" << std::endl;
    QCoreApplication::quit();
  });
  // The handlers go in after the socket pair exists, as they write to it. A signal that arrives
  // before exec() leaves its byte waiting in the socket, and the notifier fires once the loop
  // runs.
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  tandrel::loopback::LoopbackPlatform platform(options.settings);
  std::cout << "account server: " << platform.apiUrl().toStdString() << "\n";
  std::cout << "rooms: " << platform.roomsUrl().toStdString() << "\n";
  if (options.home) {
    try {
      std::cout << "shared profiles: " << platform.writeSharedProfiles(*options.home) << "\n";
    } catch (const std::exception& e) {
      std::cerr << "loopback_platform: " << e.what() << "\n";
      return 1;
    }
  }
  const auto& user = platform.data().user;
  std::cout << "signed-in user: " << user.displayName() << " <" << user.email << ">\n";
  for (const auto& project : platform.data().projects) {
    std::cout << "project: " << project.name << " " << project.id << "\n";
  }
  // Printed after all the other lines and flushed by endl: a program reading this through a pipe
  // can take it as the sign that the addresses are complete.
  std::cout << "ready" << std::endl;

  QTimer::singleShot(options.timeLimit, &app, [] {
    std::cout << "stopping: time limit" << std::endl;
    QCoreApplication::quit();
  });
  return app.exec();
}
