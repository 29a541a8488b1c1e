#pragma once

// Stopping a session ends work in progress for everyone in it, so both the
// session list and the session page ask first, naming what runs there, and
// say so when the server refused.

#include "async/future.h"

#include <QString>
#include <QWidget>

#include <exception>

namespace tandrel::studio {

// "Stop session?" naming the target; true when the user chose "Stop".
async::Future<bool> confirmSessionStop(QWidget* context, const QString& target);

// A destructive toast "Unable to stop the session" with the failure's text.
void showSessionStopFailed(QWidget* context, const std::exception_ptr& error);

}  // namespace tandrel::studio
