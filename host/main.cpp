// Tandrel_Studio: starts the application loop with the main window; closing
// the last window ends the process with the loop's status.

#include "host/app_delegate.h"
#include "host/app_identity.h"
#include "plugins/callback_url_relay.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tandrel::host::applyAppIdentity(app);
  // The desktop starts us with a sign-in redirect to our URL scheme: hand it
  // to the instance that is waiting for it and end.
  if (const auto url = tandrel::plugins::callbackUrlInArguments(app.arguments())) {
    if (tandrel::plugins::forwardCallbackUrl(*url)) return 0;
  }
  tandrel::host::AppDelegate delegate(app);
  return app.exec();
}
